#include "reply_evaluation.h"

#include "link/register_map.h"

#include <climits>

namespace koravin {

namespace {
constexpr std::size_t kCrcBytes = 2;
} // namespace

ReplyEvaluation EvaluateReply(ResponseStatus status, const ByteFrame& response, int first) {
    ReplyEvaluation result;
    result.status = ReplyStatusOf(status);
    result.frame = response;
    if (status == ResponseStatus::Mismatch) {
        if (response.size() >= 3)
            result.errorCode = response[2];
        return result;
    }
    if (status != ResponseStatus::Accepted || response.size() < 2)
        return result;

    switch (response[1]) {
    case FunctionCode::ReadHoldingRegisters: {
        result.answeringSlave = response[0];
        // The values lie between the byte count and the CRC; a count beyond that is malformed.
        const std::size_t end = response.size() - kCrcBytes;
        const std::size_t count = response.size() > 3 ? response[2] : 0;
        if (response.size() < 3 + kCrcBytes || 3 + count > end || count % 2 != 0)
            result.status = ReplyStatus::Malformed;
        // A start address near the top of int has registers beyond it: they have no column
        // and no control, and are left out rather than numbered past the end of int.
        const auto room = static_cast<std::size_t>(std::int64_t{INT_MAX} - first) + 1;
        for (std::size_t k = 0; 2 * k < count && 4 + 2 * k < end && k < room; ++k) {
            const auto value =
                static_cast<std::uint16_t>(response[3 + 2 * k] << 8 | response[4 + 2 * k]);
            result.registers.emplace_back(first + static_cast<int>(k), value);
        }
        break;
    }
    case FunctionCode::DeviceIdentification: {
        DeviceIdentification identification = ParseDeviceIdentification(response);
        result.identification = std::move(identification.objects);
        if (identification.malformed)
            result.status = ReplyStatus::Malformed;
        break;
    }
    default:
        break; // the answer to a write shows nothing
    }
    return result;
}

} // namespace koravin
