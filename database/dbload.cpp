// The G command and the start-up load: reading a database file into the in-core tables.
//
// The file may be damaged or made by someone else, so nothing it says is trusted: the
// counts are held against the tables actually allocated, and every disk, subdirectory
// and archive index is checked as its record is read. An index that points outside the
// tables is a damaged file, reported like a short read, and the database is left empty;
// nothing out of range ever reaches the tables the other commands walk. Records out of
// the order the tables keep (each disk's entries in one run, in disk order) are damage
// too: remove_disk depends on that order. The classic and the wide form (dbformat.h)
// go through the same reading and the same checks; only the widths of the counts and
// indices differ.
#include "database/dbfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbformat.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

constexpr size_t STREAM_BUFFER = 2048;
// The file is read in blocks of this size when core has room for one beside all the
// texts the file can hold; with less, in the 2048 bytes of old, so that a load never
// runs out of core where the small buffer would have done.
constexpr size_t LARGE_BUFFER = 65536;

enum class outcome { loaded, refused, damaged, no_core };

struct load_state {
    FILE* f = nullptr;
    uint8_t* buffer = nullptr;
    db_reader in = {};
    bool release1 = false;
    bool wide = false;     // the wide form: 32-bit counts and indices
    int disk_index = -1;   // disk record being read
    int subdir_index = -1; // subdirectory record last read completely
    int file_index = -1;   // file record being read
    file_entry bad = {};   // the failing file record, as far as it was read
    db_order order = {};
    core_run texts = {}; // every text of the load: one host block per many
    // A quiet load (the command line) shows nothing: it sizes the tables to the header's
    // counts and leaves why it failed, in plain words, in reason.
    char* reason = nullptr;
    size_t reason_size = 0;
    long file_size = -1;
    bool counted = false;  // the header's counts have been read
    uint32_t want[3] = {}; // nv, ns, nf of the header
};

bool quiet(const load_state& st) {
    return st.reason != nullptr;
}

