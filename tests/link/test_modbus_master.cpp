/*
 * Tests the Modbus master's CRC, request framing and reply reading. Crc16 is checked against known
 * check values and against a table-by-table rebuild from the bitwise definition. BuildRequest is
 * compared byte for byte with expected frames, whose CRC is appended low byte first. ReadResponse
 * runs against FakePort, whose receive queue each test fills. Each test checks the returned
 * status, that exactly the queued bytes end up in the reply, and that port errors reach the caller
 * unchanged.
 */
#include "link/modbus_master.h"
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>

namespace koravin {
namespace {

// Each int is cast to its low byte, so callers can pass 0x11 or a slave number as a plain int.
ByteFrame Bytes(std::initializer_list<int> values) {
    ByteFrame frame;
    for (int v : values)
        frame.push_back(static_cast<std::uint8_t>(v));
    return frame;
}

// Appends the frame's CRC low byte first. For example, 11 03 00 6B 00 03 has CRC 0x8776 and gains
// 76 87.
ByteFrame WithCrc(ByteFrame frame) {
    const std::uint16_t crc = ModbusMaster::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

TEST(Crc16, KnownValues) {
    // With no bytes, the result is the initial value 0xFFFF.
    EXPECT_EQ(ModbusMaster::Crc16(nullptr, 0), 0xFFFF);
    const std::string check = "123456789";
    // The ASCII digits 1 to 9 give 0x4B37, the published check value of CRC-16/MODBUS.
    EXPECT_EQ(ModbusMaster::Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), 9), 0x4B37);
    // Frames printed in the Modbus protocol documents, CRC low byte first.
    const ByteFrame read = Bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03});
    EXPECT_EQ(ModbusMaster::Crc16(read.data(), read.size()), 0x8776);
    const ByteFrame exception = Bytes({0x01, 0x83, 0x02});
    EXPECT_EQ(ModbusMaster::Crc16(exception.data(), exception.size()), 0xF1C0);
}

TEST(Crc16, TablesAreTheReferencePair) {
    // Whole-table check against the bitwise definition, byte by byte.
    for (unsigned i = 0; i < 256; ++i) {
        // Rebuilds each table entry by eight right shifts with the reflected polynomial 0xA001.
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1);
        // The table named Hi must hold the low byte of the bitwise result for index i, and Lo must
        // hold the high byte.
        EXPECT_EQ(ModbusMaster::m_crcHi[i], crc & 0xFF) << i;
        EXPECT_EQ(ModbusMaster::m_crcLo[i], crc >> 8) << i;
    }
}

// For function 3, a is the register and b the count. For function 43, a is the code and c the
// object, and b is not used. For function 16, the data follows a byte count.
struct RequestCase {
    const char* name;
    int slave, function, a, b, c;
    ByteFrame data;
    ByteFrame expected;
};

TEST(BuildRequest, Layouts) {
    const RequestCase cases[] = {
        {"read 4 from 0",
         1,
         3,
         0,
         4,
         0,
         {},
         Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09})},
        {"read 3 from 0x6B",
         0x11,
         3,
         0x6B,
         3,
         0,
         {},
         Bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87})},
        {"write 2 from 1", 0x11, 16, 1, 2, 0, Bytes({0x00, 0x0A, 0x01, 0x02}),
         Bytes({0x11, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0xC6, 0xF0})},
        {"update command", 1, 16, 256, 2, 0, Bytes({0x00, 0x01, 0x00, 0x01}),
         Bytes({0x01, 0x10, 0x01, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x01, 0x6E, 0x3F})},
        {"restart command", 1, 16, 257, 1, 0, Bytes({0x00, 0x01}),
         Bytes({0x01, 0x10, 0x01, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x76, 0x81})},
        {"identification basic",
         1,
         43,
         2,
         0,
         0,
         {},
         Bytes({0x01, 0x2B, 0x0E, 0x02, 0x00, 0x70, 0x87})},
        {"slave and c use their low byte",
         0x101,
         43,
         1,
         99,
         0x180,
         {},
         WithCrc(Bytes({0x01, 0x2B, 0x0E, 0x01, 0x80}))},
        {"register and count use their low 16 bits",
         2,
         3,
         0x12345,
         0x10002,
         0,
         {},
         WithCrc(Bytes({0x02, 0x03, 0x23, 0x45, 0x00, 0x02}))},
        {"other functions are built like function 3",
         1,
         6,
         5,
         7,
         0,
         {},
         WithCrc(Bytes({0x01, 0x06, 0x00, 0x05, 0x00, 0x07}))},
        {"the largest count: its low 16 bits and the low byte of twice it",
         1,
         16,
         0,
         INT_MAX,
         0,
         {},
         WithCrc(Bytes({0x01, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFE}))},
        {"byte count modulo 256", 1, 16, 0, 130, 0, ByteFrame(260, 0),
         [] {
             // 0x82 is the count 130. The byte count is 260 mod 256 = 4, and all 260 data bytes
             // follow it.
             ByteFrame f = Bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x82, 0x04});
             f.resize(f.size() + 260, 0);
             return WithCrc(f);
         }()},
    };
    for (const auto& c : cases) {
        // The leftover 0xEE must not survive, so BuildRequest has to replace the frame's contents.
        ByteFrame frame = Bytes({0xEE}); // replaced, not appended to
        ModbusMaster::BuildRequest(frame, c.slave, c.function, c.a, c.b, c.c, c.data);
        EXPECT_EQ(frame, c.expected) << c.name;
    }
}

