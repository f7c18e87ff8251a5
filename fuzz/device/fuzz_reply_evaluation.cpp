// The register window's evaluation of any reply under any status: it never reads past the reply,
// numbers the registers from the first address on, takes no more values than the byte count and
// the reply hold, and calls a reply whose byte count does not fit it malformed.
#include "device/register_row.h"
#include "device/reply_evaluation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using koravin::ResponseStatus;
    if (size < 2)
        return 0;
    const ResponseStatus statuses[] = {ResponseStatus::Accepted, ResponseStatus::CrcMismatch,
                                       ResponseStatus::Mismatch, ResponseStatus::NothingReceived};
    const ResponseStatus status = statuses[data[0] & 3];
    const int first = data[1];
    const koravin::ByteFrame reply(data + 2, data + size);
    const auto result = koravin::EvaluateReply(status, reply, first);

    const std::size_t n = reply.size();
    if (status == ResponseStatus::Mismatch && result.errorCode.has_value() != (n >= 3))
        std::abort();
    if (status != ResponseStatus::Accepted || n < 2 || reply[1] != 3) {
        if (!result.registers.empty())
            std::abort();
        return 0;
    }
    const std::size_t count = n > 3 ? reply[2] : 0;
    const bool fits = n >= 5 && 3 + count <= n - 2 && count % 2 == 0;
    if ((result.status == koravin::kMalformedReply) == fits)
        std::abort();
    if (fits && result.registers.size() != count / 2)
        std::abort();
    for (std::size_t k = 0; k < result.registers.size(); ++k) {
        const auto& [address, value] = result.registers[k];
        if (address != first + static_cast<int>(k) ||
            value != (reply[3 + 2 * k] << 8 | reply[4 + 2 * k]) || 4 + 2 * k >= n - 2)
            std::abort();
    }
    return 0;
}
