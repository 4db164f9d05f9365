#include "indexing/archives/archive.h"

void read_lzh_listing(const archive_file&, size_t, bool, archive_listing& out) {
    out.kind = "LZH";
    out.status = ARCHIVE_NOT_FOUND;
}