TEST(BuildRequest, WriteOfTwoRegistersHasTheByteCountAtOffsetSix) {
    ByteFrame frame;
    ModbusMaster::BuildRequest(frame, 9, 16, 0, 2, 0, Bytes({1, 2, 3, 4}));
    // The 13 bytes are the slave, the function, the register (2), the count (2), the byte count,
    // four data bytes and the CRC (2).
    ASSERT_EQ(frame.size(), 13u);
    EXPECT_EQ(frame[6], 4);
}

// A port whose receive queue the test fills; counts the reads.
class FakePort : public SerialPort {
public:
    void Open(int, std::uint32_t, int, int) override { open = true; }
    void Close() noexcept override { open = false; }
    bool IsOpen() const noexcept override { return open; }
    void Write(const ByteFrame&) override {}
    void PurgeInput() override { queue.clear(); }
    std::uint32_t GetInputQueueLength() override {
        // A nonzero failWith makes the length query throw before any byte is read.
        if (failWith)
            throw SerialError(static_cast<std::uint32_t>(failWith));
        // When claimed is set, the reported length replaces the true queue size, so a driver can
        // overstate it.
        return claimed ? *claimed : static_cast<std::uint32_t>(queue.size());
    }
    std::uint8_t ReadByte() override {
        // Reads are counted before the empty check, so a failed read still counts.
        ++reads;
        // An overstated length therefore fails only after the real bytes are drained.
        if (queue.empty())
            throw SerialError(EIO); // as the real port with nothing to read
        const std::uint8_t b = queue.front();
        queue.pop_front();
        return b;
    }
    void Receive(const ByteFrame& bytes) { queue.insert(queue.end(), bytes.begin(), bytes.end()); }

    std::deque<std::uint8_t> queue;
    int reads = 0;
    int failWith = 0;
    bool open = true;
    std::optional<std::uint32_t> claimed; // a queue length the driver reports, true or not
};

// This is slave, function 3, register 0, count 4, the frame of the first layout case, ending 44
// 09.
ByteFrame ReadRequest(int slave) {
    ByteFrame request;
    ModbusMaster::BuildRequest(request, slave, 3, 0, 4, 0);
    return request;
}

ByteFrame RegisterReply(int slave) {
    // Eight data bytes for four registers, plus the CRC, make 13 bytes. The slave also appears in
    // the data, so replies from different slaves differ beyond the address.
    return WithCrc(Bytes({slave, 0x03, 0x08, 0x00, slave, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}));
}

struct ReplyCase {
    const char* name;
    ByteFrame received;
    ResponseStatus expected;
};

