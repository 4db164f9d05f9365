// The comment editor (C): not built yet, so the key ends at once.
#include "comments/comments.h"

uint16_t help_shown = 0;

void addcom() {}
