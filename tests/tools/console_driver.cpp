// A small program that drives the console layer in a real terminal, so the end-to-end
// tests can reach the line editor and the direct-video modes on their own.
//   console_driver MODE [COLOR]   MODE 0, 1 or 2
#include <cstdlib>
#include <cstring>

#include "comments/categories.h"
#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"

int main(int argc, char** argv) {
    config_program_defaults();
    platform_init(config_info.screen_lines);
    int mode = argc > 1 ? atoi(argv[1]) : 0;
    config_info.screen_mode = static_cast<uint16_t>(mode);
    config_info.screen_segment = mode == 1 ? SEG_MONO : mode == 2 ? SEG_COLOR : 0;
    config_info.color = argc > 2 ? static_cast<uint16_t>(atoi(argv[2])) : 0;
    msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
    outstream = dos_stdout();
    edit_categories(0);
    setcolours(1);
    clearscreen(1);
    puttext("Console driver: \fH\tighlighted \fK\tey letters\n", 1);
    for (;;) {
        puttext("Name: ", 1);
        char* answer = getname(12, 1);
        if (inputaborted) {
            putline("(aborted)", 1);
        } else if (!answer) {
            putline("(empty)", 1);
        } else {
            puttext("Got [", 1);
            puttext(answer, 1);
            putline("]", 1);
            bool quit = strcmp(answer, "QUIT") == 0;
            core_free(answer);
            if (quit) break;
        }
    }
    puttext("Sure (Y/N)? ", 1);
    int yes = yesno(1);
    puttext(yes ? "Yes\n" : "No\n", 1);
    wait_main_menu();
    clearscreen(1);
    dos_exit(yes ? 0 : 3);
}
