// DISKLORE's entry point. --help and --version are answered here, before the
// terminal or the platform is touched; everything else is the DOS command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/cli.h"
#include "shell/cli_query.h"
#include "shell/shell.h"

namespace {

// Chooses one of three ways to run: a catalogue query, an option answered with text, or the
// interactive program. Queries are tested first and take the whole argument vector, so their own
// options do not pass through cli_scan. Otherwise cli_scan sorts the arguments, cli_answer replies
// to what it can, and a negative result from it lets mainmenu start with the arguments that
// cli_scan kept. The fixed help text and the manual paragraph, which is put together at run time,
// reach cli_answer as one string.
const char usage_text[] =
    "Usage: disklore [CONFIG-FILE|*] [DATABASE-FILE|*] [/N]\n"
    "       disklore find [OPTIONS] PATTERN... [-f CATALOGUE]\n"
    "       disklore list [OPTIONS] [-f CATALOGUE]\n"
    "       disklore export-sqlite OUT.db [--force] [-f CATALOGUE]\n"
    "       disklore -h | --help | -V | --version\n"
    "\n"
    "DISKLORE catalogues disks: FAT disk images, CD-ROM images, block devices and\n"
    "host directories, seen as the DOS drives A: to Z:. It is an interactive\n"
    "80-column program with a menu of one-letter commands; it also reads keys from\n"
    "a pipe.\n"
    "\n"
    "  CONFIG-FILE    configuration file to read (default DISKLORE.CNF)\n"
    "  DATABASE-FILE  database file to load at start without asking (default\n"
    "                 DISKLORE.DIR); it is loaded only when the configuration file\n"
    "                 was read\n"
    "  *              keeps the default for its place (quoted: disklore '*' X.DIR)\n"
    "  /N             turns the drive-ready check off\n"
    "  -h, --help     shows this text and ends\n"
    "  -V, --version  shows the version and ends\n"
    "  --             ends the options: a name after it may begin with -\n"
    "File names are DOS names: DISKLORE.DIR is ./DISKLORE.DIR, C:\\DATA\\X.DIR is\n"
    "/data/X.DIR.\n"
    "\n"
    "Commands, answered on standard output without the menu or the terminal:\n"
    "  find PATTERN...  the entries whose name matches a DOS pattern (*.ARC)\n"
    "  list             the whole catalogue, selected and sorted\n"
    "  export-sqlite    the catalogue as an SQLite database\n"
    "'disklore find --help' tells their options: the selection and the sort of P,\n"
    "--export[=SEP] and --json for export records or JSON objects, -f CATALOGUE.\n"
    "\n"
    "Environment:\n"
    "  QELICNF           configuration file name; when set, the instructions\n"
    "                    question is not asked\n"
    "  QELIDIR           default database file name\n"
    "  QELREADY          when set, the drive-ready check is off, as with /N\n"
    "  DISKLORE_DRIVE_x  what is in drive x: (A to Z): a FAT12/16/32 or ISO 9660\n"
    "                    image or block device, a host directory, or a disk changer\n"
    "                    given as a glob pattern or a list separated by ':'. C: is\n"
    "                    the current drive and, unless mapped, the host file\n"
    "                    system (/)\n"
    "  DISKLORE_CORE     the memory (\"core\") budget in bytes; by default what the\n"
    "                    configured tables need with every text filled, at least\n"
    "                    16 MiB\n"
    "  DISKLORE_PRN      the printer: a file or device, or |command; by default |lp\n"
    "  COMSPEC, SHELL    the shell that the S command starts (else /bin/sh)\n"
    "\n"
    "Exit status: 0 after Q or ^Q, after N to the date question, or when the\n"
    "input ran out with nothing unsaved; 1 when it ran out with changes not saved,\n"
    "or after ESC at the not-enough-memory question; 2 for an unknown option. The\n"
    "commands: 0 when something was listed or written, 1 when nothing matched, 2 on\n"
    "an error.\n"
    "\n";

// Kept apart from usage_text because the directory comes from a call and cannot be part of a
// constant.
std::string manual_text() {
    return "Manual: disklore(1) and stubgen(1); the user's manual DISKLORE.DOC and the\n"
           "tips TIPS.DOC are in " +
           cli_docdir(DISKLORE_DOCDIR) + " (docs/ in the sources).\n";
}

} // namespace

int main(int argc, char** argv) {
    // The count is tested first, since argv[1] is null when no argument was given. Only the first
    // argument can name a command: after /N, the word find is not taken as a query.
    if (argc > 1 && cli_query_command(argv[1])) return cli_query(argc, argv);
    cli_request req = cli_scan(argc, argv);
    // The help text is joined before the call, so this happens on an interactive start too.
    int answered = cli_answer(req, "disklore", usage_text + manual_text(), DISKLORE_VERSION);
    // Zero is an answer as well, the exit status of a success, so the test must be for zero or
    // more.
    if (answered >= 0) return answered;
    // The last entry of req.args is not counted: four entries give an argc of 3, and mainmenu
    // reads entries 1 and 2. The pointers belong to req, which lives until mainmenu is done.
    return mainmenu(static_cast<int>(req.args.size()) - 1, req.args.data());
}