void say(load_state& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(load_state& st, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(st.reason, st.reason_size, format, args);
    va_end(args);
}

// Back to an empty database holding only a fresh Root entry. Everything read so far
// is counted in nv, ns and nf, so free_database releases all of it. false when there
// was no core even for Root: then no entry is left rather than one with a null path.
bool clear_to_root() {
    free_database();
    if (subdir_table == nullptr) return true;
    char* root = core_strdup("Root");
    if (root == nullptr) return false;
    subdir_table[0].path = root;
    subdir_table[0].disk = 0;
    ns = 1;
    return true;
}

constexpr char out_of_core_text[] = "Out of core in routine getqel, quit and restart recommended";

void close_input(load_state& st) {
    if (st.f != nullptr) std::fclose(st.f);
    st.f = nullptr;
    core_free(st.buffer);
    st.buffer = nullptr;
    core_run_end(st.texts);
}

// A whole text line into a new text of its exact length (up to a NUL the line may
// hold), copied from where it lies in the read buffer. 0 ok, 1 read error, 2 no core.
int read_text(load_state& st, char* line, char** out) {
    const char* text = nullptr;
    size_t n = 0;
    if (db_reader_line_ref(st.in, line, DB_TEXT_LIMIT, &text, &n) < 0) return 1;
    *out = static_cast<char*>(core_run_alloc(st.texts, n + 1));
    if (*out == nullptr) return 2;
    std::memcpy(*out, text, n);
    (*out)[n] = 0;
    return 0;
}

// A comment or category: flag byte, then the line when the flag is not a blank.
// Inlined: it runs twice for every entry, and the flag alone is most of it.
[[gnu::always_inline]] inline int read_text_field(load_state& st, char* line, char** out) {
    *out = nullptr;
    int flag = db_reader_flag(st.in);
    if (flag < 0) return 1;
    if (flag == 0) return 0;
    return read_text(st, line, out);
}

// The name and extension fields must be texts before anything prints them; bytes after
// a NUL are kept as the file has them. All but the last byte of each are tested at
// once: a field that ends early leaves nothing to do, and setting a last byte that is
// already a NUL changes nothing.
inline bool holds_nul(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101u;
    return ((x - ones) & ~x & (ones << 7)) != 0;
}

void terminate_fields(file_entry& e) {
    static_assert(sizeof e.name == 9 && sizeof e.ext == 4);
    uint64_t name;
    std::memcpy(&name, e.name, 8);
    if (!holds_nul(name)) e.name[8] = 0;
    if ((e.ext[0] != 0) & (e.ext[1] != 0) & (e.ext[2] != 0)) e.ext[3] = 0;
}

// The disk and subdirectory of a file record lie within the tables read before it.
// The archive comes before its members and is no member itself: readers take the
// archive's subdir as a subdirectory index.
bool file_indices_valid(const file_entry& e, uint32_t index, uint32_t disks, uint32_t subdirs) {
    if ((e.disk & DISK_MASK) >= disks) return false;
    if (e.disk & ARC_MEMBER)
        return e.subdir < index && (file_table[e.subdir].disk & ARC_MEMBER) == 0;
    return e.subdir < subdirs;
}

// The file records, the bulk of every file, in one form or the other: the record's
// fixed part of a size the compiler knows, unpacked where it lies in the read buffer.
// nf takes in each entry once its texts are read; the tables and their counts are
// held in locals, since the stores into the entries could alias them.
template <bool wide> outcome read_files(load_state& st, uint32_t want_nf, char* line) {
    constexpr size_t fixed_size = wide ? WIDE_FILE_FIXED_SIZE : FILE_FIXED_SIZE;
    file_entry* const table = file_table;
    const subdir_entry* const subdirs = subdir_table;
    const uint32_t disk_count = nv, subdir_count = ns;
    const bool categories = !st.release1;
    db_order order = st.order;
    outcome result = outcome::loaded;
    uint32_t i = 0;
    for (; i < want_nf; ++i) {
        file_entry& e = table[i];
        const uint8_t* fixed = db_reader_take(st.in, fixed_size);
        uint8_t copy[fixed_size] = {};
        bool whole = fixed != nullptr;
        if (!whole) {
            whole = db_reader_read(st.in, copy, fixed_size) == fixed_size;
            fixed = copy;
        }
        if constexpr (wide)
            db_unpack_file_wide(fixed, e);
        else
            db_unpack_file(fixed, e);
        e.comment = e.category = nullptr;
        terminate_fields(e);
        bool sound = whole && file_indices_valid(e, i, disk_count, subdir_count);
        if (sound) {
            uint32_t subdir_disk = (e.disk & ARC_MEMBER) ? 0 : subdirs[e.subdir].disk;
            sound = db_file_in_order(order, i, e, subdir_disk);
        }
        if (!sound) {
            st.bad = e;
            result = outcome::damaged;
            break;
        }
        int r = read_text_field(st, line, &e.comment);
        if (r == 0 && categories) r = read_text_field(st, line, &e.category);
        if (r != 0) {
            core_free(e.comment);
            core_free(e.category);
            e.comment = e.category = nullptr;
            st.bad = e;
            result = r == 1 ? outcome::damaged : outcome::no_core;
            break;
        }
    }
    nf = i;
    st.order = order;
    // The record being read when it stopped, or the last one.
    st.file_index = static_cast<int>(i) - (result == outcome::loaded ? 1 : 0);
    return result;
}

outcome read_records(load_state& st, uint32_t want_nv, uint32_t want_ns, uint32_t want_nf) {
    char line[DB_TEXT_LIMIT + 1];

    const bool wide = st.wide;
    const size_t numeric_size = db_disk_numeric_size(wide);

    for (uint32_t i = 0; i < want_nv; ++i) {
        st.disk_index = i;
        disk_entry& d = disk_table[i];
        uint8_t numeric[WIDE_DISK_NUMERIC_SIZE];
        if (db_reader_disk_name(st.in, d.name) < 0) return outcome::damaged;
        if (db_reader_read(st.in, numeric, numeric_size) != numeric_size) return outcome::damaged;
        if (wide)
            db_unpack_disk_wide(numeric, d);
        else
            db_unpack_disk(numeric, d);
        nv = i + 1;
    }

    for (uint32_t i = 0; i < want_ns; ++i) {
        uint32_t disk = 0;
        if (db_reader_index(st.in, wide, &disk) != 0) return outcome::damaged;
        char* path = nullptr;
        int r = read_text(st, line, &path);
        if (r == 1) return outcome::damaged;
        if (r == 2) return outcome::no_core;
        // Root belongs to no disk and is written with 0; every other entry needs its disk.
        if ((i == 0 ? disk != 0 && disk >= nv : disk >= nv) ||
            !db_subdir_in_order(st.order, i, disk)) {
            core_free(path);
            return outcome::damaged;
        }
        subdir_table[i].path = path;
        subdir_table[i].disk = disk;
        st.subdir_index = i;
        ns = i + 1;
    }

    return st.wide ? read_files<true>(st, want_nf, line) : read_files<false>(st, want_nf, line);
}

// Disk name of a file record for the error report; "?" when its disk is not in the table.
const char* disk_name_of(const file_entry& e) {
    uint32_t d = e.disk & DISK_MASK;
    return d < nv ? disk_table[d].name : "?";
}

// NAME.EXT on DISK for a reason: no padding, no period without an extension.
void describe_entry(const file_entry& e, char* out, size_t size) {
    char disk[DISK_NAME_LEN + 1];
    std::snprintf(disk, sizeof disk, "%s", disk_name_of(e));
    size_t n = std::strlen(disk);
    while (n > 0 && disk[n - 1] == ' ')
        disk[--n] = 0;
    std::snprintf(out, size, "%.8s%s%.3s on %s", e.name, e.ext[0] ? "." : "", e.ext, disk);
}

// What report_read_error tells, in plain words and numbered from 1. The records are
// read in order, disks, subdirectories, files, so the progress tells which one failed.
void explain_read_error(load_state& st) {
    constexpr char damaged[] = "is damaged:";
    if (!st.counted) {
        say(st, "%s it ends inside its header", damaged);
        return;
    }
    if (st.file_index < 0 && nv < st.want[0]) {
        say(st, "%s disk record %u of %u is cut short", damaged, nv + 1, st.want[0]);
        return;
    }
    if (st.file_index < 0) {
        say(st, "%s subdirectory record %d of %u is cut short or invalid", damaged,
            st.subdir_index + 2, st.want[1]);
        return;
    }
    char bad[40];
    describe_entry(st.bad, bad, sizeof bad);
    if (st.file_index == 0) {
        say(st, "%s file record 1 of %u (%s) is cut short or invalid", damaged, st.want[2], bad);
        return;
    }
    char good[40];
    describe_entry(file_table[st.file_index - 1], good, sizeof good);
    say(st, "%s file record %d of %u (%s) is cut short or invalid; the last good one is %s",
        damaged, st.file_index + 1, st.want[2], bad, good);
}

void report_read_error(load_state& st) {
    if (quiet(st)) {
        explain_read_error(st);
        return;
    }
    std::snprintf(msgbuf, MSGBUF_SIZE, "Error reading database, nv, ns, nf = %d, %d, %d.",
                  st.disk_index, st.subdir_index, st.file_index);
    showmsg(msgbuf, 0);
    if (st.file_index == -1) return;
    // Before the first file record there is no good one: show it empty.
    static const file_entry none = {};
    const file_entry& good = st.file_index > 0 ? file_table[st.file_index - 1] : none;
    const char* good_disk = st.file_index > 0 ? disk_name_of(good) : "";
    std::snprintf(msgbuf, MSGBUF_SIZE,
                  "Last good, first bad: %.8s.%.3s on %.11s and %.8s.%.3s on %.11s", good.name,
                  good.ext, good_disk, st.bad.name, st.bad.ext, disk_name_of(st.bad));
    showmsg(msgbuf, 2);
}

// The size of the file, -1 when it cannot be told (a device).
long input_size(FILE* f) {
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
    std::clearerr(f);
    return size;
}

// The texts of a file take at most as many bytes of core as the file has bytes (each
// has its line end or flag there), so with room for the file and the large buffer
// beside it the large one costs no load its core.
size_t input_buffer_size(long file_size) {
    if (file_size < 0) return STREAM_BUFFER;
    uint64_t need = static_cast<uint64_t>(file_size) + LARGE_BUFFER;
    return core_largest_block() >= need ? LARGE_BUFFER : STREAM_BUFFER;
}

// A quiet load's tables: the header's counts, when they are within the ceilings and
// the file is large enough to hold that many records (a header that claims more is
// damage, not a reason to allocate).
outcome fit_tables(load_state& st) {
    const uint32_t v = st.want[0], s = st.want[1], f = st.want[2];
    if (v > MAX_DISKS_LIMIT || s > MAX_SUBDIRS_LIMIT || f > MAX_FILES_LIMIT) {
        say(st,
            "is too large: %u files, %u subdirectories and %u disks (at most "
            "%u, %u and %u)",
            f, s, v, MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT);
        return outcome::refused;
    }
    // A release-1 file has no category flags.
    const uint64_t least = db_least_records_size(st.wide, v, s, f) - (st.release1 ? f : 0);
    if (s == 0) {
        say(st, "is damaged: its header counts no subdirectory, not even the root");
        return outcome::refused;
    }
    if (st.file_size >= 0 && least > static_cast<uint64_t>(st.file_size)) {
        say(st,
            "is damaged: its header claims %u files, %u subdirectories and "
            "%u disks, more than its %ld bytes can hold",
            f, s, v, st.file_size);
        return outcome::refused;
    }
    if (allocate_database(f, s, v) != 0) return outcome::no_core;
    free_database(); // the records bring their own Root
    // Every entry of the file table is about to be filled.
    core_prefault(file_table, sizeof(file_entry) * f);
    return outcome::loaded;
}

// Steps after the file is open; the database has been cleared by then.
outcome load_open_file(load_state& st, const char* name) {
    char line[DB_TEXT_LIMIT + 1];
    if (!quiet(st)) {
        // The name is shown as it is: bytes of a name never act as highlight markup.
        puttext("\nLoading from ", 1);
        putfield(static_cast<int>(std::strlen(name)), name, 1);
        puttext("...", 1);
        con_flush();
    }

    if (db_reader_line(st.in, line, DB_MAGIC_LIMIT) < 0) return outcome::damaged;
    if (std::strcmp(line, DB_MAGIC) != 0 && quiet(st)) {
        say(st, "is not a DISKLORE catalogue");
        return outcome::refused;
    }
    if (std::strcmp(line, DB_MAGIC) != 0) {
        std::snprintf(msgbuf, MSGBUF_SIZE, "%s is not a DISKLORE database!", name);
        showmsg(msgbuf, 0);
        return outcome::refused;
    }
    if (db_reader_line(st.in, line, DB_VERSION_LIMIT) < 0) return outcome::damaged;
    st.release1 = line[0] == '1';
    st.wide = db_is_wide_version(line);

    uint32_t want_nv = 0, want_ns = 0, want_nf = 0;
    if (db_reader_counts(st.in, st.wide, &want_nv, &want_ns, &want_nf) != 0)
        return outcome::damaged;
    st.want[0] = want_nv;
    st.want[1] = want_ns;
    st.want[2] = want_nf;
    st.counted = true;
    if (quiet(st)) {
        outcome fitted = fit_tables(st);
        if (fitted != outcome::loaded) return fitted;
        return read_records(st, want_nv, want_ns, want_nf);
    }
    // The tables as allocated bound the counts even if the configured limits have been
    // raised since.
    uint32_t max_v = std::min(config_info.max_disks, alloc_disks);
    uint32_t max_s = std::min(config_info.max_subdirs, alloc_subdirs);
    uint32_t max_f = std::min(config_info.max_files, alloc_files);
    if (file_table == nullptr) max_v = max_s = max_f = 0;
    if (want_nv > max_v || want_ns > max_s || want_nf > max_f) {
        std::snprintf(msgbuf, MSGBUF_SIZE,
                      "Database too large, has %u files, %u subdirectories, %u disks", want_nf,
                      want_ns, want_nv);
        showmsg(msgbuf, 4);
        showmsg("Configuration info must be changed to read this database.", 2);
        return outcome::refused;
    }
    if (want_ns == 0) return outcome::damaged; // no Root record: not a file we wrote
    core_prefault(file_table, sizeof(file_entry) * want_nf);
    return read_records(st, want_nv, want_ns, want_nf);
}

// Steps from the open file on: the database is cleared, then read.
outcome load_stream(load_state& st, const char* name) {
    // The reader's buffer is the only one: no copy through the stream's.
    std::setvbuf(st.f, nullptr, _IONBF, 0);

    // When core has room for the large buffer even beside the old texts, it is taken
    // before they go: the blocks they give back then serve the new texts as they are.
    long file_size = input_size(st.f);
    st.file_size = file_size;
    size_t buffer_size = input_buffer_size(file_size);
    if (buffer_size == LARGE_BUFFER) st.buffer = static_cast<uint8_t*>(core_alloc(buffer_size));
    free_database();
    if (st.buffer == nullptr) {
        buffer_size = input_buffer_size(file_size);
        st.buffer = static_cast<uint8_t*>(core_alloc(buffer_size));
    }
    if (st.buffer == nullptr) return outcome::no_core;
    db_reader_init(st.in, st.f, st.buffer, buffer_size);
    return load_open_file(st, name);
}

} // namespace

