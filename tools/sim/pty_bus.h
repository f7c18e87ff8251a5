#pragma once

#include "master_line.h"

#include <optional>
#include <string>

namespace koravin::sim {

// A bus on a pseudo-terminal: the program that opens the slave side is the master of the bus.
// Requests are read from the pty master, framed, heard with the line settings that program has
// set, and the replies are written back byte by byte at the times they arrive on the wire. A pty
// keeps no parity-enable bit, so its devices take even and no parity alike
// (LineMatch::EvenSameAsNone).
class PtyBus {
public:
    using FrameLog = MasterLine::FrameLog;

    // Opens a pty pair with the slave raw at 9600 baud, for a bus that outlives it. Raises
    // std::system_error.
    PtyBus(int comNumber, Bus& bus);
    ~PtyBus();
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    int ComNumber() const { return comNumber_; }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return masterFd_; }
    void SetFrameLog(FrameLog log) { master_.SetFrameLog(std::move(log)); }

    // The master has bytes: reads them all and answers the requests they complete.
    void ReadRequests(SimTime now);
    // Ends requests by silence and writes the reply bytes that have arrived by now.
    void Serve(SimTime now);
    // When Serve has something to do next; none while the line is idle.
    std::optional<SimTime> NextDeadline() const;
    // No program has the slave open: what was on its way is lost.
    void HangUp();

private:
    LineSettings CurrentLine() const;

    int comNumber_;
    MasterLine master_;
    int masterFd_ = -1;
    std::string slavePath_;
};

} // namespace koravin::sim
