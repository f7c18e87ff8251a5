// The number-text rule on any bytes, against a reference that reads the digits into an unbounded
// decimal string and compares it with the limits as text.
#include "link/number_text.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (koravin::ParseNumberText(text) != Reference(text))
        std::abort();
    return 0;
}
