// DOS paths and names: a path's drive and components, DOS's upper case of code page 437,
// the 8.3 rules, host names (UTF-8) turned into CP437, the short aliases a host
// directory shows for names that are not 8.3, and the find patterns in FCB form.
#include "platform/drives/media.h"

#include "platform/terminal/term.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace dosfs {

namespace {

// DOS's upper-case map of code page 437 for 80h..A5h: accented letters without a
// capital of their own lose the accent, as DOS upper-cases file names.
constexpr uint8_t cp437_upper(uint8_t c) {
    constexpr uint8_t map[0xA6 - 0x80] = {
        0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E', 'E', 'E',  'I',  'I',
        'I',  0x8E, 0x8F, 0x90, 0x92, 0x92, 'O',  0x99, 'O', 'U', 'U',  'Y',  0x99,
        0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 'A',  'I',  'O', 'U', 0xA5, 0xA5,
    };
    return c >= 0x80 && c < 0xA6 ? map[c - 0x80] : c;
}

// The bytes a short name may hold: letters, digits, some punctuation and 80h-FFh.
constexpr std::array<bool, 256> SHORT_CHARS = [] {
    std::array<bool, 256> t{};
    for (int c = 0x80; c < 0x100; ++c)
        t[size_t(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[size_t(c)] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        t[uint8_t(*p)] = true;
    return t;
}();

bool short_char(uint8_t c) {
    return SHORT_CHARS[c];
}

} // namespace

dos_path parse_path(const char* p) {
    dos_path r;
    r.drive = current_drive;
    if (p[0] && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        r.drive = (p[0] & 0x1F) - 1;
        p += 2;
    }
    r.absolute = *p == '\\' || *p == '/';
    // As on DOS, "NAME." is NAME with an empty extension.
    auto add = [&r](std::string& part) {
        if (part.size() > 1 && part.back() == '.' &&
            part.find_first_not_of('.') != std::string::npos)
            part.pop_back();
        if (!part.empty()) r.parts.push_back(part);
        part.clear();
    };
    std::string part;
    for (; *p; ++p) {
        if (*p == '\\' || *p == '/')
            add(part);
        else
            part += *p;
    }
    add(part);
    return r;
}

// DOS names compare without regard to case, accented letters included.
char upper(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    return char(cp437_upper(uint8_t(c)));
}

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        c = upper(c);
    return r;
}

bool equal_nocase(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

bool is_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// A name DOS could hold as it is: 1-8 characters, optionally '.' and 1-3 more.
bool valid_short(const std::string& s) {
    size_t dot = s.find('.');
    size_t base = dot == std::string::npos ? s.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : s.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3) return false;
    if (dot != std::string::npos && ext == 0) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != dot && !short_char(uint8_t(s[i]))) return false;
    return true;
}

