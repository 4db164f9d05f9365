// STUBGEN: the batch copy of a database file that inserts the missing ID entries.
//
// The input is read record by record and copied to the output; an ID entry goes in
// ahead of the first record of every disk and subdirectory that does not start with
// one, a DUMMY_EN.TRY record first on its disk becomes that disk's ID entry, and the
// archive references of ARC members are moved up by the entries inserted before them.
// The input is untrusted: every read is checked, lines are bounded, the counts only say
// how many records to copy, and every disk, subdirectory and archive index is held
// against them, so a damaged file ends in "Error reading input file".
#include "stubgen/stubgen.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbformat.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

constexpr char STUBGEN_VERSION[] = "3.3";
constexpr char OUTPUT_VERSION[] = "3.32"; // written into every output header
constexpr int NAME_SIZE = 60;
constexpr int LINE_SIZE = 255;
constexpr uint16_t NONE = 0xFFFF;

enum class step { ok, read_error, write_error, too_large };

struct run_state {
    FILE* out_text = nullptr; // standard output
    char* disk_name = nullptr;
    char* path = nullptr;
    char* comment = nullptr;
    char* category = nullptr;
    char* header = nullptr;
    char* in_name = nullptr;
    char* out_name = nullptr;
    uint16_t* subdir_disks = nullptr; // the disk of every subdirectory record
    uint8_t* is_member = nullptr;     // for every file record: an ARC member
    FILE* in = nullptr;
    FILE* out = nullptr;
    db_new_file output;
    uint16_t nf_in = 0;
    uint16_t inserted = 0;

    ~run_state() {
        for (char* p : {disk_name, path, comment, category, header, in_name, out_name})
            core_free(p);
        core_free(subdir_disks);
        core_free(is_member);
        if (in != nullptr) std::fclose(in);
        // Whatever stopped the run, no partial output is left under any name.
        output.f = out;
        db_new_file_abandon(output);
    }
};

void say(const run_state& st, const char* text) {
    std::fputs(text, st.out_text);
}

// 16-bit word as the DOS word read returned it: FFFFh is also its end-of-file value.
bool read_word(FILE* f, uint16_t* w) {
    return db_get_word(f, w) == 0 && *w != NONE;
}

bool write_bytes(FILE* f, const void* p, size_t n) {
    return std::fwrite(p, 1, n, f) == n;
}

// ID entry for disk d (subdir 0) or for a subdirectory, with two blank flags. The
// output must stay within the tables DISKLORE can load (which also keeps its counts
// in their words): one more entry than that is refused, not written.
step write_id_entry(run_state& st, uint16_t disk, uint16_t subdir) {
    if (uint32_t{st.nf_in} + st.inserted + 1 > CLASSIC_TABLE_LIMIT) return step::too_large;

    file_entry id = {};
    std::memcpy(id.ext, "ID", 3);
    id.disk = disk;
    id.subdir = subdir;
    uint8_t rec[FILE_FIXED_SIZE];
    db_pack_file(id, rec);
    if (!write_bytes(st.out, rec, sizeof rec)) return step::write_error;
    if (std::putc(FLAG_NO_TEXT, st.out) == EOF || std::putc(FLAG_NO_TEXT, st.out) == EOF)
        return step::write_error;
    ++st.inserted;
    return step::ok;
}

step copy_text_field(run_state& st, char* buf) {
    int c = std::getc(st.in);
    if (c == EOF || c == 0xFF) return step::read_error;
    if (c == FLAG_NO_TEXT)
        return std::putc(FLAG_NO_TEXT, st.out) == EOF ? step::write_error : step::ok;
    if (readline(buf, LINE_SIZE, st.in) == nullptr) return step::read_error;
    if (std::putc(FLAG_TEXT, st.out) == EOF || writeline(buf, st.out) != 0)
        return step::write_error;
    return step::ok;
}

