#pragma once

#include "language_id.h"

#include <string_view>
#include <vector>

namespace koravin {

struct TextEntry {
    int number;
    const char* german;  // UTF-8
    const char* english; // UTF-8
};
// The numbered texts 10000..10108, and from 10200 those the tool added since, in ascending
// order.
const std::vector<TextEntry>& StringTable();

// The text of that number in the language (UTF-8): German for the German variants, English for
// every other; empty if there is none.
std::string_view TextOf(int number, LanguageId language);

} // namespace koravin
