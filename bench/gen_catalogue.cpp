// The files the terminal benchmarks start the program with, made by the program's own
// library: a catalogue filled into the in-core tables and written by the save of W, and
// a configuration file written by the configuration's own writer, so both come out in
// the form the program writes for their size.
//
//   gen_catalogue catalogue ENTRIES COMMENTED DISKS DBFILE CNFFILE
//   gen_catalogue config FILES SUBDIRS DISKS CNFFILE
//
// The catalogue: DISKS disks of about equal share of ENTRIES file entries, as A would
// record them: each disk's ID entry first, the files of its root, then each of its one to
// five subdirectories with its ID entry and its files; archives followed by their
// members; copies of the same file (name, date, time, size) on several disks, other
// versions of common names; exactly COMMENTED entries with a comment, spread evenly, and
// categories on some. CNFFILE gets the defaults with limits that hold it. Files are made
// in the current directory; the counts are printed.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "console/console.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "shell/shell.h"

namespace {

char message_space[MSGBUF_SIZE];

const char* const COMMON[] = {
    "README",   "INSTALL", "SETUP",  "CONFIG",  "AUTOEXEC", "COMMAND",  "PKZIP",    "PKUNZIP",
    "ARC",      "LIST",    "EDLIN",  "FORMAT",  "CHKDSK",   "MODE",     "PRINT",    "SORT",
    "MORE",     "DEBUG",   "LINK",   "EXE2BIN", "ANSI",     "RAMDRIVE", "MOUSE",    "WP",
    "WS",       "LOTUS",   "DBASE",  "TURBO",   "TPC",      "MASM",     "CC",       "MAKE",
    "GREP",     "DIFF",    "WC",     "VIEW",    "CHESS",    "TETRIS",   "ROGUE",    "HACK",
    "EMPIRE",   "ZORK1",   "ZORK2",  "QMODEM",  "PROCOMM",  "KERMIT",   "FASTBACK", "NORTON",
    "SD",       "NCD",     "DT",     "FF",      "VL",       "QEDIT",    "PCWRITE",  "PCFILE",
    "PCCALC",   "MENU",    "BATCH",  "HELP",    "MANUAL",   "ORDER",    "REGISTER", "VENDOR",
    "WHATSNEW", "HISTORY", "FILES",  "LETTER",  "BUDGET",   "TAXES",    "INVOICE",  "MAILLIST",
    "NOTES",    "FONTS",   "DRIVER", "PATCH"};
const char* const EXTS[] = {"COM", "EXE", "TXT", "DOC", "BAT", "SYS", "DAT", "BAS",
                            "PAS", "C",   "H",   "ASM", "OBJ", "LIB", "WK1", "DBF",
                            "NDX", "FNT", "OVL", "CFG", "ME",  "1ST", ""};
const char* const ARCHIVE_EXTS[] = {"ARC", "ARC", "ZIP", "LZH", "ARJ"};
const char* const SUBDIRS[] = {"\\UTIL",           "\\GAMES",         "\\DOS",
                               "\\WORK",           "\\SOURCE",        "\\DOCS",
                               "\\COMM",           "\\GAMES\\ARCADE", "\\GAMES\\ADVENT",
                               "\\WORK\\LETTERS",  "\\WORK\\1988",    "\\SOURCE\\TURBO",
                               "\\SOURCE\\C\\LIB", "\\UTIL\\DISK",    "\\BBS\\DOWNLOAD"};
const char* const COMMENTS[] = {"Latest version from the BBS",
                                "Keep: registered copy",
                                "Needs 512K",
                                "Shareware, register before use",
                                "Backup of the hard disk",
                                "Broken, do not use",
                                "Manual in the box",
                                "Version 2.1, newer than on PD 12",
                                "Ask Bob about this one",
                                "Game of the month, June issue",
                                "Has a virus? check",
                                "Source code included"};
const char* const CATEGORIES[] = {"Games",
                                  "Utilities",
                                  "Business",
                                  "Word Processing",
                                  "Games, Utilities",
                                  "Communications",
                                  "Programming",
                                  "Business, Word Processing"};
const char* const DISK_PREFIXES[] = {"GAMES", "UTILS", "WORK", "BACK", "PD",  "SHARE",
                                     "TOOLS", "DOCS",  "SRC",  "ARCH", "BBS", "MISC"};
const uint32_t DISK_SIZES[] = {362496, 737280, 1213952, 1457664};

char* text(const char* s) {
    char* copy = core_strdup(s);
    if (copy == nullptr) {
        std::fprintf(stderr, "gen_catalogue: out of core\n");
        std::exit(1);
    }
    return copy;
}

template <typename T, size_t N> constexpr size_t count_of(T (&)[N]) {
    return N;
}

// xorshift64*: the same sequence on every machine and library.
uint64_t rng_state = 0x9E3779B97F4A7C15ull;
uint32_t next_random() {
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return static_cast<uint32_t>((rng_state * 0x2545F4914F6CDD1Dull) >> 32);
}
uint32_t below(uint32_t n) {
    return next_random() % n;
}
uint32_t between(uint32_t lo, uint32_t hi) {
    return lo + below(hi - lo + 1);
}
bool chance(uint32_t percent) {
    return below(100) < percent;
}
template <typename T, size_t N> T pick(T (&list)[N]) {
    return list[below(N)];
}

uint16_t dos_date(uint32_t y, uint32_t m, uint32_t d) {
    return static_cast<uint16_t>((y - 1980) * 512 + m * 32 + d);
}

struct file_shape {
    char name[9];
    const char* ext;
    uint16_t date, time;
    uint32_t size;
};

file_shape new_file() {
    file_shape f;
    if (chance(30)) {
        std::snprintf(f.name, sizeof f.name, "%.8s", pick(COMMON));
    } else {
        char letters[6];
        uint32_t n = between(3, 5);
        for (uint32_t i = 0; i < n; ++i)
            letters[i] = "ABCDEFGHIJKLMNOPRSTUVWXYZ"[below(25)];
        letters[n] = 0;
        std::snprintf(f.name, sizeof f.name, "%s%u", letters, below(1000));
    }
    f.ext = pick(EXTS);
    f.date = dos_date(between(1983, 1988), between(1, 12), between(1, 28));
    f.time = static_cast<uint16_t>(between(0, 23) * 2048 + between(0, 59) * 32 + between(0, 29));
    f.size = between(10, 300000);
    return f;
}

struct generator {
    uint32_t entries, commented, disks;
    std::vector<file_shape> shared; // files copied from disk to disk
    uint32_t made = 0, with_comment = 0;

