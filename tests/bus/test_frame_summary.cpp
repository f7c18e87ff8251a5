// The decoded summary of a transaction: the outcome classes beyond the link's (exception, short
// frame), the request's fields, and the texts the monitor, the files and the trace show.
#include "bus/traffic/frame_summary.h"
#include "bus/traffic/traffic_text.h"

#include "link/modbus_master.h"
#include "tests/sim/frames.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace koravin {
namespace {

using sim::test::WithCrc;

// Passes its arguments straight to the link's request builder; for function 43 the decoder reads a
// as the device ID code and c as the object id, so b is unused there.
ByteFrame Request(int slave, int function, int a, int b, int c = 0, const ByteFrame& data = {}) {
    ByteFrame request;
    ModbusMaster::BuildRequest(request, slave, function, a, b, c, data);
    return request;
}

// XOR with a nonzero mask always changes the byte, so a frame whose CRC was right no longer
// matches it while keeping its length.
ByteFrame DamagedLast(ByteFrame frame) {
    frame.back() ^= 0x5A;
    return frame;
}

// A portError of 0 means the port reported no failure; only the EIO row sets one.
struct OutcomeCase {
    const char* what;
    ByteFrame request;
    ByteFrame reply;
    int portError;
    TrafficOutcome outcome;
};

TEST(FrameSummary, ClassifiesEveryKindOfReply) {
    const ByteFrame read = Request(1, 3, 0, 2);
    const ByteFrame readReply = WithCrc({1, 3, 4, 0, 1, 0, 3});
    const ByteFrame write = Request(1, 16, 256, 1, 0, {0, 1});
    const ByteFrame ident = Request(1, 43, 1, 0, 0);
    // Length and CRC together choose the class: the exception cut to 4 bytes is short, the same
    // exception at full length with a bad CRC is a CRC error, and a byte count of 8 with only 2
    // data bytes is short even though its CRC is right.
    const OutcomeCase cases[] = {
        {"valid read", read, readReply, 0, TrafficOutcome::Valid},
        {"valid write", write, WithCrc({1, 16, 1, 0, 0, 1}), 0, TrafficOutcome::Valid},
        {"valid identification", ident, WithCrc({1, 43, 14, 1, 0x83, 0, 0, 1, 0, 2, 'K', 'O'}), 0,
         TrafficOutcome::Valid},
        {"exception", read, WithCrc({1, 0x83, 2}), 0, TrafficOutcome::Exception},
        {"exception with a damaged CRC", read, DamagedLast(WithCrc({1, 0x83, 2})), 0,
         TrafficOutcome::CrcError},
        {"exception cut after its code", read, {1, 0x83, 2, 0xC0}, 0, TrafficOutcome::ShortFrame},
        {"damaged last byte", read, DamagedLast(readReply), 0, TrafficOutcome::CrcError},
        {"garbage behind a whole reply", read,
         [&] {
             // A valid reply with one byte appended must fail the CRC check over the whole reply
             // rather than pass as valid.
             ByteFrame joined = readReply;
             joined.push_back(0x55);
             return joined;
         }(),
         0, TrafficOutcome::CrcError},
        {"another slave", read, WithCrc({2, 3, 4, 0, 1, 0, 3}), 0,
         TrafficOutcome::WrongSlaveOrFunction},
        {"another function", read, WithCrc({1, 4, 4, 0, 1, 0, 3}), 0,
         TrafficOutcome::WrongSlaveOrFunction},
        {"nothing", read, {}, 0, TrafficOutcome::NoAnswer},
        {"one byte, the right address", read, {1}, 0, TrafficOutcome::ShortFrame},
        {"cut while it was read", read, {1, 3, 4, 0, 1}, 0, TrafficOutcome::ShortFrame},
        {"byte count past the end, CRC right", read, WithCrc({1, 3, 8, 0, 1}), 0,
         TrafficOutcome::ShortFrame},
        {"write answer cut", write, {1, 16, 1, 0, 0}, 0, TrafficOutcome::ShortFrame},
        {"identification object past the end", ident,
         WithCrc({1, 43, 14, 1, 0x83, 0, 0, 1, 0, 9, 'K'}), 0, TrafficOutcome::ShortFrame},
        {"port failed with bytes read", read, {1, 3}, EIO, TrafficOutcome::PortFailure},
        {"bytes discarded before a request", {}, {0x25, 0x80}, 0, TrafficOutcome::DiscardedInput},
    };
    // SCOPED_TRACE puts the case's name on any failure, since all the rows share one EXPECT.
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeTransaction(c.request, c.reply, c.portError).outcome, c.outcome);
    }
}

