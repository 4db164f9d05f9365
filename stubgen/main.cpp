// STUBGEN's entry point: the platform first, as DISKLORE starts, then the run.
#include "config/config.h"
#include "platform/dos.h"
#include "stubgen/stubgen.h"

int main() {
    config_program_defaults();
    // STUBGEN talks line by line; its report must stay on the screen after it ends.
    platform_keep_main_screen();
    platform_init(config_info.screen_lines);
    dos_exit(stubgen_run());
}
