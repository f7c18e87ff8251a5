#pragma once

namespace koravin::cli {

// How koravin-cli ends: what a script or a test bench can tell apart.
namespace ExitStatus {
constexpr int Success = 0;
constexpr int Other = 1;
constexpr int BadCommandLine = 2;
constexpr int PortFailed = 3;     // the port cannot be opened (busy, missing, no permission)
constexpr int NoAnswer = 4;       // the device stayed silent
constexpr int BadReply = 5;       // an exception reply, a damaged or a mismatching frame
constexpr int UpdateFailed = 6;   // the tool did not start, or its log does not say success
constexpr int HungUp = 129;       // SIGHUP: 128 + its number (the terminal went away)
constexpr int Interrupted = 130;  // SIGINT
constexpr int Terminated = 143;   // SIGTERM
constexpr int OutputClosed = 141; // stdout went away (a pipe to head): as SIGPIPE would end it
} // namespace ExitStatus

} // namespace koravin::cli
