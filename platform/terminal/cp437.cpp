// Code page 437: the glyph the PC shows for every byte, as UTF-8, and the way back;
// and the terminal's character set, which shows those glyphs in the locale's codeset.
#include "platform/terminal/term.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <iconv.h>
#include <strings.h>

namespace {

// Unicode code point of the glyph of each byte. 00h shows as a blank.
constexpr std::array<uint16_t, 256> glyph_code = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

using utf8_text = std::array<char, 4>; // at most three bytes and the terminator

constexpr utf8_text encode(uint16_t cp) {
    utf8_text t{};
    if (cp < 0x80) {
        t[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        t[0] = static_cast<char>(0xC0 | (cp >> 6));
        t[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        t[0] = static_cast<char>(0xE0 | (cp >> 12));
        t[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        t[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return t;
}

constexpr auto glyph_utf8 = [] {
    std::array<utf8_text, 256> all{};
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = encode(glyph_code[i]);
    return all;
}();

// Characters that look like a CP437 glyph and are commonly typed in its place.
constexpr std::pair<uint16_t, uint8_t> look_alikes[] = {
    {0x03B2, 0xE1}, // beta for sharp s
    {0x03BC, 0xE6}, // Greek mu for micro sign
    {0x2126, 0xEA}, // ohm sign
    {0x2211, 0xE4}, // n-ary summation
    {0x2205, 0xED}, // empty set
    {0x00F8, 0xED}, // o with stroke
    {0x2208, 0xEE}, // element of
    {0x20AC, 0xEE}, // euro sign, shown as epsilon by some DOS fonts
};

struct reverse_map {
    std::array<std::pair<uint16_t, uint8_t>, 128 + 31 + 1 + std::size(look_alikes)> pairs{};
};

reverse_map build_reverse() {
    reverse_map r;
    size_t n = 0;
    for (int b = 0x01; b < 0x20; ++b)
        r.pairs[n++] = {glyph_code[b], static_cast<uint8_t>(b)};
    r.pairs[n++] = {glyph_code[0x7F], 0x7F};
    for (int b = 0x80; b < 0x100; ++b)
        r.pairs[n++] = {glyph_code[b], static_cast<uint8_t>(b)};
    for (auto& p : look_alikes)
        r.pairs[n++] = p;
    std::stable_sort(r.pairs.begin(), r.pairs.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    return r;
}

} // namespace

const char* cp437_utf8(uint8_t c) {
    return glyph_utf8[c].data();
}

int cp437_from_unicode(uint32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp); // ASCII is CP437's lower half
    static const reverse_map r = build_reverse();
    if (cp > 0xFFFF) return -1;
    auto it = std::lower_bound(r.pairs.begin(), r.pairs.end(), cp,
                               [](auto& p, uint32_t v) { return p.first < v; });
    if (it == r.pairs.end() || it->first != cp) return -1;
    return it->second;
}

// ---- the terminal's character set ------------------------------------------------------
namespace {

// Plain ASCII stand-ins for the glyphs a codeset lacks: box drawing as + - |, shades
// and blocks as #, accented letters as their base letter, a few signs as their look-
// alike, anything else '?' (so are the glyphs of the control bytes). Never a control.
constexpr char ascii_high[] = "CueaaaaceeeiiiAA"
                              "EaAooouuyOUcLYPf"
                              "aiounNao?--?"
                              "?!<>"
                              "###|++++++|+++++"
                              "++++-++++++++-++"
                              "+++++++++++#####"
                              "aBGpSsutFOOd8fen"
                              "=+><()/~o..vn2# ";
static_assert(sizeof(ascii_high) == 129);

constexpr size_t GLYPH_MAX = 7; // bytes of a glyph in the locale's codeset

struct charset_tables {
    bool utf8 = false;
    std::array<std::array<char, GLYPH_MAX + 1>, 256> glyph{};
    std::array<int16_t, 128> key{}; // typed bytes 80h-FFh
};
charset_tables cs;
bool cs_chosen = false;

char ascii_substitute(uint8_t c) {
    if (c >= 0x80) return ascii_high[c - 0x80];
    if (c < 0x20 || c == 0x7F) return '?';
    return static_cast<char>(c);
}

// Bytes a terminal takes as a character: no C0 control, DEL, or C1 control (8-bit
// terminals act on 80h-9Fh).
bool printable_bytes(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<uint8_t>(p[i]);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) return false;
    }
    return true;
}

// One conversion through cd; false unless the whole input converts. *failure is the
// errno of a failed conversion.
bool convert(iconv_t cd, const char* in, size_t in_len, char* out, size_t* out_len, int* failure) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // initial shift state
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = in_len, ol = *out_len;
    *failure = 0;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        *failure = errno;
        return false;
    }
    // A stateful codeset returns to its initial state here; such bytes are escapes and
    // fail the printable check.
    if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
        *failure = errno;
        return false;
    }
    *out_len = *out_len - ol;
    return true;
}

// The code point of a UTF-8 text holding exactly one character, or -1.
long single_code_point(const char* p, size_t n) {
    if (n == 0) return -1;
    auto b0 = static_cast<uint8_t>(p[0]);
    size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len != n) return -1;
    long cp = len == 1 ? b0 : b0 & (0x3F >> (len - 1));
    for (size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<uint8_t>(p[i]) & 0x3F);
    return cp;
}

