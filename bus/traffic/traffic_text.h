#pragma once

#include "traffic_entry.h"

#include "link/byte_frame.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace koravin {

// The words a transaction is described with. Patterns take %1, %2 in place of their values. The
// English ones serve the files and the command line; the windows put their language's in.
struct TrafficWording {
    std::string read = "read registers %1 (%2)";   // range ("0-3"), count
    std::string write = "write registers %1 (%2)"; // range, count
    std::string identification = "identification code %1 from object %2";
    std::string otherFunction = "function %1";
    std::string wrongReply = "reply from slave %1, function %2";
    std::string discarded = "%1 bytes discarded before the request"; // their number
    std::string valid = "valid";
    std::string exception = "exception %1"; // the code in two hex digits; its name follows
    std::string crcError = "CRC error";
    std::string wrongSlaveOrFunction = "wrong slave or function";
    std::string noAnswer = "no answer";
    std::string shortFrame = "short frame";
    std::string portFailure = "port failure: %1"; // the system's message
    std::string discardedInput = "input discarded";
    // The standard names of the exception codes, by code; empty where the code has none.
    std::array<std::string, 12> exceptionNames = {"",
                                                  "illegal function",
                                                  "illegal data address",
                                                  "illegal data value",
                                                  "server device failure",
                                                  "acknowledge",
                                                  "server device busy",
                                                  "negative acknowledge",
                                                  "memory parity error",
                                                  "",
                                                  "gateway path unavailable",
                                                  "gateway target device failed to respond"};
};

const TrafficWording& EnglishWording();

// The pattern with %1, %2, ... replaced by the values, in one pass (a value that holds "%2" stays
// as it is).
std::string FillPattern(std::string_view pattern, const std::vector<std::string>& values);
std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> values);

// "01 03 00 00": two upper-case hex digits a byte, with the separator between them.
std::string HexText(const ByteFrame& bytes, std::string_view separator = " ");
// The bytes as text, each byte outside printable ASCII as '.'.
std::string AsciiText(const ByteFrame& bytes);

// Local time with microseconds and the offset from UTC: "2026-03-02T09:00:00.123456+01:00".
std::string IsoTimeText(std::chrono::system_clock::time_point time);
// Milliseconds with three decimals: "50.000".
std::string MillisecondsText(std::chrono::microseconds duration);
// "COM3".
std::string PortText(int portNumber);
// "even", "mark", "none", "odd", "space" by the parity code; "1", "1.5", "2" by the stop-bit
// code; "?" for another.
std::string_view ParityText(int parity);
std::string_view StopBitsText(int stopBits);
// "9600 8E1": baud rate, data bits, parity letter, stop bits.
std::string LineText(const TransactionRecord& record);

// A key for files and scripts: "valid", "exception", "crc_error", "wrong_slave_or_function",
// "no_answer", "short_frame", "port_failure", "discarded_input".
std::string_view OutcomeKey(TrafficOutcome outcome);

// What the request asked and what the reply brought, e.g. "read registers 0-3 (4): 1 3 0 9600"
// (the values of a valid reply, the values written, the objects of an identification, or who
// answered instead).
std::string SummaryText(const TrafficEntry& entry,
                        const TrafficWording& wording = EnglishWording());
// The outcome, e.g. "exception 02: illegal data address" or "port failure: Input/output error".
std::string OutcomeText(const TrafficEntry& entry,
                        const TrafficWording& wording = EnglishWording());

// The gap since the transaction before, when there was one known.
std::optional<std::chrono::microseconds> GapOf(const TrafficEntry& entry);
std::chrono::microseconds RoundTripOf(const TransactionRecord& record);

// How a trace line is made: the port's name as the technician gave it (empty: "COM<n>" by the
// record's number), whether the frames' bytes follow, and what the port adds to every fixed wait
// (a slow converter's, a network's latency), which the line shows beside the fixed wait.
struct TraceStyle {
    std::string_view port;
    bool bytes = true;
    std::chrono::milliseconds extraWait{0};
};

// One line for a terminal, without its line end, e.g.
//   #12 2026-03-02T08:00:00.250000+00:00 +250.000 ms COM3 9600 8E1 slave 1 function 3 | read
//   registers 0-3 (4): 1 3 0 9600 | valid | 50.000 ms, wait 50 ms | > 01 03 ... | < 01 03 ...
std::string TraceLine(const TrafficEntry& entry, const TraceStyle& style = {});

} // namespace koravin
