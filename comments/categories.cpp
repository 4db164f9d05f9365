// The predefined categories: the table of 26 texts lives with the configuration
// (config_info.cpp); this file fills it and edits it.
#include "comments/categories.h"

#include <cstring>

#include "config/config.h"
#include "platform/core.h"

namespace {

struct default_category {
    char letter;
    const char* text;
};

constexpr default_category default_categories[] = {
    {'B', "Business"},
    {'G', "Games"},
    {'U', "Utilities"},
    {'W', "Word Processing"},
};

void allocate_categories() {
    for (char*& text : categories) {
        if (text == nullptr)
            text = static_cast<char*>(core_calloc(CATEGORY_SIZE));
        else
            std::memset(text, 0, CATEGORY_SIZE);
    }
    for (const default_category& d : default_categories) {
        char* text = categories[d.letter - 'A'];
        if (text != nullptr) std::strcpy(text, d.text);
    }
}

} // namespace

void edit_categories(int mode) {
    switch (mode) {
    case 0:
        allocate_categories();
        break;
    default:
        // The E dialog (1) and the help-area display (2) arrive with the comment editor.
        break;
    }
}
