// int 28h, the DOS idle call: lets busy waits give the processor back.
#pragma once

void dos_idle(); // sleeps about a millisecond
