#include "frame_summary.h"

#include "bus/reply_evaluation.h"

#include "link/modbus_master.h"

namespace koravin {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
// Address, function, exception code and CRC.
constexpr std::size_t kExceptionLength = 5;
// Address, function, first register, count and CRC: the answer to a write.
constexpr std::size_t kWriteReplyLength = 8;
// The shortest frame with a CRC of its own: address, function and the CRC.
constexpr std::size_t kShortestFrame = 4;

int Word(const ByteFrame& frame, std::size_t at) {
    return frame[at] << 8 | frame[at + 1];
}

// Whether the reply has fewer bytes than its own layout needs (a frame cut short while it was
// read, or a length byte that points past the end).
bool ShorterThanItsLayout(int function, const ByteFrame& reply) {
    if (reply.size() < kShortestFrame)
        return true;
    if (function == FunctionCode::WriteMultipleRegisters)
        return reply.size() < kWriteReplyLength;
    // The register window's reading of a reply knows the layouts of functions 3 and 43; it is
    // asked as if the CRC had matched, so that a damaged frame of whole length is told apart.
    return EvaluateReply(ResponseStatus::Accepted, reply, 0).status == ReplyStatus::Malformed;
}

TrafficOutcome Classify(const ByteFrame& request, const ByteFrame& reply, int portError) {
    if (portError != 0)
        return TrafficOutcome::PortFailure;
    if (request.empty() && !reply.empty())
        return TrafficOutcome::DiscardedInput;
    if (reply.empty())
        return TrafficOutcome::NoAnswer;
    if (request.size() < 2 || reply[0] != request[0])
        return TrafficOutcome::WrongSlaveOrFunction;
    if (reply.size() < 2)
        return TrafficOutcome::ShortFrame;
    if (reply[1] == (request[1] | kExceptionBit) && request[1] < kExceptionBit) {
        if (reply.size() < kExceptionLength)
            return TrafficOutcome::ShortFrame;
        return ModbusMaster::EndsWithCrc(reply) ? TrafficOutcome::Exception
                                                : TrafficOutcome::CrcError;
    }
    if (reply[1] != request[1])
        return TrafficOutcome::WrongSlaveOrFunction;
    if (ShorterThanItsLayout(request[1], reply))
        return TrafficOutcome::ShortFrame;
    return ModbusMaster::EndsWithCrc(reply) ? TrafficOutcome::Valid : TrafficOutcome::CrcError;
}

} // namespace

FrameSummary DecodeTransaction(const ByteFrame& request, const ByteFrame& reply, int portError) {
    FrameSummary summary;
    summary.outcome = Classify(request, reply, portError);
    if (!request.empty())
        summary.slave = request[0];
    if (request.size() >= 2)
        summary.function = request[1];
    if (summary.function == FunctionCode::DeviceIdentification && request.size() >= 5) {
        summary.first = request[3];
        summary.count = request[4];
    } else if (summary.function != FunctionCode::DeviceIdentification && request.size() >= 6) {
        summary.first = Word(request, 2);
        summary.count = Word(request, 4);
    }
    if (!reply.empty())
        summary.replySlave = reply[0];
    if (reply.size() >= 2)
        summary.replyFunction = reply[1];
    if (summary.outcome == TrafficOutcome::Exception)
        summary.exceptionCode = reply[2];
    return summary;
}

} // namespace koravin
