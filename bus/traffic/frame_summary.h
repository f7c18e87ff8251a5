#pragma once

#include "link/byte_frame.h"

#include <cstdint>

namespace koravin {

// How a transaction came back, finer than the link's reply classes: an exception reply and a
// frame cut short are told apart from a wrong slave and a damaged frame.
enum class TrafficOutcome : std::uint8_t {
    Valid,                // address, function and CRC match, and the frame is as long as it says
    Exception,            // a well-formed exception reply (function code with bit 7 set)
    CrcError,             // the frame is complete but its CRC does not match
    WrongSlaveOrFunction, // another slave address or another function code answered
    NoAnswer,             // nothing had arrived when the wait ended
    ShortFrame,           // fewer bytes than the frame's own layout needs, whatever its CRC
    PortFailure,          // the port failed during the transaction
    DiscardedInput,       // no transaction: bytes that had arrived unasked and were discarded
                          // before a request (its reply the bytes, its request empty)
};
constexpr int kTrafficOutcomeCount = 8;

// One transaction decoded for people: what the request asked, and how the reply answered.
// Fields that the frames do not have stay -1.
struct FrameSummary {
    TrafficOutcome outcome = TrafficOutcome::NoAnswer;
    int slave = -1;    // the request's slave address
    int function = -1; // the request's function code
    // Functions 3 and 16: the first register and the number of registers. Function 43: the read
    // device ID code and the object id to start with.
    int first = -1;
    int count = -1;
    int exceptionCode = -1; // an exception reply's code
    int replySlave = -1;    // the reply's own address and function code, where it has them
    int replyFunction = -1;
};

// Decodes any request and any reply, of any length and content, without reading past either.
// portError is the system's error when the port failed during the transaction, else 0.
FrameSummary DecodeTransaction(const ByteFrame& request, const ByteFrame& reply, int portError);

} // namespace koravin
