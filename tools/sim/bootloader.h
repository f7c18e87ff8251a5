#pragma once

#include "link/byte_frame.h"
#include "tools/update/bootloader_protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace koravin::sim {

// The bootloader of a device in its update mode: it takes a firmware image from the update tool
// block by block and checks it against what the tool announced before it is installed.
class Bootloader {
public:
    struct Outcome {
        std::optional<ByteFrame> answer;      // the frame to send back; none for noise
        std::optional<std::string> installed; // the new firmware's version after a good End
    };

    // failWrites: the flash "fails" in the middle of every image, so no transfer succeeds.
    explicit Bootloader(bool failWrites = false) : failWrites_(failWrites) {}

    // A whole frame as heard on the line; `version` is the firmware the device runs now.
    Outcome Receive(const ByteFrame& bytes, std::string_view version);
    // Forgets a transfer in progress (the device left its update mode).
    void Reset();
    void SetFailWrites(bool fail) { failWrites_ = fail; }

private:
    static ByteFrame Answer(std::uint8_t command, const ByteFrame& payload = {});
    static ByteFrame Refuse(std::uint8_t command, std::uint8_t reason);

    bool failWrites_;
    std::optional<update::Announcement> announced_;
    std::uint32_t received_ = 0;
    std::uint32_t crc_ = 0;
};

} // namespace koravin::sim