step copy_records(run_state& st, uint16_t nv_in, uint16_t ns_in) {
    db_order order;
    for (uint16_t i = 0; i < nv_in; ++i) {
        int n = db_read_disk_name(st.in, st.disk_name);
        uint8_t numeric[DISK_NUMERIC_SIZE];
        if (n < 0 || std::fread(numeric, 1, sizeof numeric, st.in) != sizeof numeric)
            return step::read_error;
        if (!write_bytes(st.out, st.disk_name, static_cast<size_t>(n)) ||
            !write_bytes(st.out, numeric, sizeof numeric))
            return step::write_error;
    }

    for (uint16_t i = 0; i < ns_in; ++i) {
        uint16_t disk = 0;
        if (!read_word(st.in, &disk) || readline(st.path, LINE_SIZE, st.in) == nullptr)
            return step::read_error;
        // Root belongs to no disk and is written with 0; every other entry needs its disk.
        if (i == 0 ? disk != 0 && disk >= nv_in : disk >= nv_in) return step::read_error;
        if (!db_subdir_in_order(order, i, disk)) return step::read_error;
        st.subdir_disks[i] = disk;
        if (db_put_word(disk, st.out) != 0 || writeline(st.path, st.out) != 0)
            return step::write_error;
    }

    uint16_t previous_disk = NONE;
    uint16_t last_subdir = NONE;
    for (uint16_t i = 0; i < st.nf_in; ++i) {
        uint8_t rec[FILE_FIXED_SIZE];
        if (std::fread(rec, 1, sizeof rec, st.in) != sizeof rec) return step::read_error;
        file_entry e = {};
        db_unpack_file(rec, e);
        uint16_t d = e.disk & DISK_MASK;
        bool member = (e.disk & ARC_MEMBER) != 0;
        // Indices outside the file's own tables mean a damaged file, as the loader
        // judges it: copying it would give a file DISKLORE refuses.
        if (d >= nv_in || (member ? e.subdir >= i : e.subdir >= ns_in)) return step::read_error;
        // A member's archive is a file of its own: a member standing for one would send
        // every reader from the file table into the subdirectory table with a file index.
        if (member && st.is_member[e.subdir]) return step::read_error;
        st.is_member[i] = member;
        // Out of the loader's order (each disk in one run) the output would not load.
        if (!db_file_in_order(order, i, e, member ? 0 : st.subdir_disks[e.subdir]))
            return step::read_error;

        if (d != previous_disk) {
            previous_disk = d;
            last_subdir = NONE;
            if (std::memcmp(e.name, "DUMMY_EN", 9) == 0 && std::memcmp(e.ext, "TRY", 4) == 0) {
                std::memset(e.name, 0, sizeof e.name);
                std::memcpy(e.ext, "ID", 3);
            }
            if (e.name[0] != 0)
                if (step s = write_id_entry(st, d, 0); s != step::ok) return s;
        }
        if (!member && e.subdir != 0 && e.subdir != last_subdir) {
            last_subdir = e.subdir;
            if (e.name[0] != 0)
                if (step s = write_id_entry(st, d, e.subdir); s != step::ok) return s;
        }
        if (member) e.subdir = static_cast<uint16_t>(e.subdir + st.inserted);

        db_pack_file(e, rec);
        if (!write_bytes(st.out, rec, sizeof rec)) return step::write_error;
        step s = copy_text_field(st, st.comment);
        if (s == step::ok) s = copy_text_field(st, st.category);
        if (s != step::ok) return s;
    }
    return step::ok;
}

char* ask_name(const run_state& st, const char* prompt) {
    say(st, prompt);
    return getname(NAME_SIZE, 1);
}

} // namespace

void stubgen_console_setup() {
    config_info.screen_mode = 0;
    config_info.ibm_pf_layout = 0;
    config_info.raw_mode = 0;
    for (char*& c : categories)
        c = nullptr;
    outstream = dos_stdout();
    console_chars_to_stream = true;
}

