// The configuration step. At start-up: the defaults, the screen, the tables.
#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"

void config_dialog(int mode) {
    if (mode != 0) return;
    config_startup_defaults(core_largest_block());
    cursoroff = 0;
    video_off_value = 0x01;
    video_on_value = 0x2D;
    setcolours(1);
    if (!msgbuf) msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
    if (!msgbuf) {
        // Start-up does not expect this to fail; with a tiny budget keep a buffer anyway.
        static char fallback[MSGBUF_SIZE];
        msgbuf = fallback;
    }
    clearscreen(1);
    // No tables exist yet, so every limit counts as changed. A failed allocation asks
    // for a key; with nothing to change here, ESC (back to DOS) is the way on.
    while (change_limits(0, 0, 0) == 2) {
    }
}
