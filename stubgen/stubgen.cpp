// STUBGEN: the batch copy of a database file that inserts the missing ID entries.
//
// The input is read record by record and copied to the output; an ID entry goes in
// ahead of the first record of every disk and subdirectory that does not start with
// one, a DUMMY_EN.TRY record first on its disk becomes that disk's ID entry, and the
// archive references of ARC members are moved up by the entries inserted before them.
// The input is untrusted: every read is checked, lines are bounded, the counts only say
// how many records to copy and are held against what the file could hold before
// anything is sized by them, and every disk, subdirectory and archive index is held
// against them, so a damaged file ends in "Error reading input file".
//
// Both forms of the file are read. The input is gone through twice: once to check it
// and count the entries to insert, then to copy it, so that the output's form is known
// before its header: the classic form whenever it holds the result, as W chooses, else
// the wide one.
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
// Written into every output header: the classic and the wide form's version texts.
constexpr char OUTPUT_VERSION[] = "3.32";
constexpr char WIDE_OUTPUT_VERSION[] = "W3.32";
constexpr int NAME_SIZE = 60;
constexpr int LINE_SIZE = 255;
constexpr uint32_t NONE = 0xFFFFFFFF;
// The file is read and written in blocks of this size; the small ones serve when core
// has no room for them, with the same bytes in more calls.
constexpr size_t IO_BLOCK = 65536;
constexpr size_t SMALL_BLOCK = 2048;

enum class step { ok, read_error, write_error, too_large };
enum class head { ok, read_error, foreign, release1 };

struct counts {
    bool wide = false;
    uint32_t nv = 0, ns = 0, nf = 0;
    bool operator==(const counts&) const = default;
};

struct run_state {
    FILE* out_text = nullptr; // standard output
    char* disk_name = nullptr;
    char* path = nullptr;
    char* comment = nullptr;
    char* category = nullptr;
    char* header = nullptr;
    char* in_name = nullptr;
    char* out_name = nullptr;
    uint32_t* subdir_disks = nullptr; // the disk of every subdirectory record
    uint8_t* is_member = nullptr;     // for every file record: an ARC member
    uint8_t* in_block = nullptr;
    uint8_t* out_block = nullptr;
    uint8_t small_in[SMALL_BLOCK];
    uint8_t small_out[SMALL_BLOCK];
    FILE* in = nullptr;
    FILE* out = nullptr;
    db_new_file output;
    db_reader rd = {};
    db_writer wr = {};
    counts input;
    bool writing = false;          // false while the input is only checked
    bool disks_fit_classic = true; // every disk's counts fit the classic record
    uint32_t inserted = 0;

    ~run_state() {
        for (char* p : {disk_name, path, comment, category, header, in_name, out_name})
            core_free(p);
        core_free(subdir_disks);
        core_free(is_member);
        core_free(in_block);
        core_free(out_block);
        if (in != nullptr) std::fclose(in);
        // Whatever stopped the run, no partial output is left under any name.
        output.f = out;
        db_new_file_abandon(output);
    }
};

void say(const run_state& st, const char* text) {
    std::fputs(text, st.out_text);
}

// The input from its first byte, through the reader's block.
void start_reading(run_state& st) {
    std::rewind(st.in);
    if (st.in_block != nullptr)
        db_reader_init(st.rd, st.in, st.in_block, IO_BLOCK);
    else
        db_reader_init(st.rd, st.in, st.small_in, sizeof st.small_in);
}

// The magic line, the version line and the counts.
head read_header(run_state& st, counts& c) {
    if (db_reader_line(st.rd, st.header, DB_MAGIC_LIMIT) < 0) return head::read_error;
    if (std::strcmp(st.header, DB_MAGIC) != 0) return head::foreign;
    if (db_reader_line(st.rd, st.header, DB_VERSION_LIMIT) < 0) return head::read_error;
    if (st.header[0] == '1') return head::release1;
    c.wide = db_is_wide_version(st.header);
    if (db_reader_counts(st.rd, c.wide, &c.nv, &c.ns, &c.nf) != 0) return head::read_error;
    return head::ok;
}

// The size of the input, -1 when it cannot be told.
long input_size(FILE* f) {
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    return size;
}

