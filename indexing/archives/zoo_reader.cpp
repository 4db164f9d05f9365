#include "indexing/archives/archive.h"

void read_zoo_listing(const archive_file&, size_t, archive_listing& out) {
    out.kind = "ZOO";
    out.status = ARCHIVE_NOT_FOUND;
}
