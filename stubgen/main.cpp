// STUBGEN's entry point: --help and --version before anything touches the terminal,
// then the platform, as DISKLORE starts, and the run.
#include <string>

#include "config/config.h"
#include "platform/dos.h"
#include "shell/cli.h"
#include "stubgen/stubgen.h"

namespace {

const char usage_text[] =
    "Usage: stubgen\n"
    "       stubgen -h | --help | -V | --version\n"
    "\n"
    "STUBGEN copies a DISKLORE database file and inserts the ID entries that give\n"
    "every disk and every subdirectory a place for its comment and category; a\n"
    "DUMMY_EN.TRY record that stands first on a disk becomes that disk's ID entry.\n"
    "It asks for the input database and for the output database, a new file: an\n"
    "existing file is never overwritten, and the input is never changed. Names are\n"
    "DOS names, as in DISKLORE (DISKLORE_DRIVE_x maps the drives).\n"
    "\n"
    "  -h, --help     shows this text and ends\n"
    "  -V, --version  shows the version and ends\n"
    "\n"
    "Exit status: 0 when the copy is done; 1 when it was refused or failed, or the\n"
    "input ran out; 2 for an unknown option.\n"
    "\n";

std::string manual_text() {
    return "Manual: stubgen(1) and disklore(1); the user's manual DISKLORE.DOC is in\n" +
           cli_docdir(DISKLORE_DOCDIR) + " (docs/ in the sources).\n";
}

} // namespace

int main(int argc, char** argv) {
    cli_request req = cli_scan(argc, argv);
    int answered = cli_answer(req, "stubgen", usage_text + manual_text(), DISKLORE_VERSION);
    if (answered >= 0) return answered;
    config_program_defaults();
    // STUBGEN talks line by line; its report must stay on the screen after it ends.
    platform_keep_main_screen();
    platform_init(config_info.screen_lines);
    dos_exit(stubgen_run());
}
