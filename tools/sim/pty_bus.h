#pragma once

#include "bus.h"
#include "request_framer.h"

#include <functional>
#include <optional>
#include <string>

namespace koravin::sim {

// A bus on a pseudo-terminal: the program that opens the slave side is the master of the bus.
// Requests are read from the pty master, framed, heard with the line settings that program has
// set, and the replies are written back byte by byte at the times they arrive on the wire.
class PtyBus {
public:
    // What went over the line, for a log: '<' a request, '>' a reply, with its time on the wire.
    using FrameLog = std::function<void(int comNumber, char direction, const ByteFrame&, SimTime)>;

    // Opens a pty pair with the slave raw at 9600 baud. Raises std::system_error.
    PtyBus(int comNumber, Bus::Clock clock);
    ~PtyBus();
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    int ComNumber() const { return comNumber_; }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return masterFd_; }
    Bus& GetBus() { return bus_; }
    void SetFrameLog(FrameLog log) { log_ = std::move(log); }

    // The master has bytes: reads them all and answers the requests they complete.
    void ReadRequests(SimTime now);
    // Ends requests by silence and writes the reply bytes that have arrived by now.
    void Serve(SimTime now);
    // When Serve has something to do next; none while the line is idle.
    std::optional<SimTime> NextDeadline() const;
    // No program has the slave open: what was on its way is lost.
    void HangUp();

private:
    void Answer(const FramedRequest& request, const LineSettings& line);
    std::uint32_t CurrentBaudRate() const;

    int comNumber_;
    Bus bus_;
    int masterFd_ = -1;
    std::string slavePath_;
    RequestFramer framer_;
    ReceiveLine line_;
    FrameLog log_;
};

} // namespace koravin::sim
