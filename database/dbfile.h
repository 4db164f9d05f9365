// The database file of DISKLORE: the W command (save), the G command and the start-up
// load, and the file-name helpers other commands share.
#pragma once
#include <cstddef>
#include <cstdio>

// The W command. Success clears db_modified and sets db_named.
void save_database();
// Loads the database file named by db_file_name (asked for unless load_named is set).
void getqel();
// The same load without the console, for the command line: name read into tables sized
// to the counts of its header (within the ceilings, and no more than the file's size can
// hold), nothing asked, shown or waited for. 0 loaded; 1 not, with why in plain words in
// reason (size bytes), said of the file ("is not a DISKLORE catalogue"). A file that
// cannot be opened leaves the database as it was; any other failure leaves it empty.
int load_database_quiet(const char* name, char* reason, size_t size);
// The same on a stream opened for binary reading, which it closes; name is for the
// reasons.
int load_database_stream(FILE* f, const char* name, char* reason, size_t size);

// Whether the classic form of the file holds the tables as they stand (every count and
// index fits its 16-bit field): W then writes that form, byte for byte as ever; any
// larger catalogue goes into the wide form.
bool tables_fit_classic();
// The whole database to f in the form W chooses, or in the wide form whatever the
// tables when force_wide is set. 0 written, 1 a write failed.
int write_database(FILE* f, bool force_wide = false);

// A new core_alloc'ed name taking each component (drive, directory, base name,
// extension) from the first of first, second and default_name that has it; any of them
// may be null. nullptr only when core ran out. The caller releases its inputs.
char* merge_file_name(const char* first, const char* second, const char* default_name);
// Reads a file name (at most 59 characters, upper-cased) and completes it from the
// default; nullptr only when memory ran out. inputaborted tells an ESC.
char* ask_file_name(const char* default_name);
// Reads a new database file name, completed from db_file_name, into db_file_name. 1 when
// the command is to end: ESC, or no core (then out_of_core is shown).
int ask_db_file_name(const char* out_of_core);
// Makes db_file_name the database name in force (QELIDIR, DISKLORE.DIR filling in).
const char* default_db_file_name();
// 1 (rejected, the user has been told) when the name holds a blank, else 0.
int reject_blank_name(const char* name);
// Before a report file is written: 1 refused, 0 the name may be used.
int confirm_overwrite(const char* name);
