/*
 * Turns the leading decimal number of a text into an int: white space is skipped, one sign is
 * taken, digits are read up to the first other character, and the result saturates instead of
 * overflowing.
 */
#include "number_text.h"

#include <climits>

namespace koravin {

namespace {
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

int ParseNumberText(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in a wider type and clamp, so that an overlong digit string saturates.
    constexpr long long limit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at INT_MAX + 1 rather than INT_MAX lets "-2147483648" come out as exactly
        // INT_MIN, and keeping value this small means value * 10 + 9 can never overflow long long.
        // For example, "-99999999999x" gives INT_MIN and "99999999999" gives INT_MAX.
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

} // namespace koravin
