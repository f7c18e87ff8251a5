#pragma once

// Frames for the simulated bus's tests, written out byte by byte; the CRC is appended.

#include "link/byte_frame.h"
#include "link/modbus_master.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace koravin::sim::test {

inline ByteFrame WithCrc(ByteFrame frame) {
    ModbusMaster::AppendCrc(frame);
    return frame;
}

inline ByteFrame Frame(std::initializer_list<int> bytes) {
    ByteFrame frame;
    for (int b : bytes)
        frame.push_back(static_cast<std::uint8_t>(b));
    return WithCrc(frame);
}

// A function 43/14 reply with everything in one frame: conformity 0x83, nothing more follows.
inline ByteFrame IdentificationReply(int slave, int code,
                                     const std::vector<std::pair<int, std::string>>& objects) {
    ByteFrame frame = {static_cast<std::uint8_t>(slave),
                       0x2B,
                       0x0E,
                       static_cast<std::uint8_t>(code),
                       0x83,
                       0x00,
                       0x00,
                       static_cast<std::uint8_t>(objects.size())};
    for (const auto& [id, text] : objects) {
        frame.push_back(static_cast<std::uint8_t>(id));
        frame.push_back(static_cast<std::uint8_t>(text.size()));
        frame.insert(frame.end(), text.begin(), text.end());
    }
    return WithCrc(frame);
}

} // namespace koravin::sim::test
