// The file viewer of the comment editor: not built yet.
#include "comments/comments.h"

void view_file(uint16_t) {}
