#!/usr/bin/python3
"""The reports of a catalogue worked out afresh from its export, and compared with the
program's own: report_oracle.py DIR BACKUP_DISK ENTRIES.

DIR holds the export files the program wrote with every print field on and a comma
between fields: ALL.CSV, every entry in table order (the records this script starts
from; ENTRIES of them), then the reports PDISK (P sorted 3,-6,1), PARC (9,10,1,2),
PTEXT (7,-8,4,2), PNAME (entries F1*.* by 1), PSIZE (sizes 1000 to 500000 by -5),
UDATE and UANY (U with and without matching dates), UNIQ (^U with dates), BACKUP (B of
BACKUP_DISK) and VU, V0, V1, V2 (V unsorted and in its three orders, with comments).

Equal entries may come in any order the program likes: each report must hold the same
records as worked out here and, position by position, records of the same sort keys.
The duplicate flag must mark each line whose name and extension are those of the line
before. Archives are told by their names, which this catalogue never gives another
entry; a member's archive is the last entry before it that is no member.
"""
import csv
import sys
from collections import Counter, defaultdict

FIELDS = ("name", "ext", "dup", "size", "month", "day", "year", "hour", "minute", "second",
          "disk", "path", "arc", "comment", "category")


class Failure(Exception):
    pass


def rows(path):
    with open(path, newline="", encoding="latin-1") as f:
        return list(csv.reader(f))


def entry(row):
    if len(row) != len(FIELDS):
        raise Failure(f"record of {len(row)} fields: {row}")
    r = dict(zip(FIELDS, row))
    yy = int(r["year"])
    r["size"] = int(r["size"])
    r["date"] = (yy + (1900 if yy >= 80 else 2000), int(r["month"]), int(r["day"]))
    r["time"] = (int(r["hour"]), int(r["minute"]), int(r["second"]))
    r["line"] = tuple(row[:2] + row[3:])  # all but the duplicate flag
    for text in ("comment", "category"):
        r[text] = r[text] or None
    return r


def by_bytes(text):
    return text.encode("latin-1")


def falling(data):
    # Byte for byte the other way round; a text ending first comes last.
    return tuple(255 - b for b in data) + (256,)


def fold(text):
    return by_bytes(text).upper()  # a to z only, as the program folds


def sort_key(keys):
    """The key of compare_files for this key list, as one tuple per record."""
    parts = []
    archive_keys = 0
    rule_done = False
    for k in keys:
        down = k < 0
        k = abs(k)
        if k in (1, 2) and archive_keys == 2 and not rule_done:
            rule_done = True  # the archive before its members, whatever the direction
            parts.append(lambda r: 1 if r["arc"] else 0)
        if k in (9, 10):
            archive_keys += 1
        if k in (1, 2, 3, 4):
            field = {1: "name", 2: "ext", 3: "disk", 4: "path"}[k]
            parts.append(lambda r, f=field, down=down: falling(by_bytes(r[f])) if down else by_bytes(r[f]))
        elif k in (9, 10):
            field = "name" if k == 9 else "ext"
            parts.append(lambda r, f=field, down=down: falling(by_bytes(r["rep"][f])) if down
                         else by_bytes(r["rep"][f]))
        elif k == 5:
            parts.append(lambda r, down=down: -r["size"] if down else r["size"])
        elif k == 6:
            parts.append(lambda r, down=down: tuple(-v for v in r["date"] + r["time"]) if down
                         else r["date"] + r["time"])
        elif k in (7, 8):
            field = "category" if k == 7 else "comment"

            def text_key(r, f=field, down=down):
                if r[f] is None:
                    return (1,) if down else (0,)
                return (0, falling(fold(r[f]))) if down else (1, fold(r[f]))
            parts.append(text_key)
    return lambda r: tuple(part(r) for part in parts)


def check_flags(name, got):
    for i, row in enumerate(got):
        dup = i > 0 and got[i - 1][:2] == row[:2]
        if row[2] != ("*" if dup else " "):
            raise Failure(f"{name}: line {i + 1} has the duplicate flag {row[2]!r}")


