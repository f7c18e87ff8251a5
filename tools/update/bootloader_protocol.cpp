/*
 * Builds and checks the bootloader's frames, pulls them out of a byte stream, and packs the Begin
 * payload. FrameReader keeps the bytes fed to it. On each Next it returns the first whole frame
 * that passes DecodeFrame and drops everything before that frame. The little-endian helpers carry
 * the Announcement's size and CRC-32.
 */
#include "bootloader_protocol.h"

#include "link/modbus_master.h"

#include <algorithm>

namespace koravin::update {

namespace {
constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kCrcSize = 2;
} // namespace

const char* DescribeRefusal(std::uint8_t code) {
    switch (code) {
    case Refusal::NotBegun:
        return "no transfer begun";
    case Refusal::WrongOffset:
        return "block out of order";
    case Refusal::TooLarge:
        return "image too large for the device";
    case Refusal::VerifyFailed:
        return "verification of the image failed";
    case Refusal::WriteFailed:
        return "flash write failed";
    case Refusal::Malformed:
        return "malformed request";
    default:
        return "unknown refusal";
    }
}

ByteFrame EncodeFrame(const BootFrame& frame) {
    // The cut keeps the length within one byte: a 300-byte payload goes out as its first 200
    // bytes.
    const std::size_t length = std::min(frame.payload.size(), kMaxPayload);
    ByteFrame bytes;
    bytes.reserve(kHeaderSize + length + kCrcSize);
    bytes.push_back(kStartOfFrame);
    bytes.push_back(frame.command);
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.begin() + length);
    ModbusMaster::AppendCrc(bytes);
    return bytes;
}

std::optional<BootFrame> DecodeFrame(const ByteFrame& bytes) {
    // The size must match the length byte exactly, so a frame with trailing bytes is refused as
    // well as a short one; the length is checked against kMaxPayload before it is used.
    if (bytes.size() < kHeaderSize + kCrcSize || bytes[0] != kStartOfFrame ||
        bytes[2] > kMaxPayload || bytes.size() != kHeaderSize + bytes[2] + kCrcSize ||
        !ModbusMaster::EndsWithCrc(bytes))
        return std::nullopt;
    return BootFrame{bytes[1], ByteFrame(bytes.begin() + kHeaderSize, bytes.end() - kCrcSize)};
}

std::optional<BootFrame> FrameReader::Next() {
    // A start byte in noise may announce a frame that never comes: a whole frame at a later
    // start byte wins over it.
    std::optional<std::size_t> firstPending;
    for (std::size_t at = 0; at < buffer_.size(); ++at) {
        if (buffer_[at] != kStartOfFrame)
            continue;
        const std::size_t left = buffer_.size() - at;
        // A length byte above kMaxPayload marks no frame, so that start byte is skipped and not
        // kept as pending.
        if (left < kHeaderSize || buffer_[at + 2] > kMaxPayload) {
            if (left < kHeaderSize && !firstPending)
                firstPending = at;
            continue;
        }
        // For example, a start byte with a length of 5 needs 3 + 5 + 2 = 10 bytes from it. With
        // fewer, it becomes the first candidate that may still complete.
        const std::size_t size = kHeaderSize + buffer_[at + 2] + kCrcSize;
        if (left < size) {
            if (!firstPending)
                firstPending = at;
            continue;
        }
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(at);
        // A start byte whose CRC fails is passed over. On success, everything before the frame
        // goes too, pending start bytes included.
        if (auto frame = DecodeFrame(ByteFrame(begin, begin + static_cast<std::ptrdiff_t>(size)))) {
            buffer_.erase(buffer_.begin(), begin + static_cast<std::ptrdiff_t>(size));
            return frame;
        }
    }
    // Only what may still become a frame is kept.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(
                                                         firstPending.value_or(buffer_.size())));
    return std::nullopt;
}

void AppendLittleEndian(ByteFrame& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<std::uint32_t> ReadLittleEndian(const ByteFrame& bytes, std::size_t at) {
    // Checking `at` first keeps size - at from wrapping around.
    if (at > bytes.size() || bytes.size() - at < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

ByteFrame EncodeAnnouncement(const Announcement& announcement) {
    ByteFrame payload;
    AppendLittleEndian(payload, announcement.size);
    AppendLittleEndian(payload, announcement.crc);
    payload.insert(payload.end(), announcement.version.begin(), announcement.version.end());
    return payload;
}

std::optional<Announcement> DecodeAnnouncement(const ByteFrame& payload) {
    const auto size = ReadLittleEndian(payload, 0);
    const auto crc = ReadLittleEndian(payload, 4);
    if (!size || !crc)
        return std::nullopt;
    // Everything after the first eight bytes is the version, which may be empty; a payload under
    // eight bytes gives none.
    return Announcement{*size, *crc, std::string(payload.begin() + 8, payload.end())};
}

} // namespace koravin::update
