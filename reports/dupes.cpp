// The duplicate, unique and backup reports (U, ^U, B) are not built yet: their
// preparation answers "not built", so the listing never starts for them.
#include "reports/reports.h"

int prepare_backup_report() {
    return 1;
}

int prepare_twin_report(int) {
    return 1;
}

int skip_backed_up(uint16_t) {
    return 1;
}
