#pragma once

#include "json.h"

#include "bus/reply_evaluation.h"
#include "bus/traffic/frame_summary.h"

#include <optional>
#include <string>
#include <string_view>

namespace koravin::cli {

// How a device answered one request, in the words of the traffic monitor and its exports (valid,
// exception, crc_error, wrong_slave_or_function, no_answer, short_frame), with what the reply
// tells beside: the code of an exception, the address of another slave that answered.
struct ReplyOutcome {
    TrafficOutcome outcome = TrafficOutcome::NoAnswer;
    std::optional<int> exceptionCode; // only for an exception
    std::optional<int> answeredBy;    // only for a whole reply from another slave

    std::string_view Word() const;
    // 0 valid, 4 silence, 5 anything else that came back.
    int Status() const;
    // "outcome", and "exception_code", "answered_by" and "error" (the message) where they apply.
    void AddTo(JsonObject& object, const std::string& error) const;
};

// The reply to a request of that slave and function, as it arrived.
ReplyOutcome OutcomeOfFrame(int slave, int function, const ByteFrame& reply);
inline ReplyOutcome OutcomeOfReply(int slave, int function, const ReplyEvaluation& reply) {
    return OutcomeOfFrame(slave, function, reply.frame);
}

} // namespace koravin::cli
