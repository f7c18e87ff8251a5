#pragma once

#include "link/byte_frame.h"
#include "link/modbus_master.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace koravin {

// What a reply to the register window's request says, read without ever going past its end.
struct ReplyEvaluation {
    // 1, a ResponseStatus, or kMalformedReply when a length byte points past the reply (what
    // was read up to there is kept).
    int status = 0;
    std::optional<std::uint8_t> answeringSlave;           // function 3
    std::vector<std::pair<int, std::uint16_t>> registers; // function 3: address, value
    std::vector<std::string> identification;              // function 43: object values
    std::optional<std::uint8_t> errorCode;                // byte 2 of a mismatching reply
};

// first: the address of the first register of a function-3 request (the registers are numbered
// from it); a function-43 reply's objects are listed from 0 and the caller offsets their rows.
ReplyEvaluation EvaluateReply(ResponseStatus status, const ByteFrame& response, int first);

} // namespace koravin
