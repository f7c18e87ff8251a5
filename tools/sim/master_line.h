#pragma once

#include "bus.h"
#include "request_framer.h"

#include <functional>
#include <optional>

namespace koravin::sim {

// One master's end of a bus, whatever carries its bytes (a pseudo-terminal, a network client):
// what the master sends is cut into requests, heard by the devices with the master's line
// settings, and their replies arrive back byte by byte at their times on the wire.
class MasterLine {
public:
    // What went over the line, for a log: '<' a request, '>' a reply, with its time on the wire.
    using FrameLog = std::function<void(int comNumber, char direction, const ByteFrame&, SimTime)>;

    MasterLine(Bus& bus, int comNumber, LineMatch match)
        : bus_(bus), comNumber_(comNumber), match_(match) {}

    void SetFrameLog(FrameLog log) { log_ = std::move(log); }

    // Bytes the master sent, seen at `now`, with the master's line settings.
    void Heard(const std::uint8_t* bytes, std::size_t size, SimTime now, const LineSettings& line);
    // Ends a request by silence, and takes the reply bytes that have arrived by now.
    ByteFrame Serve(SimTime now, const LineSettings& line);
    // When Serve has something to do next; none while the line is idle.
    std::optional<SimTime> NextDeadline(std::uint32_t baudRate) const;
    // Drops the reply bytes that have arrived and not been taken (a purge of the receive buffer).
    void DiscardArrived(SimTime now) { line_.DiscardArrived(now); }
    // The master went away: what was on its way is lost.
    void Clear();

private:
    void Answer(const FramedRequest& request, const LineSettings& line);

    Bus& bus_;
    int comNumber_;
    LineMatch match_;
    RequestFramer framer_;
    ReceiveLine line_;
    FrameLog log_;
};

} // namespace koravin::sim