TEST(ReadResponse, ClassifiesWhatTheQueueHolds) {
    ByteFrame damaged = RegisterReply(1);
    // Flips the lowest bit of the CRC high byte, leaving the address and function intact.
    damaged.back() ^= 0x01;
    ByteFrame lateFromOther = RegisterReply(2);
    const ByteFrame current = RegisterReply(1);
    lateFromOther.insert(lateFromOther.end(), current.begin(), current.end());
    ByteFrame lateFromSame = RegisterReply(1);
    // Two replies from the same slave, 26 bytes in all. The address matches, so the test expects
    // the trailing CRC over the whole run to fail.
    lateFromSame.insert(lateFromSame.end(), current.begin(), current.end());

    // An exception reply (function 0x83), a lone byte, or a foreign address gives Mismatch.
    // Address and function without a CRC give CrcMismatch, while four bytes with a good CRC are
    // accepted.
    const ReplyCase cases[] = {
        {"accepted", RegisterReply(1), ResponseStatus::Accepted},
        {"short reply with a good crc is accepted", WithCrc(Bytes({1, 3})),
         ResponseStatus::Accepted},
        {"exception reply", WithCrc(Bytes({1, 0x83, 0x02})), ResponseStatus::Mismatch},
        {"another slave", RegisterReply(2), ResponseStatus::Mismatch},
        {"damaged last byte", damaged, ResponseStatus::CrcMismatch},
        {"late reply of another slave joined with the current", lateFromOther,
         ResponseStatus::Mismatch},
        {"late reply of the same slave joined with the current", lateFromSame,
         ResponseStatus::CrcMismatch},
        {"one byte equal to the address", Bytes({1}), ResponseStatus::Mismatch},
        {"one byte of another address", Bytes({7}), ResponseStatus::Mismatch},
        {"two bytes, address and function", Bytes({1, 3}), ResponseStatus::CrcMismatch},
    };
    const ByteFrame request = ReadRequest(1);
    for (const auto& c : cases) {
        FakePort port;
        port.Receive(c.received);
        ByteFrame response = Bytes({0xAA});
        EXPECT_EQ(ModbusMaster::ReadResponse(port, request, response), c.expected) << c.name;
        // Whatever the status, the reply holds every received byte, and the earlier 0xAA is gone.
        EXPECT_EQ(response, c.received) << c.name;
        // Exactly as many reads as bytes queued: ReadResponse never reads past the reported
        // length.
        EXPECT_EQ(port.reads, static_cast<int>(c.received.size())) << c.name;
    }
}

TEST(ReadResponse, EmptyQueueReadsNothing) {
    FakePort port;
    ByteFrame response = Bytes({1, 2, 3});
    EXPECT_EQ(ModbusMaster::ReadResponse(port, ReadRequest(1), response),
              ResponseStatus::NothingReceived);
    EXPECT_EQ(port.reads, 0);
    // With an empty queue, the reply is cleared and no read is made.
    EXPECT_TRUE(response.empty());
}

TEST(ReadResponse, PortFailurePassesThrough) {
    FakePort port;
    port.failWith = EIO;
    ByteFrame response;
    try {
        ModbusMaster::ReadResponse(port, ReadRequest(1), response);
        FAIL() << "no exception";
    } catch (const SerialError& e) {
        // The error code thrown by the length query reaches the caller unchanged.
        EXPECT_EQ(e.m_errorCode, static_cast<std::uint32_t>(EIO));
    }
}

// Found by fuzzing: a driver that reported 2^32 - 1 waiting bytes made the reply reserve 4 GB.
TEST(ReadResponse, QueueClaimingMoreThanItHoldsFailsWithoutHoldingTheClaim) {
    FakePort port;
    port.Receive(RegisterReply(1));
    port.claimed = 0xFFFFFFFF;
    ByteFrame response;
    try {
        ModbusMaster::ReadResponse(port, ReadRequest(1), response);
        FAIL() << "no exception";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.m_errorCode, static_cast<std::uint32_t>(EIO));
    }
    // The 13 reply bytes are read, and the 14th read finds the queue empty and throws EIO.
    EXPECT_EQ(port.reads, 14);
    EXPECT_EQ(response, RegisterReply(1));
    // The reply's storage stays small, so the claimed length of 2^32 - 1 was not reserved up
    // front.
    EXPECT_LE(response.capacity(), 256U);
}

} // namespace
} // namespace koravin
