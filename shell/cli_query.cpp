// find, list and export-sqlite: the command line's face of the catalogue. Each loads
// the catalogue quietly into tables sized to it, picks the entries with the selection's
// own test of each entry, orders them with the sort of P and writes P's listing
// records, its export records or JSON objects to a buffered standard output, or the
// whole catalogue as an SQLite database.
#include "shell/cli_query.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "database/dbformat.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "reports/catalogue_export.h"
#include "reports/reports.h"

const char cli_query_usage[] =
    "Usage: disklore find [OPTIONS] PATTERN... [-f CATALOGUE]\n"
    "       disklore list [OPTIONS] [-f CATALOGUE]\n"
    "       disklore export-sqlite OUT.db [--force] [-f CATALOGUE]\n"
    "\n"
    "find lists every entry whose name matches one of the DOS patterns (PKZ204G.EXE,\n"
    "PKZ*.EXE, *.ARC), archive members included; list lists every entry. Each entry\n"
    "is one line on standard output as P writes it to a disk file without headers:\n"
    "name, size, date, time, disk, subdirectory and archive, comment and category.\n"
    "export-sqlite writes the catalogue as an SQLite database OUT.db (tables disks,\n"
    "directories and files, the view listing). The catalogue is never written.\n"
    "\n"
    "  -f, --file CATALOGUE  the catalogue (default DISKLORE.DIR, or QELIDIR's)\n"
    "  --disk PATTERN        only disks whose name matches (ABC, ABC*, *ABC)\n"
    "  --dir PATTERN         only subdirectories that match (\\DOS, \\DOS*, ROOT)\n"
    "  --after M/D/Y         only files dated on or after (year 88 or 1988)\n"
    "  --before M/D/Y        only files dated on or before\n"
    "  --min-size N          only files of at least N bytes\n"
    "  --max-size N          only files of at most N bytes\n"
    "  --comment TEXT        only comments that match (* any comment, '' none)\n"
    "  --category TEXT       only categories that match (* any category, '' none)\n"
    "  --no-members          no archive members\n"
    "  --sort KEYS           P's sort keys, such as 3,-6,1: 1 name, 2 extension,\n"
    "                        3 disk, 4 subdirectory, 5 size, 6 date and time,\n"
    "                        7 category, 8 comment, 9 and 10 archive name and\n"
    "                        extension; a minus sign for decreasing order\n"
    "  --export[=SEP]        P's export records instead (SEP: ',' or 'tab' or one\n"
    "                        character; ',' by default)\n"
    "  --json                one JSON object per entry, texts in UTF-8\n"
    "  --force               export-sqlite: replace an existing OUT.db\n"
    "Exit status: 0 when something was listed or written, 1 when nothing matched,\n"
    "2 on an error.\n";

namespace {

constexpr const char* program = "disklore";

enum class form { listing, exported, json };

struct query {
    const char* command = nullptr;
    std::vector<std::string> patterns; // find's, or export-sqlite's OUT.db
    const char* catalogue = nullptr;
    const char* disk = nullptr;
    const char* dir = nullptr;
    const char* comment = nullptr;
    const char* category = nullptr;
    const char* after = nullptr;
    const char* before = nullptr;
    const char* min_size = nullptr;
    const char* max_size = nullptr;
    const char* sort = nullptr;
    bool no_members = false;
    bool force = false;
    bool help = false;
    form shape = form::listing;
    char separator = ',';
};

int usage_error(const char* text, const char* what = nullptr) {
    std::fprintf(stderr, "%s: %s%s%s\nTry '%s --help' for more information.\n", program, text,
                 what ? " " : "", what ? what : "", program);
    return 2;
}

int error(const char* what, const char* text) {
    std::fprintf(stderr, "%s: %s: %s\n", program, what, text);
    return 2;
}

// The options that take a value, and where it goes.
struct valued_option {
    const char* name;
    const char* query::*field;
};
constexpr valued_option valued[] = {
    {"--file", &query::catalogue},    {"--disk", &query::disk},
    {"--dir", &query::dir},           {"--comment", &query::comment},
    {"--category", &query::category}, {"--after", &query::after},
    {"--before", &query::before},     {"--min-size", &query::min_size},
    {"--max-size", &query::max_size}, {"--sort", &query::sort},
};

// The argument after the option, or the text after its '='. 0 taken, 2 an error.
int option_value(int argc, char** argv, int* i, const char* name, const char** value) {
    const char* arg = argv[*i];
    size_t n = std::strlen(name);
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return 0;
    }
    if (*i + 1 >= argc) return usage_error("option needs a value:", name);
    *value = argv[++*i];
    return 0;
}

