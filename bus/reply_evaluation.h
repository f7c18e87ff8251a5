#pragma once

#include "link/byte_frame.h"
#include "link/modbus_master.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace koravin {

// How a reply to a request of the register window was judged: the link's classes, and a reply
// that passed them but whose length bytes point past its end (what was read up to there is kept).
enum class ReplyStatus : std::int8_t {
    Accepted = 1,
    Malformed = 0,
    CrcMismatch = -1,
    Mismatch = -2, // slave address or function code differs; every exception reply too
    NothingReceived = -3,
};

constexpr ReplyStatus ReplyStatusOf(ResponseStatus status) {
    return static_cast<ReplyStatus>(static_cast<int>(status));
}

// What a reply says, read without ever going past its end.
struct ReplyEvaluation {
    ReplyStatus status = ReplyStatus::Malformed;
    std::optional<std::uint8_t> answeringSlave;           // function 3
    std::vector<std::pair<int, std::uint16_t>> registers; // function 3: address, value
    std::vector<std::string> identification;              // function 43: object values
    std::optional<std::uint8_t> errorCode;                // byte 2 of a mismatching reply
    ByteFrame frame; // the reply as it arrived, for whoever tells its kind of failure apart
};

// first: the address of the first register of a function-3 request (the registers are numbered
// from it); a function-43 reply's objects are listed from 0 and the caller offsets their rows.
ReplyEvaluation EvaluateReply(ResponseStatus status, const ByteFrame& response, int first);

} // namespace koravin