// Host name bytes (UTF-8) to CP437, upper case; what CP437 lacks becomes '_'.
std::string to_cp437(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        if (c < 0x80) {
            out += c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
            ++i;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
        bool ok = len > 1 && i + size_t(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            uint8_t cc = uint8_t(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        int b = ok ? cp437_from_unicode(cp) : -1;
        out += b >= 0x80 ? char(cp437_upper(uint8_t(b))) : '_';
        i += ok ? size_t(len) : 1;
    }
    return out;
}

namespace {

// The first free alias BASE~n.EXT, n counted from 1, the base cut so that the name
// keeps 8 characters: the one that a search from n = 1 for every name would give. The
// aliases with a tail of one length all share a cut base, so next_n keeps, per cut base,
// extension and tail length, the n below which every alias was found taken; as taken
// only grows, those need no second look, and a directory of many long names sharing a
// prefix is aliased in time that grows with its size, not with its square.
std::string next_alias(const std::string& base, const std::string& ext,
                       std::unordered_set<std::string>& taken,
                       std::unordered_map<std::string, uint64_t>& next_n) {
    for (uint64_t first = 1, width = 2;; first *= 10, ++width) { // tail "~n" of width bytes
        std::string cut = base.substr(0, width <= 8 ? 8 - width : std::string::npos);
        std::string key = cut;
        key += '\0';
        key += ext;
        key += '\0';
        key += std::to_string(width);
        uint64_t& n = next_n[key];
        if (n < first) n = first;
        for (; n < first * 10; ++n) {
            std::string cand = cut + "~" + std::to_string(n);
            if (!ext.empty()) cand += "." + ext;
            if (taken.insert(cand).second) {
                ++n;
                return cand;
            }
        }
    }
}

} // namespace

// The DOS names of a directory's host names (given in name order): 8.3 upper-case names
// as they are, names that are 8.3 once upper-cased in upper case, others a unique alias.
std::vector<std::string> short_names(const std::vector<std::string>& hosts) {
    std::vector<std::string> dos(hosts.size());
    std::unordered_set<std::string> taken(hosts.size() * 2);
    std::unordered_map<std::string, uint64_t> next_n;
    // Host names are UTF-8: only plain ASCII ones can stand as they are.
    auto no_lower = [](const std::string& h) {
        return std::none_of(h.begin(), h.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (size_t i = 0; i < hosts.size(); ++i)
        if (is_ascii(hosts[i]) && valid_short(hosts[i]) && no_lower(hosts[i]) &&
            taken.insert(hosts[i]).second)
            dos[i] = hosts[i];
    // Names that are 8.3 once upper-cased keep that name before any alias is made, so
    // an alias never takes the name another file shows as it is.
    std::vector<std::string> ups(hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        ups[i] = to_cp437(hosts[i]);
        if (valid_short(ups[i]) && taken.insert(ups[i]).second) dos[i] = ups[i];
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        const std::string& up = ups[i];
        size_t lead = std::min(up.find_first_not_of(". "), up.size());
        size_t dot = up.rfind('.');
        if (dot != std::string::npos && dot < lead) dot = std::string::npos;
        std::string base, ext;
        base.reserve(up.size());
        for (size_t k = lead; k < std::min(dot, up.size()); ++k)
            if (up[k] != '.' && up[k] != ' ') base += short_char(uint8_t(up[k])) ? up[k] : '_';
        if (dot != std::string::npos)
            for (size_t k = dot + 1; k < up.size() && ext.size() < 3; ++k)
                if (up[k] != ' ') ext += short_char(uint8_t(up[k])) ? up[k] : '_';
        if (base.empty()) base.assign(1, '_');
        dos[i] = next_alias(base, ext, taken, next_n);
    }
    return dos;
}

// The host name a new file gets for a DOS name: as typed, with its CP437 characters in
// UTF-8, so that the directory shows it again under the same DOS name.
std::string host_name_of(const std::string& dos) {
    std::string h;
    for (char c : dos)
        h += uint8_t(c) < 0x80 ? std::string(1, c) : std::string(cp437_utf8(uint8_t(c)));
    return h;
}

void pattern_fcb(const std::string& pat, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    if (pat == "." || pat == "..") {
        std::memcpy(out, pat.data(), pat.size());
        return;
    }
    size_t dot = pat.find('.');
    auto field = [&](const std::string& s, uint8_t* f, size_t width) {
        for (size_t i = 0, k = 0; i < s.size() && k < width; ++i) {
            if (s[i] == '*') {
                while (k < width)
                    f[k++] = '?';
                break;
            }
            f[k++] = uint8_t(upper(s[i]));
        }
    };
    field(pat.substr(0, dot), out, 8);
    if (dot != std::string::npos) field(pat.substr(dot + 1), out + 8, 3);
}

bool fcb_match(const uint8_t* pat, const uint8_t* name) {
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && upper(char(pat[i])) != upper(char(name[i]))) return false;
    return true;
}

bool attr_match(uint8_t entry, uint16_t search) {
    if (search & ATTR_LABEL) return (entry & ATTR_LABEL) && !(entry & ATTR_DIRECTORY);
    if (entry & ATTR_LABEL) return false;
    return (entry & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~search) == 0;
}

} // namespace dosfs

std::vector<std::string> dos_member_names(const std::vector<std::string>& names,
                                          const std::vector<bool>& utf8) {
    // The alias maker takes UTF-8, as host names are.
    std::vector<std::string> hosts(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        hosts[i] = i < utf8.size() && utf8[i] ? names[i] : dosfs::host_name_of(names[i]);
    return dosfs::short_names(hosts);
}
