/*
 * Checks how EvaluateReply turns a link-level response status, a raw reply and a start address
 * into a ReplyEvaluation: register pairs numbered upward from the start address, the answering
 * slave, an exception code, or identification strings. Every reply except one is built by WithCrc,
 * so its last two bytes are a CRC and the parsing checks stop before them. A malformed reply keeps
 * what was whole before the break and reports Malformed.
 */
#include "bus/reply_evaluation.h"

#include <gtest/gtest.h>

#include <climits>

using namespace koravin;

namespace {

// A reply with its CRC appended.
ByteFrame WithCrc(ByteFrame frame) {
    // AppendCrc adds the two CRC bytes to the end of frame in place, so the copy is returned with
    // them.
    ModbusMaster::AppendCrc(frame);
    return frame;
}

using Registers = std::vector<std::pair<int, std::uint16_t>>;

} // namespace

TEST(ReplyEvaluation, ReadRegistersNumbersValuesFromTheFirstAddress) {
    // Slave 7, function 3, byte count 6: three big-endian registers 0x0005 = 5, 0x1388 = 5000 and
    // 0xFFFF = 65535, numbered 21, 22 and 23 from the start address.
    const ByteFrame reply = WithCrc({7, 3, 6, 0x00, 0x05, 0x13, 0x88, 0xFF, 0xFF});
    const ReplyEvaluation result = EvaluateReply(ResponseStatus::Accepted, reply, 21);
    EXPECT_EQ(result.status, ReplyStatus::Accepted);
    EXPECT_EQ(result.answeringSlave, std::uint8_t{7});
    EXPECT_EQ(result.registers, (Registers{{21, 5}, {22, 5000}, {23, 65535}}));
    EXPECT_FALSE(result.errorCode);
}

TEST(ReplyEvaluation, MalformedReadRepliesStopAtTheirEnd) {
    struct Case {
        const char* name;
        ByteFrame reply;
        Registers kept;
    };
    // Each case keeps only the registers whose two bytes lie wholly before the CRC, numbered from
    // 4; a half register or a missing byte count adds nothing more.
    const Case cases[] = {
        // The byte count claims four registers, two arrived.
        {"count too large", WithCrc({1, 3, 8, 0, 1, 0, 2}), {{4, 1}, {5, 2}}},
        {"count reaching into the CRC", WithCrc({1, 3, 4, 0, 1}), {{4, 1}}},
        {"odd count", WithCrc({1, 3, 3, 0, 1, 9}), {{4, 1}}},
        {"no byte count", WithCrc({1, 3}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyEvaluation result = EvaluateReply(ResponseStatus::Accepted, c.reply, 4);
        EXPECT_EQ(result.status, ReplyStatus::Malformed);
        EXPECT_EQ(result.registers, c.kept);
    }
}

// Found by fuzzing: a start address at the top of int numbered the registers past its end.
TEST(ReplyEvaluation, RegistersBeyondTheEndOfIntAreLeftOut) {
    // Registers 1, 2 and 3: from INT_MAX - 1 only two numbers fit, so the third is dropped instead
    // of wrapping, while from INT_MIN all three fit.
    const ByteFrame reply = WithCrc({1, 3, 6, 0, 1, 0, 2, 0, 3});
    EXPECT_EQ(EvaluateReply(ResponseStatus::Accepted, reply, INT_MAX - 1).registers,
              (Registers{{INT_MAX - 1, 1}, {INT_MAX, 2}}));
    EXPECT_EQ(EvaluateReply(ResponseStatus::Accepted, reply, INT_MAX).registers,
              (Registers{{INT_MAX, 1}}));
    EXPECT_EQ(EvaluateReply(ResponseStatus::Accepted, reply, INT_MIN).registers,
              (Registers{{INT_MIN, 1}, {INT_MIN + 1, 2}, {INT_MIN + 2, 3}}));
}

TEST(ReplyEvaluation, MismatchCarriesByteTwoWhenThereIsOne) {
    // The exception reply 0x83 (function 3 with the high bit set) carries its code in byte two,
    // here 2.
    EXPECT_EQ(EvaluateReply(ResponseStatus::Mismatch, WithCrc({1, 0x83, 0x02}), 0).errorCode,
              std::uint8_t{2});
    // Two bytes and no CRC leave no byte two, so errorCode stays empty while the status is still
    // Mismatch.
    const ReplyEvaluation shortReply = EvaluateReply(ResponseStatus::Mismatch, {1, 0x83}, 0);
    EXPECT_EQ(shortReply.status, ReplyStatus::Mismatch);
    EXPECT_FALSE(shortReply.errorCode);
}

TEST(ReplyEvaluation, IdentificationObjectsAndTruncatedObjects) {
    // A function 43 reply with an object count of 2: object 0 of length 3 "KOR", then object 1 of
    // length 2 "AB", collected in order.
    const ByteFrame good =
        WithCrc({1, 43, 14, 1, 0x83, 0, 0, 2, 0, 3, 'K', 'O', 'R', 1, 2, 'A', 'B'});
    ReplyEvaluation result = EvaluateReply(ResponseStatus::Accepted, good, 0);
    EXPECT_EQ(result.status, ReplyStatus::Accepted);
    EXPECT_EQ(result.identification, (std::vector<std::string>{"KOR", "AB"}));

    // The second object's length runs past the reply: the first is kept.
    const ByteFrame truncated = WithCrc({1, 43, 14, 1, 0x83, 0, 0, 2, 0, 1, 'X', 1, 40, 'A'});
    // Object 1 claims 40 bytes, but only 'A' and the CRC follow, so only "X" survives.
    result = EvaluateReply(ResponseStatus::Accepted, truncated, 0);
    EXPECT_EQ(result.status, ReplyStatus::Malformed);
    EXPECT_EQ(result.identification, (std::vector<std::string>{"X"}));
}

TEST(ReplyEvaluation, WriteConfirmationAndFailuresShowNothing) {
    // The function 16 echo of address 0 and quantity 5 is accepted, but it yields no registers and
    // no answering slave.
    const ReplyEvaluation written =
        EvaluateReply(ResponseStatus::Accepted, WithCrc({1, 16, 0, 0, 0, 5}), 0);
    EXPECT_EQ(written.status, ReplyStatus::Accepted);
    EXPECT_TRUE(written.registers.empty());
    EXPECT_FALSE(written.answeringSlave);
    // For link failures the status comes through ReplyStatusOf, and even a well-formed read reply
    // is discarded.
    for (const ResponseStatus status :
         {ResponseStatus::CrcMismatch, ResponseStatus::NothingReceived}) {
        const ReplyEvaluation failed = EvaluateReply(status, WithCrc({1, 3, 2, 0, 1}), 0);
        EXPECT_EQ(failed.status, ReplyStatusOf(status));
        EXPECT_TRUE(failed.registers.empty());
    }
}
