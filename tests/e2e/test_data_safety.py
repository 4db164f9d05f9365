"""Start-up out of core: only the shortage is told, never a wrong file."""
from conftest import config_bytes


def test_out_of_core_for_the_configuration_name_names_no_file(run, tmp_path):
    # M0.CNF exists; DISKLORE.CNF does not. 600 bytes of core hold no file name.
    (tmp_path / "M0.CNF").write_bytes(config_bytes())
    t = run(env={"QELICNF": "M0.CNF", "DISKLORE_CORE": "600"}, auto=False)
    t.wait_for("Out of memory in getconf - hit any key")
    t.send(" ")
    t.wait_for("Do you want to make any changes or read in a configuration file? ")
    t.settle()
    assert b"not found" not in t.log
    assert b"DISKLORE.CNF" not in t.log
    assert t.log.count(b"Out of memory in getconf") == 1
