// The line editor for every typed answer, and lists of filespecs (name patterns).
#include "console/lineedit.h"

#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "platform/core.h"

// Reads a typed answer key by key into a heap block of fixed size, echoing as it goes, and builds
// filespec lists out of repeated answers. A null answer may mean an empty line or a failure, so
// getname clears this flag on entry and sets it for ESC or lack of core. GET_LIST reads it
// straight after the call to tell the end of the list from an abort. Alt-letter keys insert a
// category text as if it had been typed.
uint16_t inputaborted = 0;

namespace {

constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_ESC = 0x1B;

// The letter keys by scan code, row by row of the keyboard; blanks have no letter.
constexpr char alt_letters[] = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
constexpr int ALT_FIRST_SCAN = 0x10;

// The category text of an Alt-letter scan code, or nullptr when it has none.
const char* alt_category(int scan) {
    // The scan code goes back into the high byte, the form alt_letter expects: 1Eh becomes 1E00h,
    // position 14 in the table, 'A', and so categories[0].
    int letter = alt_letter(static_cast<uint16_t>(scan << 8));
    if (letter == 0) return nullptr;
    const char* text = categories[letter - 'A'];
    return (text != nullptr && *text != '\0') ? text : nullptr;
}

char upcase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

int alt_letter(uint16_t key) {
    if ((key & 0xFF) != 0) return 0;
    int pos = (key >> 8) - ALT_FIRST_SCAN;
    // sizeof counts the closing zero, hence the -1: without it the scan code just past 'M' would
    // return that zero as a letter.
    if (pos < 0 || pos >= static_cast<int>(sizeof alt_letters) - 1) return 0;
    return alt_letters[pos] == ' ' ? 0 : alt_letters[pos];
}

char* getname(int size, int upcase_flag) {
    inputaborted = 0;
    if (size < 1) size = 1;
    char* answer = static_cast<char*>(core_alloc(static_cast<size_t>(size)));
    if (answer == nullptr) {
        showmsg("Out of memory in getname", 0);
        inputaborted = 1;
        return nullptr;
    }
    answer[0] = '\0';
    int i = 0;
    for (;;) {
        setcursor(1);
        uint16_t key = getkey();
        if (key == KEY_ESC) {
            core_free(answer);
            inputaborted = 1;
            putline("*** Command aborted ***", 1);
            return nullptr;
        }
        if (key == KEY_ENTER) break;
        if ((key & 0xFF) == 0) {
            const char* text = alt_category(key >> 8);
            if (text == nullptr) {
                beep();
                continue;
            }
            // One byte stays reserved for the zero: with size 13 and 10 characters typed, room is
            // 2, and a longer category text is cut there.
            int room = size - 1 - i;
            int n = 0;
            while (n < room && text[n]) {
                answer[i + n] = upcase_flag ? upcase(text[n]) : text[n];
                ++n;
            }
            answer[i + n] = '\0';
            puttext(answer + i, 1);
            cleareol(1);
            i += n;
            continue;
        }
        char c = static_cast<char>(key & 0xFF);
        if (i == 0) cleareol(1);
        if (upcase_flag) c = upcase(c);
        // The range test below needs the unsigned value: where char is signed, 82h would be
        // negative and be refused as a control character.
        uint8_t u = static_cast<uint8_t>(c);
        if (u == KEY_BACKSPACE) {
            if (i > 0) {
                answer[--i] = '\0';
                putspaces(-1, 1);
                putchr(' ', 1);
                putspaces(-1, 1);
            }
        } else if (u < 0x20 || u == 0x7F || i >= size - 1) {
            beep();
        } else {
            answer[i++] = c;
            answer[i] = '\0';
            putchr(u, 1);
        }
    }
    newline(1);
    if (answer[0] == '\0') {
        core_free(answer);
        return nullptr;
    }
    return answer;
}

filespec* GET_LIST() {
    filespec* head = nullptr;
    // tail addresses the link to fill next, first head and then the last node's next, so the nodes
    // keep the order of typing and the first needs no special case.
    filespec** tail = &head;
    for (;;) {
        puttext("Filespec: ", 1);
        char* answer = getname(13, 1);
        if (answer == nullptr) {
            if (inputaborted) {
                freelist(head);
                return nullptr;
            }
            return head;
        }
        auto* node = static_cast<filespec*>(core_alloc(sizeof(filespec)));
        if (node == nullptr) {
            core_free(answer);
            showmsg("Out of memory in GET_LIST", 1);
            freelist(head);
            return nullptr;
        }
        splitname(answer, node->name, node->ext);
        core_free(answer);
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
}

void freelist(filespec* head) {
    while (head != nullptr) {
        filespec* next = head->next;
        core_free(head);
        head = next;
    }
}
