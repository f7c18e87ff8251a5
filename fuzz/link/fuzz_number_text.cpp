// The number-text rule on any bytes, against two references: one reads the digits into an
// unbounded decimal string and compares it with the limits as text, the other lets the standard
// library's std::from_chars read the digit run and saturates what it reports out of range.
#include "link/number_text.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The rule read literally: white space, a sign, digits; then saturated at the int limits.
long long Reference(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           std::string_view(" \t\n\r\v\f").find(text[i]) != std::string_view::npos)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (!digits.empty() || text[i] != '0')
            digits += text[i];
    const std::string max = std::to_string(INT_MAX);
    const std::string min = std::to_string(-static_cast<long long>(INT_MIN));
    const std::string& bound = negative ? min : max;
    if (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound))
        return negative ? INT_MIN : INT_MAX;
    const long long value = digits.empty() ? 0 : std::stoll(digits);
    return negative ? -value : value;
}

// The standard library's reading of the digit run after the white space and the sign: the
// magnitude by std::from_chars, saturated when it reports the run out of range.
long long LibraryReference(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\r\v\f");
    if (i == std::string_view::npos)
        return 0;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-')
        ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return 0; // from_chars would take a second sign
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range)
        return negative ? INT_MIN : INT_MAX;
    if (negative)
        return magnitude > 2147483648ULL ? INT_MIN : -static_cast<long long>(magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<long long>(magnitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int parsed = koravin::ParseNumberText(text);
    if (parsed != Reference(text) || parsed != LibraryReference(text))
        std::abort();
    return 0;
}