    file_shape some_file() {
        return chance(35) ? shared[below(uint32_t(shared.size()))] : new_file();
    }

    // The next entry; exactly `commented` of all `entries` get a comment.
    void add(const char* name, const char* ext, uint16_t date, uint16_t time, uint32_t size,
             uint32_t disk, uint32_t subdir, uint32_t category_percent) {
        file_entry& f = file_table[nf++];
        f = file_entry{};
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.ext, sizeof f.ext, "%s", ext);
        f.date = date;
        f.time = time;
        f.size = size;
        f.disk = disk;
        f.subdir = subdir;
        uint64_t i = made++;
        if ((i + 1) * commented / entries != i * commented / entries) {
            f.comment = text(pick(COMMENTS));
            ++with_comment;
        }
        if (chance(category_percent)) f.category = text(pick(CATEGORIES));
    }

    void add_shape(const file_shape& s, uint32_t disk, uint32_t subdir, uint32_t percent) {
        add(s.name, s.ext, s.date, s.time, s.size, disk, subdir, percent);
    }

    // Files of one directory of disk dk up to the entry count `end`; returns the bytes.
    uint64_t fill_directory(uint32_t dk, uint32_t subdir, uint32_t end) {
        uint64_t used = 0;
        while (nf < end) {
            uint32_t left = end - nf;
            file_shape s = some_file();
            if (left > 4 && chance(7)) { // an archive and its members
                s.ext = pick(ARCHIVE_EXTS);
                uint32_t archive = nf;
                add_shape(s, dk, subdir, 12);
                for (uint32_t m = std::min(left - 1, between(2, 15)); m > 0; --m)
                    add_shape(some_file(), dk | ARC_MEMBER, archive, 0);
            } else {
                add_shape(s, dk, subdir, 12);
            }
            used += s.size;
        }
        return used;
    }

