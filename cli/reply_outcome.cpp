/*
 * Sorts a single reply frame into the traffic monitor's outcome classes, then turns that class
 * into an exit status and JSON members. OutcomeOfFrame builds a two-byte request from the slave
 * and function and lets DecodeTransaction classify the reply. It keeps the exception code or the
 * other slave's address only where they apply. Status and AddTo then read the stored result.
 */
#include "reply_outcome.h"

#include "exit_status.h"

#include "bus/traffic/traffic_text.h"

#include "link/modbus_master.h"

namespace koravin::cli {

std::string_view ReplyOutcome::Word() const {
    return OutcomeKey(outcome);
}

// Every outcome not named here, such as an exception, a CRC error or a short frame, gives
// BadReply.
int ReplyOutcome::Status() const {
    switch (outcome) {
    case TrafficOutcome::Valid:
        return ExitStatus::Success;
    case TrafficOutcome::NoAnswer:
        return ExitStatus::NoAnswer;
    case TrafficOutcome::PortFailure:
        return ExitStatus::PortFailed;
    default:
        return ExitStatus::BadReply;
    }
}

void ReplyOutcome::AddTo(JsonObject& object, const std::string& error) const {
    object.Add("outcome", Word());
    if (exceptionCode)
        object.Add("exception_code", *exceptionCode);
    if (answeredBy)
        object.Add("answered_by", *answeredBy);
    // The error member is added for every outcome but Valid, even when the error text is empty.
    if (outcome != TrafficOutcome::Valid)
        object.Add("error", error);
}

ReplyOutcome OutcomeOfFrame(int slave, int function, const ByteFrame& reply) {
    // The monitor's classes need the request's address and function only.
    const ByteFrame request = {static_cast<std::uint8_t>(slave),
                               static_cast<std::uint8_t>(function)};
    const FrameSummary summary = DecodeTransaction(request, reply, 0);
    ReplyOutcome outcome{summary.outcome, {}, {}};
    if (summary.outcome == TrafficOutcome::Exception)
        outcome.exceptionCode = summary.exceptionCode;
    // Another slave's whole frame, not noise that happens to start with another byte.
    if (summary.outcome == TrafficOutcome::WrongSlaveOrFunction && summary.replySlave != slave &&
        reply.size() >= 4 && ModbusMaster::EndsWithCrc(reply))
        outcome.answeredBy = summary.replySlave;
    return outcome;
}

} // namespace koravin::cli
