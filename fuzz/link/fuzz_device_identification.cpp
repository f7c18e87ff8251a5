// Device identification replies of any shape, parsed from an exactly sized copy so that
// AddressSanitizer sees any read past the reply, and compared with the walk over the bytes as the
// reply layout describes it.
#include "link/register_map.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

koravin::DeviceIdentification Reference(const std::uint8_t* b, std::size_t n) {
    koravin::DeviceIdentification result;
    if (n <= 9) {
        result.malformed = true;
        return result;
    }
    std::size_t pos = 8; // id of the first object; its length follows, then its value
    for (int k = 0; k < b[7]; ++k) {
        if (pos + 1 >= n) {
            result.malformed = true;
            break;
        }
        const std::size_t length = b[pos + 1];
        if (pos + 2 + length > n) {
            result.malformed = true;
            break;
        }
        result.objects.emplace_back(b + pos + 2, b + pos + 2 + length);
        pos += 2 + length;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const koravin::ByteFrame reply(data, data + size);
    const auto parsed = koravin::ParseDeviceIdentification(reply);
    const auto expected = Reference(data, size);
    if (parsed.objects != expected.objects || parsed.malformed != expected.malformed)
        std::abort();
    return 0;
}
