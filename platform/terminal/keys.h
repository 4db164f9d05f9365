// Decoder of terminal input bytes into PC keys. Pure: it knows nothing of file
// descriptors or clocks, so the terminal code and the tests drive it alike.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// A key as DOS function 07h delivers it: an ordinary key is its byte (1-255); an
// extended key is its scan code times 256 (read as 0, then the scan code).
using pc_key = uint16_t;

struct key_decoder {
    bool utf8 = false; // bytes 80h-FFh from the terminal are UTF-8
    // Otherwise, when set: the CP437 key of each byte 80h-FFh in the locale's codeset
    // (CHARSET_KEY_DROP, CHARSET_KEY_RAW of term.h); unset: the bytes as they are.
    const int16_t* high_keys = nullptr;
    bool line_input = false; // not a terminal: LF is Enter, CR LF is one Enter
    std::string pending;     // the start of a sequence not yet complete
    bool after_cr = false;   // line input: the last key was a CR
    bool skipping = false;   // inside an over-long sequence, dropped up to its end
};

// Appends bytes to the decoder and decodes every complete key into out. With idle
// set, no further byte will come within the ESC delay: what is pending is settled
// now (a lone ESC is ESC, a partial sequence is dropped).
void keys_decode(key_decoder& d, std::string_view bytes, bool idle, std::deque<pc_key>& out);
// True while the decoder holds the start of a sequence and waits for more bytes.
inline bool keys_waiting(const key_decoder& d) {
    return !d.pending.empty();
}
// The scan code of the key that carries a letter (Alt+letter), 0 for other bytes.
uint8_t keys_letter_scan(uint8_t c);