TEST(FrameSummary, DecodesTheRequestAndWhoAnswered) {
    // With no reply, replySlave is -1, the value these fields take when there is nothing to
    // decode.
    const FrameSummary read = DecodeTransaction(Request(7, 3, 17, 6), {}, 0);
    EXPECT_EQ(read.slave, 7);
    EXPECT_EQ(read.function, 3);
    EXPECT_EQ(read.first, 17);
    EXPECT_EQ(read.count, 6);
    EXPECT_EQ(read.replySlave, -1);

    // For function 43 the summary keeps the request's first argument in first and its third in
    // count, so count is 3 here and not the unused 0.
    const FrameSummary ident = DecodeTransaction(Request(7, 43, 2, 0, 3), {}, 0);
    EXPECT_EQ(ident.first, 2); // read device ID code
    EXPECT_EQ(ident.count, 3); // object id

    const FrameSummary exception =
        DecodeTransaction(Request(7, 3, 200, 1), WithCrc({7, 0x83, 2}), 0);
    EXPECT_EQ(exception.exceptionCode, 2);
    EXPECT_EQ(exception.replyFunction, 0x83);

    // A reply from slave 9 with function 3 is not an exception, so exceptionCode stays at -1 while
    // replySlave still records who answered.
    const FrameSummary other = DecodeTransaction(Request(7, 3, 0, 4), WithCrc({9, 3, 0}), 0);
    EXPECT_EQ(other.replySlave, 9);
    EXPECT_EQ(other.exceptionCode, -1);

    // A request too short to hold its fields leaves them out.
    const FrameSummary stub = DecodeTransaction({7}, {}, 0);
    // One byte is enough for the slave but not for the function, so function and first keep -1.
    EXPECT_EQ(stub.slave, 7);
    EXPECT_EQ(stub.function, -1);
    EXPECT_EQ(stub.first, -1);
}

// Each case gets the same first argument, 1, so only the frames and the port error differ between
// the texts.
TrafficEntry Entry(const ByteFrame& request, const ByteFrame& reply, int portError = 0) {
    TransactionRecord record;
    record.request = request;
    record.reply = reply;
    record.portError = portError;
    return MakeTrafficEntry(1, record);
}

TEST(TrafficText, SummaryAndOutcomeSayWhatWentOverTheWire) {
    struct Case {
        TrafficEntry entry;
        std::string summary;
        std::string outcome;
    };
    // Four registers from 0 show as "0-3 (4)", and one register shows only its address. At most
    // eight values are listed before "..." (ten registers give 1 through 8). The bytes 0x25 0x80
    // read as 9600. An exception code with a known name gets that name, while 0C shows only its
    // hex. The non-printable byte between 'A' and 'B' shows as a dot.
    const Case cases[] = {
        {Entry(Request(1, 3, 0, 4), WithCrc({1, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, 0x80})),
         "read registers 0-3 (4): 1 3 0 9600", "valid"},
        {Entry(Request(1, 3, 20, 10),
               WithCrc({1, 3, 20, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10})),
         "read registers 20-29 (10): 1 2 3 4 5 6 7 8 ...", "valid"},
        {Entry(Request(1, 3, 5, 1), {}), "read registers 5 (1)", "no answer"},
        {Entry(Request(1, 16, 257, 1, 0, {0, 1}), WithCrc({1, 16, 1, 1, 0, 1})),
         "write registers 257 (1): 1", "valid"},
        {Entry(Request(1, 43, 1, 0),
               WithCrc({1, 43, 14, 1, 0x83, 0, 0, 2, 0, 2, 'K', 'O', 1, 3, 'A', 0x01, 'B'})),
         "identification code 1 from object 0: \"KO\" \"A.B\"", "valid"},
        {Entry(Request(1, 3, 200, 1), WithCrc({1, 0x83, 2})), "read registers 200 (1)",
         "exception 02: illegal data address"},
        {Entry(Request(1, 3, 0, 1), WithCrc({1, 0x83, 0x0C})), "read registers 0 (1)",
         "exception 0C"},
        {Entry(Request(1, 3, 0, 4), WithCrc({4, 3, 0})),
         "read registers 0-3 (4); reply from slave 4, function 3", "wrong slave or function"},
        {Entry(Request(1, 3, 0, 4), {1, 3, 8}), "read registers 0-3 (4)", "short frame"},
        {Entry(Request(1, 5, 0, 4), {}), "function 5", "no answer"},
        {Entry({}, {0x25, 0x80, 0x01}), "3 bytes discarded before the request", "input discarded"},
        {Entry(Request(1, 3, 0, 4), {}, EIO), "read registers 0-3 (4)",
         "port failure: Input/output error"},
    };
    // Both texts are checked from the same entry, so a case fails if either its summary or its
    // outcome differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(SummaryText(c.entry), c.summary);
        EXPECT_EQ(OutcomeText(c.entry), c.outcome);
    }
}

TEST(TrafficText, PatternsTakeTheirValuesOnce) {
    // Each %n is replaced once, and the values put in are not scanned again: "%2" as the first
    // value stays literal, %3 with no value stays, and a lone % is kept.
    EXPECT_EQ(FillPattern("Register %1 lesen (%2)", {"0-3", "4"}), "Register 0-3 lesen (4)");
    // A value that holds a placeholder stays as it is; a placeholder without value too.
    EXPECT_EQ(FillPattern("%1 and %2 %3", {"%2", "b"}), "%2 and b %3");
    EXPECT_EQ(FillPattern("100%", {}), "100%");
}

} // namespace
} // namespace koravin
