#include "platform/terminal/keys.h"

#include "platform/terminal/term.h"

#include <array>
#include <optional>
#include <vector>

namespace {

// Scan codes of the PC keyboard.
constexpr uint8_t SC_F1 = 0x3B, SC_SHIFT_F1 = 0x54, SC_CTRL_F1 = 0x5E, SC_ALT_F1 = 0x68;
constexpr uint8_t SC_HOME = 0x47, SC_UP = 0x48, SC_PGUP = 0x49, SC_LEFT = 0x4B, SC_RIGHT = 0x4D,
                  SC_END = 0x4F, SC_DOWN = 0x50, SC_PGDN = 0x51, SC_INS = 0x52, SC_DEL = 0x53;
constexpr uint8_t SC_SHIFT_TAB = 0x0F, SC_CTRL_AT = 0x03;

constexpr pc_key ext(uint8_t scan) {
    return static_cast<pc_key>(scan << 8);
}

// A step of the decoder: how many bytes it takes and the key they make (none when
// the bytes are dropped). incomplete: the bytes so far may be the start of more.
struct step {
    size_t used = 0;
    std::optional<pc_key> key;
    bool incomplete = false;
    bool skip_rest = false; // an over-long sequence: drop what follows up to its end
};

step need_more() {
    return {0, std::nullopt, true};
}
step drop(size_t n) {
    return {n, std::nullopt, false};
}
step give(size_t n, pc_key k) {
    return {n, k, false};
}

// xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
struct modifiers {
    bool shift = false, alt = false, ctrl = false;
};

modifiers from_param(int m) {
    modifiers mods;
    if (m >= 2) {
        int bits = m - 1;
        mods.shift = bits & 1;
        mods.alt = bits & 2;
        mods.ctrl = bits & 4;
    }
    return mods;
}

// A function key F1-F10 with its modifiers.
pc_key function_key(int n, modifiers m) {
    uint8_t base = SC_F1;
    if (m.alt)
        base = SC_ALT_F1;
    else if (m.ctrl)
        base = SC_CTRL_F1;
    else if (m.shift)
        base = SC_SHIFT_F1;
    return ext(static_cast<uint8_t>(base + n - 1));
}

// A cursor-block key with its modifiers. The PC has Ctrl forms of only some of these
// keys; any other combination reads as the plain key.
pc_key cursor_key(uint8_t scan, modifiers m) {
    if (m.ctrl && !m.alt) {
        switch (scan) {
        case SC_LEFT:
            return ext(0x73);
        case SC_RIGHT:
            return ext(0x74);
        case SC_END:
            return ext(0x75);
        case SC_PGDN:
            return ext(0x76);
        case SC_HOME:
            return ext(0x77);
        case SC_PGUP:
            return ext(0x84);
        default:
            break;
        }
    }
    return ext(scan);
}

// Alt with a digit, '-' or '=': the scan codes of the top row.
std::optional<pc_key> alt_top_row(uint8_t c) {
    if (c >= '1' && c <= '9') return ext(static_cast<uint8_t>(0x78 + (c - '1')));
    if (c == '0') return ext(0x81);
    if (c == '-') return ext(0x82);
    if (c == '=') return ext(0x83);
    return std::nullopt;
}

// The key of a letter final (CSI or SS3), or nothing.
std::optional<pc_key> letter_final(uint8_t f, modifiers m) {
    switch (f) {
    case 'A':
        return cursor_key(SC_UP, m);
    case 'B':
        return cursor_key(SC_DOWN, m);
    case 'C':
        return cursor_key(SC_RIGHT, m);
    case 'D':
        return cursor_key(SC_LEFT, m);
    case 'H':
        return cursor_key(SC_HOME, m);
    case 'F':
        return cursor_key(SC_END, m);
    case 'P':
        return function_key(1, m);
    case 'Q':
        return function_key(2, m);
    case 'R':
        return function_key(3, m);
    case 'S':
        return function_key(4, m);
    default:
        return std::nullopt;
    }
}

// The key of ESC [ n ~ (VT220 and xterm editing and function keys).
std::optional<pc_key> tilde_key(int n, modifiers m) {
    switch (n) {
    case 1:
    case 7:
        return cursor_key(SC_HOME, m);
    case 2:
        return cursor_key(SC_INS, m);
    case 3:
        return cursor_key(SC_DEL, m);
    case 4:
    case 8:
        return cursor_key(SC_END, m);
    case 5:
        return cursor_key(SC_PGUP, m);
    case 6:
        return cursor_key(SC_PGDN, m);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return function_key(n - 10, m);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return function_key(n - 11, m);
    default:
        break;
    }
    // F11 to F20: what the Linux console, VT220 keyboards and rxvt send for Shift-F1
    // to Shift-F10. The PC of the time has no F11 or F12, so xterm's F11 and F12 read
    // as Shift-F1 and Shift-F2.
    static constexpr int shifted[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (int k = 0; k < 10; ++k) {
        if (shifted[k] != n) continue;
        m.shift = true;
        return function_key(k + 1, m);
    }
    return std::nullopt;
}

// ESC [ params final. Params are decimal numbers separated by ';'; anything else
// in them (private markers of mouse or focus reports) makes the sequence unknown.
step decode_csi(std::string_view s, bool idle) {
    if (s.size() < 3) return idle ? drop(s.size()) : need_more();
    if (s[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
        if (s.size() < 4) return idle ? drop(s.size()) : need_more();
        auto c = static_cast<uint8_t>(s[3]);
        if (c >= 'A' && c <= 'E') return give(4, function_key(c - 'A' + 1, {}));
        return (c >= 0x20 && c < 0x7F) ? drop(4) : drop(3);
    }
    constexpr size_t max_length = 32;
    size_t i = 2;
    bool digits_only = true;
    bool intermediate = false;
    for (;; ++i) {
        if (i >= s.size()) return idle ? drop(s.size()) : need_more();
        if (i >= max_length) return {i, std::nullopt, false, true};
        auto c = static_cast<uint8_t>(s[i]);
        if (c == '$' && digits_only && i > 2) break; // rxvt Shift-key final
        if (c >= 0x30 && c <= 0x3F && !intermediate) {
            if (!(c >= '0' && c <= '9') && c != ';') digits_only = false;
            continue;
        }
        if (c >= 0x20 && c <= 0x2F) {
            intermediate = true;
            continue;
        }
        if (c >= 0x40 && c <= 0x7E) break;
        return drop(i); // not part of any sequence: the byte starts something new
    }
    size_t used = i + 1;
    if (!digits_only || intermediate) return drop(used);
    auto final_byte = static_cast<uint8_t>(s[i]);
    std::vector<int> params;
    int value = -1;
    for (size_t j = 2; j < i; ++j) {
        char c = s[j];
        if (c == ';') {
            params.push_back(value);
            value = -1;
        } else {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return drop(used);
        }
    }
    if (i > 2) params.push_back(value);
    int p0 = params.empty() ? -1 : params[0];
    modifiers m = from_param(params.size() >= 2 ? params[1] : 1);

    std::optional<pc_key> key;
    switch (final_byte) {
    case '~':
        // xterm's modifyOtherKeys form of Ctrl-Enter: ESC [ 27 ; 5 ; 13 ~
        if (p0 == 27) {
            if (params.size() == 3 && params[2] == 13 && m.ctrl) key = 0x0A;
            break;
        }
        key = tilde_key(p0, m);
        break;
    case 'u': // the CSI u form of the same: ESC [ 13 ; 5 u
        if (p0 == 13 && m.ctrl) key = 0x0A;
        break;
    case '^':
        key = tilde_key(p0, {false, false, true});
        break; // rxvt Ctrl
    case '@':
        key = tilde_key(p0, {true, false, true});
        break; // rxvt Ctrl+Shift
    case '$':
        key = tilde_key(p0, {true, false, false});
        break; // rxvt Shift
    case 'Z':
        key = ext(SC_SHIFT_TAB);
        break;
    case 'a':
        key = ext(SC_UP);
        break; // rxvt Shift+arrows
    case 'b':
        key = ext(SC_DOWN);
        break;
    case 'c':
        key = ext(SC_RIGHT);
        break;
    case 'd':
        key = ext(SC_LEFT);
        break;
    default:
        key = letter_final(final_byte, m);
        break;
    }
    return {used, key, false};
}

// ESC O [digits] final: application-mode cursor keys, F1-F4, keypad.
step decode_ss3(std::string_view s, bool idle) {
    if (s.size() < 3) {
        // ESC then O typed by hand: Alt-O.
        return idle ? give(2, ext(keys_letter_scan('O'))) : need_more();
    }
    size_t i = 2;
    int mod = 1;
    if (s[i] >= '0' && s[i] <= '9') { // old xterm: ESC O 2 P for Shift-F1
        mod = s[i] - '0';
        ++i;
        if (i >= s.size()) return idle ? drop(s.size()) : need_more();
    }
    auto f = static_cast<uint8_t>(s[i]);
    if (f < 0x20 || f >= 0x7F) {
        // Not a sequence: ESC O was Alt-O, the byte is a key of its own.
        return i == 2 ? give(2, ext(keys_letter_scan('O'))) : drop(i);
    }
    size_t used = i + 1;
    modifiers m = from_param(mod);
    if (auto k = letter_final(f, m)) return give(used, *k);
    switch (f) {
    case 'a':
        return give(used, ext(SC_UP)); // rxvt Ctrl+arrows
    case 'b':
        return give(used, ext(SC_DOWN));
    case 'c':
        return give(used, cursor_key(SC_RIGHT, {false, false, true}));
    case 'd':
        return give(used, cursor_key(SC_LEFT, {false, false, true}));
    case 'M':
        return give(used, 0x0D); // keypad Enter
    case 'X':
        return give(used, '=');
    default:
        break;
    }
    if (f >= 'j' && f <= 'y') { // keypad in application mode: * + , - . / 0-9
        static constexpr char keypad[] = "*+,-./0123456789";
        return give(used, static_cast<uint8_t>(keypad[f - 'j']));
    }
    return drop(used);
}

step decode_escape(std::string_view s, bool idle);

// ESC before the sequence of a function key: Alt with that key, as rxvt and terminals
// whose Alt sends ESC give it. For any other key the first ESC was typed on its own.
step decode_meta_escape(std::string_view s, bool idle) {
    if (s.size() < 3) return idle ? give(1, 0x1B) : need_more();
    if (s[2] != '[' && s[2] != 'O') return give(1, 0x1B);
    step inner = decode_escape(s.substr(1), idle);
    if (inner.incomplete) return need_more();
    if (inner.key && *inner.key >= ext(SC_F1) && *inner.key <= ext(SC_F1 + 9) &&
        (*inner.key & 0xFF) == 0)
        return give(1 + inner.used, static_cast<pc_key>(*inner.key + ext(SC_ALT_F1 - SC_F1)));
    return give(1, 0x1B);
}

step decode_escape(std::string_view s, bool idle) {
    if (s.size() < 2) return idle ? give(1, 0x1B) : need_more();
    auto c = static_cast<uint8_t>(s[1]);
    if (c == 0x1B) return decode_meta_escape(s, idle);
    if (c == '[') return decode_csi(s, idle);
    if (c == 'O') return decode_ss3(s, idle);
    if (uint8_t scan = keys_letter_scan(c)) return give(2, ext(scan));
    if (auto k = alt_top_row(c)) return give(2, *k);
    // ESC before a control, another ESC or a non-ASCII byte: the ESC was typed on
    // its own, and the next byte is decoded afresh.
    if (c < 0x20 || c >= 0x7F) return give(1, 0x1B);
    return drop(2); // Alt with punctuation: no PC key
}

step decode_utf8(std::string_view s, bool idle) {
    auto lead = static_cast<uint8_t>(s[0]);
    size_t len;
    uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return drop(1); // stray continuation byte or invalid lead
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= s.size()) return idle ? drop(s.size()) : need_more();
        auto b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return drop(i);
        cp = (cp << 6) | (b & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return drop(len);
    int b = cp437_from_unicode(cp);
    // Glyphs of the control bytes (such as U+2665 for 03h) would act as control keys.
    if (b < 0x80) return drop(len);
    return give(len, static_cast<pc_key>(b));
}

step decode_one(key_decoder& d, std::string_view s, bool idle) {
    auto b = static_cast<uint8_t>(s[0]);
    switch (b) {
    case 0x1B:
        return decode_escape(s, idle);
    case 0x7F:
    case 0x08:
        return give(1, 0x08);
    case 0x00:
        return give(1, ext(SC_CTRL_AT)); // Ctrl-@, as the PC BIOS gives it
    case 0x0D:
        return give(1, 0x0D);
    case 0x0A:
        if (!d.line_input) return give(1, 0x0A);
        return d.after_cr ? drop(1) : give(1, 0x0D);
    default:
        break;
    }
    if (b >= 0x80 && d.utf8) return decode_utf8(s, idle);
    if (b >= 0x80 && d.high_keys != nullptr) {
        int16_t k = d.high_keys[b - 0x80];
        if (k == CHARSET_KEY_DROP) return drop(1);
        if (k >= 0) return give(1, static_cast<pc_key>(k));
    }
    return give(1, b);
}

} // namespace

uint8_t keys_letter_scan(uint8_t c) {
    static constexpr std::array<uint8_t, 26> scans = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return scans[c - 'a'];
    if (c >= 'A' && c <= 'Z') return scans[c - 'A'];
    return 0;
}

void keys_decode(key_decoder& d, std::string_view bytes, bool idle, std::deque<pc_key>& out) {
    d.pending.append(bytes);
    size_t pos = 0;
    while (pos < d.pending.size()) {
        if (d.skipping) { // the tail of an over-long CSI: up to and with its final byte
            auto c = static_cast<uint8_t>(d.pending[pos]);
            if (c >= 0x20 && c <= 0x7E) ++pos;
            if (!(c >= 0x20 && c <= 0x3F)) d.skipping = false;
            continue;
        }
        std::string_view rest(d.pending.data() + pos, d.pending.size() - pos);
        step st = decode_one(d, rest, idle);
        if (st.incomplete) break;
        d.skipping = st.skip_rest;
        bool was_cr = rest[0] == 0x0D;
        pos += st.used;
        if (st.key) out.push_back(*st.key);
        d.after_cr = was_cr && st.used == 1;
    }
    d.pending.erase(0, pos);
}
