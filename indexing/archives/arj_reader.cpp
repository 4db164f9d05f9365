#include "indexing/archives/archive.h"

void read_arj_listing(const archive_file&, size_t, bool, archive_listing& out) {
    out.kind = "ARJ";
    out.status = ARCHIVE_NOT_FOUND;
}
