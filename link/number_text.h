#pragma once

#include <string_view>

namespace koravin {

// Reads a number the way every text field, list cell and file value is read: leading white space
// is skipped, an optional sign is taken, then decimal digits up to the first other character.
// A text without digits gives 0. A digit string beyond the range of int saturates at INT_MAX or
// INT_MIN instead of overflowing.
int ParseNumberText(std::string_view text) noexcept;

} // namespace koravin
