/*
 * Simulates a device's bootloader: each decoded frame from the update tool gets either an answer
 * that echoes its command with the answer bit set, or a refusal frame that carries the command and
 * a reason. A transfer runs as Begin, then Data blocks at consecutive offsets, then End. Between
 * calls its state lives in announced_, received_ and crc_, and Reset clears all three.
 * Outcome.installed is filled only when End finds that the received byte count and running CRC-32
 * both match the announcement.
 */
#include "bootloader.h"

#include "tools/update/firmware_file.h"

namespace koravin::sim {

using namespace koravin::update;

ByteFrame Bootloader::Answer(std::uint8_t command, const ByteFrame& payload) {
    return EncodeFrame({static_cast<std::uint8_t>(command | kAnswerBit), payload});
}

ByteFrame Bootloader::Refuse(std::uint8_t command, std::uint8_t reason) {
    return EncodeFrame({kRefusal, {command, reason}});
}

void Bootloader::Reset() {
    announced_.reset();
    received_ = 0;
    crc_ = 0;
}

Bootloader::Outcome Bootloader::Receive(const ByteFrame& bytes, std::string_view version) {
    const auto frame = DecodeFrame(bytes);
    // Bytes that do not decode get no answer at all, just like noise.
    if (!frame)
        return {};
    const ByteFrame& payload = frame->payload;
    switch (frame->command) {
    case Command::Hello:
        return {Answer(Command::Hello, ByteFrame(version.begin(), version.end())), {}};
    case Command::Begin: {
        // A new Begin drops any transfer in progress, even if its own announcement is then
        // refused.
        Reset();
        const auto announcement = DecodeAnnouncement(payload);
        if (!announcement || announcement->version.empty() ||
            announcement->version.size() > kMaxVersionLength)
            return {Refuse(Command::Begin, Refusal::Malformed), {}};
        if (announcement->size == 0 || announcement->size > kMaxImageSize)
            return {Refuse(Command::Begin, Refusal::TooLarge), {}};
        announced_ = announcement;
        return {Answer(Command::Begin), {}};
    }
    case Command::Data: {
        if (!announced_)
            return {Refuse(Command::Data, Refusal::NotBegun), {}};
        // The payload is a four-byte little-endian offset followed by the block. The length is
        // what follows the offset, and it is 0 when the payload is shorter than four bytes.
        const auto offset = ReadLittleEndian(payload, 0);
        const std::size_t length = payload.size() - std::min<std::size_t>(payload.size(), 4);
        if (!offset || length == 0 || length > kBlockSize)
            return {Refuse(Command::Data, Refusal::Malformed), {}};
        // Blocks must arrive in order, with no gaps or repeats. Subtracting avoids overflow: with
        // size 24576 and 24000 received, only 576 bytes remain, so a 600-byte block is refused.
        if (*offset != received_ || announced_->size - received_ < length)
            return {Refuse(Command::Data, Refusal::WrongOffset), {}};
        // The simulated flash fails once a block would pass half the announced size. The transfer
        // is dropped, so the tool must begin again.
        if (failWrites_ && received_ + length > announced_->size / 2) {
            Reset();
            return {Refuse(Command::Data, Refusal::WriteFailed), {}};
        }
        const std::string_view block(reinterpret_cast<const char*>(payload.data()) + 4, length);
        crc_ = Crc32(block, crc_);
        // The answer carries the new total, which is the offset the next block must use.
        received_ += static_cast<std::uint32_t>(length);
        ByteFrame next;
        AppendLittleEndian(next, received_);
        return {Answer(Command::Data, next), {}};
    }
    case Command::End: {
        if (!announced_)
            return {Refuse(Command::End, Refusal::NotBegun), {}};
        const bool whole = received_ == announced_->size && crc_ == announced_->crc;
        // The version is copied before Reset clears announced_, which would otherwise lose it.
        const std::string installed = announced_->version;
        Reset();
        if (!whole)
            return {Refuse(Command::End, Refusal::VerifyFailed), {}};
        return {Answer(Command::End), installed};
    }
    case Command::Abort:
        Reset();
        return {Answer(Command::Abort), {}};
    default:
        return {Refuse(frame->command, Refusal::Malformed), {}};
    }
}

} // namespace koravin::sim