int set_separator(query& q, const char* text) {
    if (std::strcmp(text, "tab") == 0 || std::strcmp(text, "\\t") == 0) {
        q.separator = '\t';
        return 0;
    }
    if (std::strlen(text) != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r')
        return usage_error("--export wants one character, or tab, as its separator, not",
                           text[0] ? text : "''");
    q.separator = text[0];
    return 0;
}

int parse(int argc, char** argv, query& q) {
    q.command = argv[1];
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == 0) {
            q.patterns.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            q.help = true;
            continue;
        }
        if (std::strcmp(arg, "-f") == 0) {
            if (i + 1 >= argc) return usage_error("option needs a value:", "-f");
            q.catalogue = argv[++i];
            continue;
        }
        if (std::strncmp(arg, "-f", 2) == 0 && arg[2] != '-') {
            q.catalogue = arg + 2;
            continue;
        }
        bool known = false;
        for (const valued_option& o : valued) {
            size_t n = std::strlen(o.name);
            if (std::strncmp(arg, o.name, n) != 0 || (arg[n] != 0 && arg[n] != '=')) continue;
            if (option_value(argc, argv, &i, o.name, &(q.*o.field)) != 0) return 2;
            known = true;
            break;
        }
        if (known) continue;
        if (std::strcmp(arg, "--no-members") == 0) {
            q.no_members = true;
        } else if (std::strcmp(arg, "--force") == 0) {
            q.force = true;
        } else if (std::strcmp(arg, "--json") == 0 || std::strncmp(arg, "--export", 8) == 0) {
            bool json = arg[2] == 'j';
            if (!json && arg[8] != 0 && arg[8] != '=') return usage_error("unknown option", arg);
            form shape = json ? form::json : form::exported;
            if (q.shape != form::listing && q.shape != shape)
                return usage_error("--export and --json are two forms of output: give one");
            q.shape = shape;
            if (!json && arg[8] == '=' && set_separator(q, arg + 9) != 0) return 2;
        } else {
            return usage_error("unknown option", arg);
        }
    }
    return 0;
}

// What each command takes beyond the options every command reads.
int check_arguments(const query& q) {
    bool sqlite = std::strcmp(q.command, "export-sqlite") == 0;
    if (sqlite) {
        if (q.patterns.size() != 1) return usage_error("export-sqlite needs one name: OUT.db");
        if (q.disk || q.dir || q.comment || q.category || q.after || q.before || q.min_size ||
            q.max_size || q.sort || q.no_members || q.shape != form::listing)
            return usage_error("export-sqlite writes the whole catalogue: it takes no "
                               "selection, sort or output form");
        return 0;
    }
    if (q.force) return usage_error("--force is export-sqlite's option");
    if (std::strcmp(q.command, "find") == 0 && q.patterns.empty())
        return usage_error("find needs at least one PATTERN");
    if (std::strcmp(q.command, "list") == 0 && !q.patterns.empty())
        return usage_error("list takes no PATTERN (find does):", q.patterns[0].c_str());
    return 0;
}

// ---- the selection --------------------------------------------------------------------

// The locale's character set, chosen the first time a text needs it: most catalogues
// and patterns are plain ASCII, and a locale that is not UTF-8 costs a table of
// conversions to set up.
void need_charset() {
    static bool chosen = false;
    if (!chosen) platform_text_charset();
    chosen = true;
}

