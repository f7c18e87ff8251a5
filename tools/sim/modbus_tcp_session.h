#pragma once

#include "master_line.h"

#include "link/mbap.h"

#include <deque>
#include <optional>

namespace koravin::sim {

// The server's side of one Modbus TCP connection, as a gateway to an RTU line fixed at its
// settings: each request goes on the line as an RTU frame to the address of its unit identifier,
// one at a time in the order they came, and the device's reply goes back with the request's
// transaction identifier. A device that has not begun to answer kReplyTimeout after the request
// left the wire gets exception 0x0B (the target device failed to respond) in its place, as does
// a reply that came garbled; a unit that no RTU address can be (248 to 255) gets 0x0A (no path).
// Broadcasts (unit 0) go on the line and are not answered.
class ModbusTcpSession {
public:
    static constexpr auto kReplyTimeout = std::chrono::milliseconds(30);
    // Requests waiting for the line; more are dropped, as a gateway's queue overflows.
    static constexpr std::size_t kLongestQueue = 16;

    ModbusTcpSession(MasterLine& master, const LineSettings& line) : master_(master), line_(line) {}

    // The client's bytes, come at `now`. Returns what goes back at once.
    ByteFrame Feed(const std::uint8_t* bytes, std::size_t size, SimTime now);
    // The line's bytes that arrived by `now`; returns the replies that are whole by then.
    ByteFrame Arrived(const ByteFrame& bytes, SimTime now);
    // When Arrived has something to do without new bytes: a reply's end, a time-out.
    std::optional<SimTime> NextDeadline() const;
    // The client sent a header no Modbus TCP client sends: the connection is to be closed.
    bool Broken() const { return broken_; }

private:
    void StartNext(SimTime now);
    ByteFrame Exception(const mbap::Adu& request, std::uint8_t code) const;

    MasterLine& master_;
    LineSettings line_;
    ByteFrame stream_; // the client's bytes not yet framed
    std::deque<mbap::Adu> queue_;
    std::optional<mbap::Adu> current_; // on the line, its reply awaited
    SimTime requestEnd_{0};            // when the current request has left the wire
    ByteFrame reply_;                  // the current reply as far as it has come
    SimTime lastReplyByte_{0};
    bool broken_ = false;
};

} // namespace koravin::sim
