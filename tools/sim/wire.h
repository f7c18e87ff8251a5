#pragma once

#include "link/byte_frame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace koravin::sim {

// Time on a simulated bus, counted from the bus's start.
using SimTime = std::chrono::nanoseconds;

// One character on the wire: start bit, 8 data bits, parity or second stop bit, stop bit.
constexpr int kBitsPerCharacter = 11;

// The time one character takes at this baud rate (rounded up to whole nanoseconds).
SimTime CharacterTime(std::uint32_t baudRate);

// The silence that ends an RTU frame: 3.5 character times, and a fixed 1.75 ms above 19200 baud,
// as the serial line rules of Modbus say.
SimTime FrameSilence(std::uint32_t baudRate);

// Bytes that one sender puts on the wire back to back, the first starting at `start`.
struct Transmission {
    SimTime start{0};
    SimTime characterTime{0};
    ByteFrame bytes;

    SimTime End() const { return start + characterTime * static_cast<std::int64_t>(bytes.size()); }
};

// What the master's receiver gets from the wire: each byte becomes readable when its last bit has
// arrived. Transmissions that overlap in time garble each other, as two RS-485 drivers fighting
// over the line do: every byte that shares wire time with a byte of another sender is received as
// a corrupted byte in place of both.
class ReceiveLine {
public:
    void Add(const Transmission& transmission);
    // The number of bytes that have arrived by `now` and are not yet taken.
    std::size_t Arrived(SimTime now) const;
    // Takes the oldest byte that has arrived by `now`; none if nothing has.
    std::optional<std::uint8_t> Take(SimTime now);
    // Drops every byte that has arrived by `now`; bytes still on the wire stay.
    void DiscardArrived(SimTime now);
    void Clear() { bytes_.clear(); }
    // When the next byte (arrived or not) is complete on the wire; none if the line is idle.
    std::optional<SimTime> NextArrival() const;
    bool Empty() const { return bytes_.empty(); }

private:
    struct WireByte {
        SimTime begin; // first bit
        SimTime end;   // last bit: readable from here
        std::uint8_t value;
    };
    std::deque<WireByte> bytes_; // ordered by time, never overlapping
};

} // namespace koravin::sim