// A pattern as the selection's prompts leave it: in capitals, and in code page 437 when
// the locale's text is UTF-8 (a character CP437 lacks becomes '?', which matches any).
std::string as_pattern(const char* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0;) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b >= 0x80) need_charset();
        if (b < 0x80 || !dos_charset_utf8()) {
            out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
            ++i;
            continue;
        }
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        uint32_t cp = len == 1 ? 0xFFFD : b & (0x3F >> (len - 1));
        size_t k = 1;
        for (; k < len && (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        int c = k == len ? dos_cp437_of(cp) : -1;
        out += c > 0 ? static_cast<char>(c) : '?';
        i += k;
    }
    return out;
}

// The texts the criteria point at, kept for as long as the selection runs.
struct selection_texts {
    std::string disk, dir, comment, category;
};

// M/D/Y, the year as two digits (80-99, 00-79) or four (1980-2107), as a DOS date.
bool parse_date(const char* text, uint16_t* date) {
    int month = 0, day = 0, year = 0, used = 0;
    if (std::sscanf(text, "%d/%d/%d%n", &month, &day, &year, &used) != 3 || text[used] != 0)
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (year >= 1980 && year <= 2107)
        year -= 1900;
    else if (year < 0 || year > 99)
        return false;
    char two[32];
    std::snprintf(two, sizeof two, "%d/%d/%d", month, day, year);
    *date = convert_date(two);
    return true;
}

bool parse_size(const char* text, uint32_t* size) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != 0 || errno != 0 || v > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(v);
    return true;
}

