#pragma once

#include "traffic_entry.h"

#include <string>

namespace koravin {

// Traffic as CSV (UTF-8, comma-separated, fields quoted where they hold a comma, a quote or a
// line break, lines ending in a line feed): a header line, then one line per transaction with
//   sequence, time (ISO 8601, local, microseconds), gap_ms (since the transaction before),
//   port, baud_rate, parity, stop_bits, wait_ms, purged, slave, function, summary, outcome
//   (OutcomeKey), exception_code, round_trip_ms, request, reply (hex, a blank between bytes),
//   request_sent, port_error (errno), written_us, read_us (the steady clock's microseconds).
std::string CsvHeader();
void AppendCsvLine(std::string& out, const TrafficEntry& entry);

} // namespace koravin
