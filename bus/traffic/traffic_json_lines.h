#pragma once

#include "traffic_entry.h"

#include <string>

namespace koravin {

// Traffic as JSON Lines: one object per transaction and line, with
//   sequence, time (ISO 8601, local, microseconds), wall_us (microseconds since 1970, UTC),
//   written_us, read_us (the steady clock's microseconds), round_trip_us, gap_us (since the
//   transaction before; null for the first known), port ("COM3"), baud_rate, parity,
//   stop_bits, wait_ms, purged, request_sent, port_error (errno, 0 for none), status (the
//   link's reply class: 1, -1, -2, -3), outcome (OutcomeKey), exception_code (null unless an
//   exception), slave, function (null when the request has none), first and count (functions 3
//   and 16), summary, request and reply (hex digits without blanks).
void AppendJsonLine(std::string& out, const TrafficEntry& entry);

} // namespace koravin