int load_database_quiet(const char* name, char* reason, size_t reason_size) {
    FILE* f = dos_fopen(name, "rb");
    if (f == nullptr) {
        // A directory, a FIFO or a device is not found as a file: say what it is.
        const char* kind = dos_file_kind(name);
        std::snprintf(reason, reason_size, "cannot be opened: %s%s", kind ? "it is " : "",
                      kind ? kind : db_error_text(errno));
        return 1;
    }
    return load_database_stream(f, name, reason, reason_size);
}

int load_database_stream(FILE* f, const char* name, char* reason, size_t reason_size) {
    load_state st;
    st.reason = reason;
    st.reason_size = reason_size;
    reason[0] = 0;
    st.f = f;
    outcome result = load_stream(st, name);
    if (result == outcome::damaged) report_read_error(st);
    if (result == outcome::no_core)
        say(st,
            "needs more core (memory) than there is: it has %u files, %u subdirectories and %u "
            "disks",
            st.want[2], st.want[1], st.want[0]);
    // A stream that was only read has nothing to lose at its close.
    close_input(st);
    if (result == outcome::loaded) {
        db_modified = 0;
        db_named = 1;
        return 0;
    }
    clear_to_root();
    return 1;
}

void getqel() {
    if (db_modified && nv > 0) {
        showmsg("\nDatabase has not been saved, reading will destroy the in-core data.\n"
                "Do you want to do this (Y/N)? ",
                4);
        if (yesno(0) != 1) return;
    }

    const char* def = default_db_file_name();
    if (def == nullptr) {
        showmsg(out_of_core_text, 0);
        return;
    }

    if (!load_named) {
        puttext("\nName of input file (default ", 1);
        puttext(def, 1);
        puttext("), ", 1);
        puttext(abort_key_text, 1);
        puttext(":", 1);
        newline(1);
        if (ask_db_file_name(out_of_core_text)) return;
    }
    load_named = 0;
    const char* name = db_file_name;

    if (check_drive_ready(name)) return;

    load_state st;
    st.f = dos_fopen(name, "rb");
    if (st.f == nullptr) {
        std::snprintf(msgbuf, MSGBUF_SIZE, "File %s not found", name);
        showmsg(msgbuf, 0);
        return;
    }
    outcome result = load_stream(st, name);
    switch (result) {
    case outcome::loaded: {
        int closed = std::fclose(st.f);
        st.f = nullptr;
        if (closed != 0) {
            showmsg("\nError closing file", 0);
        } else {
            puttext("\n\nReady", 1);
        }
        close_input(st);
        db_modified = 0;
        db_named = 1;
        return;
    }
    case outcome::damaged:
        report_read_error(st);
        [[fallthrough]];
    case outcome::refused:
        close_input(st);
        if (!clear_to_root()) showmsg(out_of_core_text, 0);
        return;
    case outcome::no_core:
        close_input(st);
        showmsg(out_of_core_text, 0);
        // The counts read so far cover everything stored, so the tables can be cleared
        // instead of being left half filled.
        clear_to_root();
        return;
    }
}