    void disk(uint32_t dk) {
        uint32_t start = nf;
        uint32_t end = uint32_t(uint64_t(entries) * (dk + 1) / disks);
        uint32_t share = end - start;
        uint16_t indexed = dos_date(1988, between(1, 9), between(1, 28));
        add("", "ID", indexed, 0, 0, dk, 0, 30);
        // One ID entry for each subdirectory and at least one file in the root.
        uint32_t dirs = share < 3 ? 0 : std::min(between(1, 5), (share - 2));
        uint32_t first_subdir = ns;
        uint32_t per_dir = (share - 1 - dirs) / (dirs + 1);
        uint64_t used = fill_directory(dk, 0, nf + per_dir + (share - 1 - dirs) % (dirs + 1));
        for (uint32_t d = 0; d < dirs; ++d) {
            subdir_table[ns].path = text(pick(SUBDIRS));
            subdir_table[ns].disk = dk;
            uint32_t s = ns++;
            add("", "ID", indexed, 0, 0, dk, s, 0);
            used += fill_directory(dk, s, nf + per_dir);
        }
        if (nf != end || ns - first_subdir != dirs) {
            std::fprintf(stderr, "gen_catalogue: disk %u came out wrong\n", dk);
            std::exit(1);
        }
        disk_entry& e = disk_table[nv++];
        char name[16];
        std::snprintf(name, sizeof name, "%s %05u", DISK_PREFIXES[dk % count_of(DISK_PREFIXES)],
                      dk);
        std::snprintf(e.name, sizeof e.name, "%-11.11s", name);
        e.total_bytes = pick(DISK_SIZES);
        e.free_bytes = e.total_bytes > used / 4 ? e.total_bytes - uint32_t(used / 4) : 0;
        e.file_count = share;
        e.subdir_count = dirs;
        e.date_indexed = indexed;
        e.bootable = dk % 9 == 0 ? 'Y' : 'N';
    }
};

uint32_t number(const char* text, uint32_t most) {
    char* end;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != 0 || v > most) {
        std::fprintf(stderr, "gen_catalogue: %s: not a number up to %u\n", text, most);
        std::exit(2);
    }
    return uint32_t(v);
}

void start(size_t budget) {
    platform_init_headless();
    core_set_budget(budget);
    msgbuf = message_space;
    config_program_defaults();
    config_startup_defaults(core_largest_block());
    readycheck = 0;
}

void save_config(const char* name, uint32_t files, uint32_t subdirs, uint32_t disks) {
    config_info.max_files = files;
    config_info.max_subdirs = subdirs;
    config_info.max_disks = disks;
    std::remove(name);
    write_config(name);
    platform_take_output();
}

int usage() {
    std::fprintf(stderr, "usage: gen_catalogue catalogue ENTRIES COMMENTED DISKS DBFILE CNFFILE\n"
                         "       gen_catalogue config FILES SUBDIRS DISKS CNFFILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "config") == 0) {
        start(size_t(64) << 20);
        save_config(argv[5], number(argv[2], MAX_FILES_LIMIT), number(argv[3], MAX_SUBDIRS_LIMIT),
                    number(argv[4], MAX_DISKS_LIMIT));
        return 0;
    }
    if (argc != 7 || std::strcmp(argv[1], "catalogue") != 0) return usage();
    generator g;
    g.entries = number(argv[2], MAX_FILES_LIMIT);
    g.commented = number(argv[3], g.entries);
    g.disks = number(argv[4], MAX_DISKS_LIMIT);
    if (g.disks == 0 || g.entries < g.disks) return usage();
    start(size_t(4) << 30);
    uint32_t subdirs = 1 + 5 * g.disks;
    if (allocate_database(g.entries, subdirs, g.disks) != 0) {
        std::fprintf(stderr, "gen_catalogue: no core for the tables\n");
        return 1;
    }
    g.shared.resize(std::max<uint32_t>(1500, g.entries / 11));
    for (file_shape& s : g.shared)
        s = new_file();
    for (uint32_t dk = 0; dk < g.disks; ++dk)
        g.disk(dk);

    config_info.make_bak = 0;
    std::remove(argv[5]);
    platform_feed_input(std::string(argv[5]) + "\r");
    save_database();
    platform_take_output();
    save_config(argv[6], g.entries, std::min(std::max(ns, g.entries), MAX_SUBDIRS_LIMIT), g.disks);
    std::printf("%" PRIu32 " entries, %" PRIu32 " with a comment, %" PRIu32
                " subdirectories, %" PRIu32 " disks\n",
                nf, g.with_comment, ns, nv);
    return 0;
}
