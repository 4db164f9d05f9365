#include "indexing/archives/archive.h"

void read_zip_listing(const archive_file&, size_t, bool, archive_listing& out) {
    out.kind = "ZIP";
    out.status = ARCHIVE_NOT_FOUND;
}
