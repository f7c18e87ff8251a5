// The system's message texts for errno values.
#include "port_failure.h"

#include <climits>
#include <cstring>

namespace koravin {

// glibc tells known codes apart (strerrordesc_np); the text itself follows the locale's message
// language.
std::string SystemMessageOf(std::uint32_t code) {
    if (code > static_cast<std::uint32_t>(INT_MAX))
        return {};
    const int error = static_cast<int>(code);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (strerrordesc_np(error) == nullptr)
        return {};
#endif
    char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(error, buffer, sizeof buffer);
#else
    if (strerror_r(error, buffer, sizeof buffer) != 0)
        return {};
    return buffer;
#endif
}

} // namespace koravin
