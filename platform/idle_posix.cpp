#include "platform/idle.h"

#include <time.h>

void dos_idle() {
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
}