bool is_utf8_name(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

} // namespace

void charset_select(const char* codeset) {
    if (codeset == nullptr || *codeset == '\0') codeset = "ANSI_X3.4-1968";
    cs_chosen = true;
    cs.utf8 = is_utf8_name(codeset);
    for (int c = 0; c < 256; ++c) {
        auto& g = cs.glyph[c];
        g.fill('\0');
        if (c >= 0x20 && c < 0x7F) {
            g[0] = static_cast<char>(c);
        } else if (c == 0) {
            g[0] = ' ';
        } else if (cs.utf8) {
            std::memcpy(g.data(), glyph_utf8[c].data(), glyph_utf8[c].size());
        } else {
            g[0] = ascii_substitute(static_cast<uint8_t>(c));
        }
    }
    cs.key.fill(CHARSET_KEY_RAW);
    if (cs.utf8) return; // the key decoder reads UTF-8 itself

    iconv_t to_locale = iconv_open(codeset, "UTF-8");
    if (to_locale != reinterpret_cast<iconv_t>(-1)) {
        for (int c = 1; c < 256; ++c) {
            if (c >= 0x20 && c < 0x7F) continue;
            const utf8_text& u = glyph_utf8[c];
            size_t u_len = 0;
            while (u_len < u.size() && u[u_len] != '\0')
                ++u_len;
            char out[GLYPH_MAX];
            size_t n = sizeof out;
            int failure;
            if (convert(to_locale, u.data(), u_len, out, &n, &failure) && n > 0 &&
                printable_bytes(out, n)) {
                auto& g = cs.glyph[c];
                g.fill('\0');
                std::memcpy(g.data(), out, n);
            }
        }
        iconv_close(to_locale);
    }

    iconv_t from_locale = iconv_open("UTF-8", codeset);
    if (from_locale != reinterpret_cast<iconv_t>(-1)) {
        for (int b = 0x80; b < 0x100; ++b) {
            char in = static_cast<char>(b);
            char out[8];
            size_t n = sizeof out;
            int failure;
            int16_t& key = cs.key[b - 0x80];
            if (convert(from_locale, &in, 1, out, &n, &failure)) {
                long cp = single_code_point(out, n);
                int pc = cp >= 0 ? cp437_from_unicode(static_cast<uint32_t>(cp)) : -1;
                // Glyphs of the control bytes would act as control keys.
                key = pc >= 0x80 ? static_cast<int16_t>(pc) : CHARSET_KEY_DROP;
            } else {
                // No character at all (ASCII): the byte as it is. The start of a
                // character of several bytes: dropped.
                key = failure == EILSEQ ? CHARSET_KEY_RAW : CHARSET_KEY_DROP;
            }
        }
        iconv_close(from_locale);
    }
}

namespace {
// Until the platform chooses, the C locale's ASCII.
const charset_tables& tables() {
    if (!cs_chosen) charset_select(nullptr);
    return cs;
}
} // namespace

bool charset_utf8() {
    return tables().utf8;
}

const char* charset_glyph(uint8_t c) {
    return tables().glyph[c].data();
}

const int16_t* charset_keys() {
    return tables().key.data();
}
