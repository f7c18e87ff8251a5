// The bootloader protocol's frames: their bytes, and finding them in a stream with noise.

#include "tools/update/bootloader_protocol.h"

#include <gtest/gtest.h>

namespace koravin::update {
namespace {

TEST(BootloaderProtocolTest, FrameBytesAndTheirCrc) {
    // CRC-16/MODBUS of 7E 51 00 is 0x482C (worked out bit by bit), low byte first.
    EXPECT_EQ(EncodeFrame({Command::Hello, {}}), (ByteFrame{0x7E, 0x51, 0x00, 0x2C, 0x48}));
    // The payload ends in 0x7E, the start byte, so the round trip shows that a start byte inside a
    // payload survives encoding and decoding.
    const BootFrame data{Command::Data, {0x80, 0, 0, 0, 0xAA, 0x7E}};
    const ByteFrame bytes = EncodeFrame(data);
    // Three leading bytes, the six payload bytes as they are and two CRC bytes make 11, so the
    // 0x7E in the payload goes out unchanged.
    ASSERT_EQ(bytes.size(), 3U + 6 + 2);
    EXPECT_EQ(DecodeFrame(bytes), data);

    ByteFrame damaged = bytes;
    // Byte 5 lies in the payload, bytes 3 to 8. Flipping one bit there keeps the length right but
    // breaks the CRC.
    damaged[5] ^= 0x01;
    EXPECT_FALSE(DecodeFrame(damaged));
    // One byte short and one byte too many are both refused, so decoding wants exactly one whole
    // frame.
    EXPECT_FALSE(DecodeFrame(ByteFrame(bytes.begin(), bytes.end() - 1)));
    ByteFrame tooLong = bytes;
    tooLong.push_back(0);
    EXPECT_FALSE(DecodeFrame(tooLong));
}

TEST(BootloaderProtocolTest, ReaderSkipsNoiseAndFalseStartsAndWaitsForWholeFrames) {
    const ByteFrame first = EncodeFrame({Command::Begin | kAnswerBit, {}});
    const ByteFrame second = EncodeFrame({Command::Data | kAnswerBit, {0x80, 0, 0, 0}});
    ByteFrame stream = {0x00, 0x7E, 0x13}; // noise and a start byte whose frame never comes
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.end());

    FrameReader reader;
    std::vector<BootFrame> frames;
    // Bytes go in one at a time and Next is drained after each, so a frame can only come out once
    // its last byte has arrived.
    for (const std::uint8_t byte : stream) {
        reader.Feed(byte);
        while (auto frame = reader.Next())
            frames.push_back(*frame);
    }
    // Exactly two frames come out. The noise byte and the false start yield nothing, and they do
    // not swallow the real frames that follow.
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].command, Command::Begin | kAnswerBit);
    EXPECT_EQ(frames[1].payload, (ByteFrame{0x80, 0, 0, 0}));
    EXPECT_FALSE(reader.Next());
}

TEST(BootloaderProtocolTest, AnnouncementRoundTripAndShortPayloads) {
    // A size of 24576 bytes, a CRC-32 and a version string, and the round trip must keep all three
    // unchanged.
    const Announcement announced{24576, 0xCAFEF00D, "2.15"};
    const auto decoded = DecodeAnnouncement(EncodeAnnouncement(announced));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size, announced.size);
    EXPECT_EQ(decoded->crc, announced.crc);
    EXPECT_EQ(decoded->version, announced.version);
    // Seven bytes are refused as an announcement. Reading four little-endian bytes at offset 1 of
    // a four-byte buffer needs bytes 1 to 4, one past the end, so it yields nothing.
    EXPECT_FALSE(DecodeAnnouncement({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(ReadLittleEndian({1, 2, 3, 4}, 1));
}

} // namespace
} // namespace koravin::update