int stubgen_run() {
    run_state st;
    st.out_text = dos_stdout();
    std::fprintf(st.out_text, "%sSTUBGEN - DISKLORE database modification utility version %s \n",
                 "\x1b[H\x1b[2J", STUBGEN_VERSION);
    say(st, "Release of March 26,1988\n");
    say(st, "Made by the DISKLORE developers\n");
    say(st, "\n");
    say(st, "Standard version for most MS/PC-DOS machines\n");

    stubgen_console_setup();

    st.disk_name = static_cast<char*>(core_alloc(12));
    st.path = static_cast<char*>(core_alloc(LINE_SIZE));
    st.comment = static_cast<char*>(core_alloc(LINE_SIZE));
    st.category = static_cast<char*>(core_alloc(LINE_SIZE));
    st.header = static_cast<char*>(core_alloc(LINE_SIZE));
    if (!st.disk_name || !st.path || !st.comment || !st.category || !st.header) {
        say(st, "Out of memory!\n");
        return 1;
    }

    st.in_name = ask_name(st, "Enter name of input database: ");
    if (st.in_name == nullptr) {
        say(st, "Need a file name!\n");
        return 1;
    }
    st.in = dos_fopen(st.in_name, "rb");
    if (st.in == nullptr) {
        say(st, "Can't open file\n");
        return 1;
    }

    auto read_error = [&st]() {
        say(st, "Error reading input file\n");
        std::fclose(st.in);
        st.in = nullptr;
        return 1;
    };

    if (readline(st.header, DB_MAGIC_LIMIT, st.in) == nullptr) return read_error();
    if (std::strcmp(st.header, DB_MAGIC) != 0) {
        say(st, "Not a DISKLORE database!\n");
        return 1;
    }
    if (readline(st.header, DB_VERSION_LIMIT, st.in) == nullptr) return read_error();
    if (st.header[0] == '1') {
        say(st, "This is a release 1 database.  It must be loaded and resaved by\n");
        say(st, "any DISKLORE 2.xx or 3.xx version to convert it to a form which this\n");
        say(st, "routine can handle.\n");
        say(st, "Bad version\n");
        return 1;
    }

    uint16_t nv_in = 0, ns_in = 0;
    uint16_t& nf_in = st.nf_in;
    if (!read_word(st.in, &nv_in) || !read_word(st.in, &ns_in) || !read_word(st.in, &nf_in))
        return read_error();
    // Without its Root record a file is damaged, as the loader judges it.
    if (ns_in == 0) return read_error();
    std::fprintf(st.out_text, "%d disks, %d subdirectories, %d files\n", nv_in, ns_in, nf_in);
    // A copy DISKLORE could not load is no copy worth making: the tables it loads hold
    // at most CLASSIC_TABLE_LIMIT entries each.
    auto too_large = [&st]() {
        say(st, "DISKLORE cannot load a database this large: no output written\n");
        return 1;
    };
    if (nv_in > CLASSIC_TABLE_LIMIT || ns_in > CLASSIC_TABLE_LIMIT || nf_in > CLASSIC_TABLE_LIMIT) {
        std::fprintf(st.out_text, "Database too large, has %d files, %d subdirectories, %d disks\n",
                     nf_in, ns_in, nv_in);
        return too_large();
    }

    st.out_name = ask_name(st, "Enter name for output database: ");
    if (st.out_name == nullptr) {
        say(st, "Need an output file name\n");
        return 1;
    }
    // Never overwrite: this also refuses the input's own name.
    if (FILE* existing = dos_fopen(st.out_name, "rb")) {
        std::fclose(existing);
        say(st, "File already exists\n");
        return 1;
    }
    st.subdir_disks = static_cast<uint16_t*>(core_alloc(size_t{ns_in} * sizeof(uint16_t)));
    st.is_member = static_cast<uint8_t*>(core_alloc(size_t{st.nf_in} + 1));
    if (st.subdir_disks == nullptr || st.is_member == nullptr) {
        say(st, "Out of memory!\n");
        return 1;
    }
    // Written under a temporary name of its own and given the output name only when
    // complete, so that a failure leaves no partial output behind.
    if (db_new_file_open(st.output, st.out_name) != 0) {
        std::fprintf(st.out_text, "Can't open output file %s (%s)\n", st.output.temp,
                     db_new_file_reason(st.output));
        return 1;
    }
    st.out = st.output.f;

    auto write_error = [&st]() {
        say(st, "Error writing output file\n");
        std::fclose(st.out);
        st.out = nullptr;
        return 1;
    };

    if (db_write_header(st.out, OUTPUT_VERSION, nv_in, ns_in, nf_in) != 0) return write_error();
    step s = copy_records(st, nv_in, ns_in);
    if (s == step::read_error) return read_error();
    if (s == step::write_error) return write_error();
    if (s == step::too_large) {
        std::fprintf(st.out_text,
                     "Database too large, would have more than %d files with the ID entries\n",
                     CLASSIC_TABLE_LIMIT);
        return too_large();
    }
    // Everything buffered goes out now, so a full disk is told as a write failure
    // before the count of entries made.
    if (std::fflush(st.out) != 0) return write_error();

    if (st.inserted > 0) {
        std::fprintf(st.out_text, "%d .ID entries made\n", st.inserted);
        if (std::fseek(st.out, db_nf_offset(std::strlen(OUTPUT_VERSION)), SEEK_SET) != 0) {
            say(st, "Error positioning to patch number of files\n");
            return write_error();
        }
        if (db_put_word(static_cast<uint16_t>(nf_in + st.inserted), st.out) != 0)
            return write_error();
    }

    std::fclose(st.in);
    st.in = nullptr;
    st.output.f = st.out;
    st.out = nullptr;
    int closed = db_new_file_close(st.output);
    if (closed == 1) {
        say(st, "Error writing output file\n");
        return 1;
    }
    if (closed == 2) {
        say(st, "Error closing output file\n");
        return 1;
    }
    // Never over a file: one that appeared meanwhile under the name is kept.
    if (db_new_file_place(st.output, false) != 0) {
        say(st, "Error writing output file\n");
        return 1;
    }
    say(st, "** Done **\n");
    return 0;
}
