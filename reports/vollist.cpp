// The volume listing (V, ^V): not built yet, so both keys end at once.
#include "reports/reports.h"

uint16_t vol_sort_order = 0;

void vollist(int) {}

void volume_header(int, int*) {}

int16_t compare_volumes(const uint16_t*, const uint16_t*) {
    return 0;
}