// The pattern list of the file-name option, as GET_LIST makes it of the typed patterns.
filespec* spec_list(const std::vector<std::string>& patterns) {
    filespec* head = nullptr;
    filespec** tail = &head;
    for (const std::string& p : patterns) {
        auto* node = static_cast<filespec*>(core_calloc(sizeof(filespec)));
        if (node == nullptr) break;
        splitname(as_pattern(p.c_str()).c_str(), node->name, node->ext);
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// The criteria of the options into the selection's own record: 0, or 2 after saying
// what is wrong with a value.
int set_criteria(const query& q, selection_texts& t) {
    criteria = {};
    std::memset(option_used, 0, sizeof option_used);
    skip_id_entries = 0; // as for F and P: ID entries list like files
    if (!q.patterns.empty()) {
        criteria.select_specs = spec_list(q.patterns);
        if (criteria.select_specs == nullptr) return error("patterns", "out of core");
        option_used[1] = 1;
    }
    if (q.dir) {
        t.dir = as_pattern(q.dir);
        criteria.subdir_pattern = t.dir.data();
        option_used[2] = 1;
    }
    if (q.disk) {
        t.disk = as_pattern(q.disk);
        t.disk.resize(std::max<size_t>(t.disk.size(), 12), 0);
        pad_disk_name(t.disk.data());
        criteria.disk_pattern = t.disk.data();
        option_used[3] = 1;
    }
    // An empty text keeps the entries without one, as an empty answer does.
    if (q.comment) {
        t.comment = as_pattern(q.comment);
        criteria.comment_pattern = t.comment.empty() ? nullptr : t.comment.data();
        option_used[4] = 1;
    }
    if (q.category) {
        t.category = as_pattern(q.category);
        criteria.category_pattern = t.category.empty() ? nullptr : t.category.data();
        option_used[5] = 1;
    }
    // One end of a range alone leaves the other open.
    if (q.after || q.before) {
        criteria.earliest_date = 0;
        criteria.latest_date = UINT16_MAX;
        if (q.after && !parse_date(q.after, &criteria.earliest_date))
            return usage_error("--after wants a date M/D/Y, not", q.after);
        if (q.before && !parse_date(q.before, &criteria.latest_date))
            return usage_error("--before wants a date M/D/Y, not", q.before);
        option_used[6] = 1;
    }
    if (q.min_size || q.max_size) {
        criteria.min_size = 0;
        criteria.max_size = UINT32_MAX;
        if (q.min_size && !parse_size(q.min_size, &criteria.min_size))
            return usage_error("--min-size wants a number of bytes, not", q.min_size);
        if (q.max_size && !parse_size(q.max_size, &criteria.max_size))
            return usage_error("--max-size wants a number of bytes, not", q.max_size);
        option_used[7] = 1;
    }
    if (q.no_members) option_used[9] = 1;
    return 0;
}

// The keys of --sort as P's prompt takes them: 0 recorded, 2 an error.
int set_sort_keys(const char* text) {
    sort_keys[0] = 0;
    sort_dirs[0] = 1;
    sort_key_count = 1;
    if (text == nullptr) return 0;
    std::string line = text;
    int16_t values[MAX_SORT_KEYS];
    uint16_t count = 0;
    for (char* token = std::strtok(line.data(), ", "); token != nullptr;
         token = std::strtok(nullptr, ", ")) {
        if (count == MAX_SORT_KEYS) return usage_error("--sort takes at most 11 keys:", text);
        int16_t v = 0;
        if (!token_number(token, &v) || v > 10 || v < -10)
            return usage_error("--sort wants keys from 1 to 10 (a minus for decreasing "
                               "order), not",
                               token);
        values[count++] = v;
    }
    if (count == 0) return usage_error("--sort wants keys, such as 3,-6,1");
    sort_key_count = count;
    for (uint16_t k = 0; k < count; ++k) {
        sort_keys[k] = static_cast<int16_t>(values[k] < 0 ? -values[k] : values[k]);
        sort_dirs[k] = static_cast<int16_t>(values[k] < 0 ? -1 : 1);
    }
    return 0;
}

// ---- output ------------------------------------------------------------------------------

// Standard output through its buffer. A reader that went away (a pipe into head) ends
// the output quietly; any other failure is an error.
struct output {
    bool broken = false;
    bool failed = false;
    int err = 0;

    void write(const std::string& text) {
        if (broken || failed || text.empty()) return;
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
    }
    void note_failure() {
        err = errno;
        if (err == EPIPE)
            broken = true;
        else
            failed = true;
    }
    // The status after the last write: status itself, or 2 after saying why it failed.
    int finish(int status) {
        errno = 0;
        if (!broken && !failed && (std::fflush(stdout) != 0 || std::ferror(stdout))) note_failure();
        if (failed) {
            std::fprintf(stderr, "%s: write error%s%s\n", program, err ? ": " : "",
                         err ? std::strerror(err) : "");
            return 2;
        }
        return status;
    }
};

// The screen's glyph for every byte, in the locale's character set; made when the first
// byte that is no printable ASCII character comes.
struct glyph_table {
    bool made = false;
    const char* text[256];
    uint8_t len[256];
    void make() {
        need_charset();
        for (int c = 0; c < 256; ++c) {
            text[c] = dos_glyph(static_cast<uint8_t>(c));
            len[c] = static_cast<uint8_t>(std::strlen(text[c]));
        }
        made = true;
    }
};

// A listing or export record as the screen would show it: each byte its glyph, except
// the line end and the separator of the export records, which are the program's own.
void show_record(glyph_table& g, const std::string& record, int keep, std::string& out) {
    size_t n = record.size();
    if (n > 0 && record[n - 1] == '\n') --n;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(record[i]);
        if ((c >= 0x20 && c < 0x7F) || c == keep) {
            out += static_cast<char>(c);
            continue;
        }
        if (!g.made) g.make();
        out.append(g.text[c], g.len[c]);
    }
    out += '\n';
}

// The record settings of P to a disk file without headers, every field shown, the
// comment and the category on the entry's line, no margin.
void set_record_form(const query& q) {
    config_startup_defaults(UINT32_MAX);
    config_info.one_line = 1;
    config_info.truncate_lines = 0;
    config_info.print_dup_flag = 0;
    destination = q.shape == form::exported ? 'E' : 'D';
    export_mode = q.shape == form::exported ? 1 : 0;
    headers_wanted = 0;
    field_sep = q.separator;
    margin = 0;
    line_width = 63000;
}

int list_selection(const query& q) {
    glyph_table glyphs;
    output out;
    std::string record, shown;
    uint32_t written = 0;
    int64_t previous = -1;
    const int keep = export_mode ? static_cast<uint8_t>(field_sep) : -1;
    for (uint32_t pos = 0; pos < selected_count && !out.broken && !out.failed; ++pos) {
        uint32_t e = work_index[pos];
        record.clear();
        if (q.shape == form::json) {
            json_record(e, record);
            out.write(record);
        } else {
            if (!listing_record(e, previous, record)) continue;
            shown.clear();
            show_record(glyphs, record, keep, shown);
            out.write(shown);
        }
        previous = e;
        ++written;
    }
    return out.finish(written > 0 ? 0 : 1);
}

// ---- loading ------------------------------------------------------------------------------

// The core budget: the quiet load holds the header's counts to the ceilings and to
// what the file can hold, so the catalogue itself bounds what it takes; only a budget
// the user set (DISKLORE_CORE) bounds it more.
void allow_core() {
    size_t budget = std::numeric_limits<size_t>::max() / 2;
    core_parse_budget(std::getenv("DISKLORE_CORE"), &budget);
    core_set_budget(budget);
}

int load(const query& q) {
    const char* name = q.catalogue;
    if (name == nullptr || *name == 0) {
        name = default_db_file_name();
        if (name == nullptr) return error("catalogue", "out of core");
    }
    char reason[256];
    // A path of the host is opened as it is, as the shell that gave it means it; a DOS
    // name, or a path the host does not have as it is written (another case), goes
    // through the drives.
    bool dos_name = std::strchr(name, '\\') != nullptr || (name[0] != 0 && name[1] == ':');
    FILE* f = dos_name ? nullptr : dos_fopen_host(name);
    int failed = f != nullptr ? load_database_stream(f, name, reason, sizeof reason)
                              : load_database_quiet(name, reason, sizeof reason);
    if (failed != 0) {
        std::fprintf(stderr, "%s: %s %s\n", program, name, reason);
        return 2;
    }
    return 0;
}

int select_and_list(const query& q) {
    selection_texts texts;
    int status = set_criteria(q, texts);
    if (status == 0) status = set_sort_keys(q.sort);
    if (status == 0) status = load(q);
    if (status != 0) {
        freelist(criteria.select_specs);
        criteria = {};
        return status;
    }
    selected_count = 0;
    for (uint32_t i = 0; i < nf; ++i)
        if (reject_file(i) == 0) work_index[selected_count++] = i;
    freelist(criteria.select_specs);
    criteria = {};
    std::memset(option_used, 0, sizeof option_used);
    if (sort_keys[0] != 0) sort_files(work_index, selected_count);
    set_record_form(q);
    return list_selection(q);
}

int write_sqlite(const query& q) {
    int status = load(q);
    if (status != 0) return status;
    const char* path = q.patterns[0].c_str();
    char reason[512];
    if (export_sqlite(path, q.force, reason, sizeof reason) != 0) {
        bool exists = !q.force && std::strstr(reason, "already exists") != nullptr;
        std::fprintf(stderr, "%s: %s%s\n", program, reason, exists ? " (--force replaces it)" : "");
        return 2;
    }
    return 0;
}

} // namespace

bool cli_query_command(const char* arg) {
    return arg != nullptr && (std::strcmp(arg, "find") == 0 || std::strcmp(arg, "list") == 0 ||
                              std::strcmp(arg, "export-sqlite") == 0);
}

int cli_query(int argc, char** argv) {
    allow_core();
    query q;
    if (parse(argc, argv, q) != 0) return 2;
    if (q.help) {
        std::fputs(cli_query_usage, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
    }
    if (check_arguments(q) != 0) return 2;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // The tables go with the process: releasing them is the interactive program's
    // business, with its message for a large catalogue.
    return std::strcmp(q.command, "export-sqlite") == 0 ? write_sqlite(q) : select_and_list(q);
}
