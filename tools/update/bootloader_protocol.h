#pragma once

#include "link/byte_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace koravin::update {

// The bootloader protocol between the update tool and a device of the family waiting in its
// update mode, on the device's own serial line. The tool asks, the bootloader answers; the
// bootloader has no address, so only one device may be on the bus.
//
// A frame is: 0x7E, the command, the payload's length (0..kMaxPayload), the payload, and the
// CRC-16/MODBUS of everything before it, low byte first. An answer repeats the command with
// kAnswerBit set; a refusal is command kRefusal with the refused command and a Refusal code.
//
//   Hello                       -> the firmware version now in the device (text)
//   Begin  size, CRC-32, version -> (empty)           size and CRC-32 of the image, 4 bytes LE each
//   Data   offset, bytes        -> the next offset    offset 4 bytes LE, at most kBlockSize bytes
//   End                         -> (empty)            the image is checked; the device restarts
//                                                     with the new firmware after the answer
//   Abort                       -> (empty)            the transfer is dropped; the device waits on
namespace Command {
constexpr std::uint8_t Hello = 0x51;
constexpr std::uint8_t Begin = 0x52;
constexpr std::uint8_t Data = 0x53;
constexpr std::uint8_t End = 0x54;
constexpr std::uint8_t Abort = 0x55;
} // namespace Command

constexpr std::uint8_t kStartOfFrame = 0x7E;
constexpr std::uint8_t kAnswerBit = 0x80;
constexpr std::uint8_t kRefusal = 0x7F;
constexpr std::size_t kMaxPayload = 200;
constexpr std::size_t kBlockSize = 128;

namespace Refusal {
constexpr std::uint8_t NotBegun = 1;     // Data or End without Begin
constexpr std::uint8_t WrongOffset = 2;  // a block that does not follow the last one
constexpr std::uint8_t TooLarge = 3;     // the image does not fit the device
constexpr std::uint8_t VerifyFailed = 4; // End: the image's size or CRC-32 is not as announced
constexpr std::uint8_t WriteFailed = 5;  // the device could not write its flash
constexpr std::uint8_t Malformed = 6;    // a payload that does not fit its command
} // namespace Refusal

// What a refusal code means, for a log.
const char* DescribeRefusal(std::uint8_t code);

struct BootFrame {
    std::uint8_t command = 0;
    ByteFrame payload;

    friend bool operator==(const BootFrame&, const BootFrame&) = default;
};

// The frame on the wire (the payload is cut at kMaxPayload).
ByteFrame EncodeFrame(const BootFrame& frame);
// A whole frame, exactly; none when anything does not fit.
std::optional<BootFrame> DecodeFrame(const ByteFrame& bytes);

// Frames from a byte stream: bytes before a start byte are skipped, a start byte whose frame
// fails its CRC is dropped, and a whole frame is found even behind a start byte in noise whose
// announced frame has not come (yet).
class FrameReader {
public:
    void Feed(std::uint8_t byte) { buffer_.push_back(byte); }
    std::optional<BootFrame> Next();
    void Clear() { buffer_.clear(); }

private:
    ByteFrame buffer_;
};

void AppendLittleEndian(ByteFrame& bytes, std::uint32_t value);
// Four bytes from `at` on; none past the end.
std::optional<std::uint32_t> ReadLittleEndian(const ByteFrame& bytes, std::size_t at);

// Begin's payload.
struct Announcement {
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::string version;
};
ByteFrame EncodeAnnouncement(const Announcement& announcement);
std::optional<Announcement> DecodeAnnouncement(const ByteFrame& payload);

} // namespace koravin::update