// ID entry for disk d (subdir 0) or for a subdirectory, with two blank flags. The
// output must stay within the tables DISKLORE can load: one more entry than that is
// refused, not written.
step write_id_entry(run_state& st, uint32_t disk, uint32_t subdir) {
    if (uint64_t{st.input.nf} + st.inserted + 1 > MAX_FILES_LIMIT) return step::too_large;
    ++st.inserted;
    if (!st.writing) return step::ok;
    file_entry id = {};
    std::memcpy(id.ext, "ID", 3);
    id.disk = disk;
    id.subdir = subdir;
    return db_writer_file(st.wr, id) != 0 ? step::write_error : step::ok;
}

// A comment or category: the flag, then the line unless the flag is a blank. *text is
// null for no text, else buf.
step read_text_field(run_state& st, char* buf, char** text) {
    *text = nullptr;
    int flag = db_reader_flag(st.rd);
    if (flag < 0) return step::read_error;
    if (flag == 0) return step::ok;
    if (db_reader_line(st.rd, buf, LINE_SIZE) < 0) return step::read_error;
    *text = buf;
    return step::ok;
}

step copy_records(run_state& st) {
    const counts& in = st.input;
    db_order order;
    const size_t numeric_size = db_disk_numeric_size(in.wide);
    for (uint32_t i = 0; i < in.nv; ++i) {
        int n = db_reader_disk_name(st.rd, st.disk_name);
        uint8_t numeric[WIDE_DISK_NUMERIC_SIZE];
        if (n < 0 || db_reader_read(st.rd, numeric, numeric_size) != numeric_size)
            return step::read_error;
        disk_entry d = {};
        if (in.wide)
            db_unpack_disk_wide(numeric, d);
        else
            db_unpack_disk(numeric, d);
        if (!db_disk_fits_classic(d)) st.disks_fit_classic = false;
        // The name's bytes go over as they are; the numbers in the output's form.
        if (st.writing && (db_writer_put(st.wr, st.disk_name, static_cast<size_t>(n)) != 0 ||
                           db_writer_disk_numbers(st.wr, d) != 0))
            return step::write_error;
    }

    for (uint32_t i = 0; i < in.ns; ++i) {
        uint32_t disk = 0;
        if (db_reader_index(st.rd, in.wide, &disk) != 0 ||
            db_reader_line(st.rd, st.path, LINE_SIZE) < 0)
            return step::read_error;
        // Root belongs to no disk and is written with 0; every other entry needs its disk.
        if (i == 0 ? disk != 0 && disk >= in.nv : disk >= in.nv) return step::read_error;
        if (!db_subdir_in_order(order, i, disk)) return step::read_error;
        st.subdir_disks[i] = disk;
        if (st.writing && db_writer_subdir(st.wr, disk, st.path) != 0) return step::write_error;
    }

    const size_t fixed_size = db_file_fixed_size(in.wide);
    uint32_t previous_disk = NONE;
    uint32_t last_subdir = NONE;
    st.inserted = 0;
    for (uint32_t i = 0; i < in.nf; ++i) {
        uint8_t rec[WIDE_FILE_FIXED_SIZE];
        if (db_reader_read(st.rd, rec, fixed_size) != fixed_size) return step::read_error;
        file_entry e = {};
        if (in.wide)
            db_unpack_file_wide(rec, e);
        else
            db_unpack_file(rec, e);
        uint32_t d = e.disk & DISK_MASK;
        bool member = (e.disk & ARC_MEMBER) != 0;
        // Indices outside the file's own tables mean a damaged file, as the loader
        // judges it: copying it would give a file DISKLORE refuses.
        if (d >= in.nv || (member ? e.subdir >= i : e.subdir >= in.ns)) return step::read_error;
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
        // The archive's record has moved up by the entries inserted before it.
        if (member) e.subdir += st.inserted;

        step s = read_text_field(st, st.comment, &e.comment);
        if (s == step::ok) s = read_text_field(st, st.category, &e.category);
        if (s != step::ok) return s;
        if (st.writing && db_writer_file(st.wr, e) != 0) return step::write_error;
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
    // The reader's block is the only buffer: no copy through the stream's.
    std::setvbuf(st.in, nullptr, _IONBF, 0);
    const long in_size = input_size(st.in);
    st.in_block = static_cast<uint8_t*>(core_alloc(IO_BLOCK));
    start_reading(st);

    auto read_error = [&st]() {
        say(st, "Error reading input file\n");
        std::fclose(st.in);
        st.in = nullptr;
        return 1;
    };

    switch (read_header(st, st.input)) {
    case head::ok:
        break;
    case head::read_error:
        return read_error();
    case head::foreign:
        say(st, "Not a DISKLORE database!\n");
        return 1;
    case head::release1:
        say(st, "This is a release 1 database.  It must be loaded and resaved by\n");
        say(st, "any DISKLORE 2.xx or 3.xx version to convert it to a form which this\n");
        say(st, "routine can handle.\n");
        say(st, "Bad version\n");
        return 1;
    }
    const counts& in = st.input;
    // Without its Root record a file is damaged, as the loader judges it.
    if (in.ns == 0) return read_error();
    std::fprintf(st.out_text, "%u disks, %u subdirectories, %u files\n", in.nv, in.ns, in.nf);
    // A copy DISKLORE could not load is no copy worth making: its tables hold at most
    // the ceilings of the configured limits.
    auto too_large = [&st]() {
        say(st, "DISKLORE cannot load a database this large: no output written\n");
        return 1;
    };
    if (in.nv > MAX_DISKS_LIMIT || in.ns > MAX_SUBDIRS_LIMIT || in.nf > MAX_FILES_LIMIT) {
        std::fprintf(st.out_text, "Database too large, has %u files, %u subdirectories, %u disks\n",
                     in.nf, in.ns, in.nv);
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
    // Counts the file is too short for are damage, found before they size anything.
    if (in_size >= 0 && db_least_records_size(in.wide, in.nv, in.ns, in.nf) >
                            static_cast<uint64_t>(in_size) - db_reader_offset(st.rd))
        return read_error();
    st.subdir_disks = static_cast<uint32_t*>(core_alloc(size_t{in.ns} * sizeof(uint32_t)));
    st.is_member = static_cast<uint8_t*>(core_alloc(size_t{in.nf} + 1));
    if (st.subdir_disks == nullptr || st.is_member == nullptr) {
        say(st, "Out of memory!\n");
        return 1;
    }

    // The check: the whole input read, nothing written.
    step s = copy_records(st);
    if (s == step::read_error) return read_error();
    if (s == step::too_large) {
        std::fprintf(st.out_text,
                     "Database too large, would have more than %u files with the ID entries\n",
                     MAX_FILES_LIMIT);
        return too_large();
    }
    const uint32_t to_insert = st.inserted;
    const uint32_t nf_out = in.nf + to_insert;
    const bool classic = db_counts_fit_classic(in.nv, in.ns, nf_out) && st.disks_fit_classic;

    // Written under a temporary name of its own and given the output name only when
    // complete, so that a failure leaves no partial output behind.
    if (db_new_file_open(st.output, st.out_name) != 0) {
        std::fprintf(st.out_text, "Can't open output file %s (%s)\n", st.output.temp,
                     db_new_file_reason(st.output));
        return 1;
    }
    st.out = st.output.f;
    std::setvbuf(st.out, nullptr, _IONBF, 0);
    st.out_block = static_cast<uint8_t*>(core_alloc(IO_BLOCK));
    if (st.out_block != nullptr)
        db_writer_init(st.wr, st.out, st.out_block, IO_BLOCK);
    else
        db_writer_init(st.wr, st.out, st.small_out, sizeof st.small_out);

    auto write_error = [&st]() {
        say(st, "Error writing output file\n");
        std::fclose(st.out);
        st.out = nullptr;
        return 1;
    };

    // The copy, from the start again: a file that has changed since reads as damaged.
    start_reading(st);
    counts again;
    if (read_header(st, again) != head::ok || !(again == in)) return read_error();
    st.writing = true;
    if (db_writer_header(st.wr, classic ? OUTPUT_VERSION : WIDE_OUTPUT_VERSION, in.nv, in.ns,
                         nf_out) != 0)
        return write_error();
    s = copy_records(st);
    if (s == step::write_error) return write_error();
    if (s != step::ok || st.inserted != to_insert) return read_error();
    // Everything buffered goes out now, so a full disk is told as a write failure
    // before the count of entries made.
    if (db_writer_flush(st.wr) != 0 || std::fflush(st.out) != 0) return write_error();

    if (st.inserted > 0) std::fprintf(st.out_text, "%u .ID entries made\n", st.inserted);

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