def compare(name, got, expected, key):
    check_flags(name, got)
    got_lines = [tuple(row[:2] + row[3:]) for row in got]
    ranked = sorted(((key(r), r["line"]) for r in expected), key=lambda t: t[0])
    if Counter(got_lines) != Counter(line for _, line in ranked):
        missing = Counter(line for _, line in ranked) - Counter(got_lines)
        extra = Counter(got_lines) - Counter(line for _, line in ranked)
        raise Failure(f"{name}: {len(got)} records against {len(ranked)}; missing "
                      f"{list(missing)[:3]}, not wanted {list(extra)[:3]}")
    keys = {line: k for k, line in ranked}  # equal lines have equal keys
    for i, (line, (k, wanted)) in enumerate(zip(got_lines, ranked)):
        if keys[line] != k:
            raise Failure(f"{name}: line {i + 1} is {line}, where {wanted} belongs")
    if not ranked:
        raise Failure(f"{name}: the catalogue gives this report nothing to check")
    print(f"{name}: {len(got)} records")


def main(folder, backup_disk, entries):
    records = [entry(row) for row in rows(f"{folder}/ALL.CSV")]
    if len(records) != entries:
        raise Failure(f"ALL.CSV holds {len(records)} records, not {entries}")
    check_flags("ALL", rows(f"{folder}/ALL.CSV"))
    archive = None
    by_line = {}
    for r in records:
        if r["arc"]:
            if archive is None or archive["name"] != r["arc"]:
                raise Failure(f"member {r['line']} follows no archive of its name")
            r["rep"] = archive
        else:
            r["rep"] = archive = r
        # Equal records must stand for the same keys: their archives' extensions too.
        seen = by_line.setdefault(r["line"], r)
        if seen["rep"]["ext"] != r["rep"]["ext"]:
            raise Failure(f"two equal records of different archives: {r['line']}")

    def report(name, chosen, keys):
        compare(name, rows(f"{folder}/{name}.CSV"), chosen, sort_key(keys))

    report("PDISK", records, [3, -6, 1])
    report("PARC", records, [9, 10, 1, 2])
    report("PTEXT", records, [7, -8, 4, 2])
    report("PNAME", [r for r in records if r["name"].upper().startswith("F1")], [1])
    report("PSIZE", [r for r in records if 1000 <= r["size"] <= 500000], [-5])

    twin_keys = [1, 2, 6, 5, 3, 4]
    for name, dated, twins in (("UDATE", True, True), ("UANY", False, True),
                               ("UNIQ", True, False)):
        def same(r):
            return (r["name"], r["ext"]) + ((r["date"], r["time"]) if dated else ())
        groups = Counter(same(r) for r in records)
        report(name, [r for r in records if (groups[same(r)] > 1) == twins], twin_keys)

    disk = f"{backup_disk:<11}"
    newest_elsewhere = defaultdict(lambda: None)
    for r in records:
        if r["disk"] != disk:
            k = (r["name"], r["ext"])
            if newest_elsewhere[k] is None or r["date"] > newest_elsewhere[k]:
                newest_elsewhere[k] = r["date"]
    unbacked = [r for r in records if r["disk"] == disk and
                (newest_elsewhere[(r["name"], r["ext"])] is None or
                 newest_elsewhere[(r["name"], r["ext"])] < r["date"])]
    report("BACKUP", unbacked, [1, 2])

    files_on = Counter(r["disk"] for r in records)
    volumes = [dict(zip(("name", "free", "total", "files", "subdirs", "month", "day", "year",
                         "boot", "comment", "category"), row)) for row in rows(f"{folder}/VU.CSV")]
    for v in volumes:
        if int(v["files"]) != files_on[v["name"]]:
            raise Failure(f"V: {v['name']} shows {v['files']} files, the export {files_on[v['name']]}")
        yy = int(v["year"])
        v["date"] = (yy + (1900 if yy >= 80 else 2000), int(v["month"]), int(v["day"]))
    orders = {"0": lambda v: by_bytes(v["name"]),
              "1": lambda v: (-int(v["free"]), by_bytes(v["name"])),
              "2": lambda v: (tuple(-x for x in v["date"]), by_bytes(v["name"]))}
    plain = [tuple(row) for row in rows(f"{folder}/VU.CSV")]
    for order, key in orders.items():
        got = [tuple(row) for row in rows(f"{folder}/V{order}.CSV")]
        want = [plain[i] for i in sorted(range(len(plain)), key=lambda i: key(volumes[i]))]
        if got != want:
            raise Failure(f"V{order}: not the disks in their order")
    print(f"V: {len(volumes)} disks in each order")
    print("all reports agree")


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
