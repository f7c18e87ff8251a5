/*
 * Turns one traffic entry into a single JSON object on its own line, appended to the caller's
 * string. Fields come from the stored record, the decoded summary and the shared text helpers.
 * Values a transaction may lack are written as null rather than left out, while first and count
 * appear only for the register functions.
 */
#include "traffic_json_lines.h"

#include "traffic_text.h"

#include "link/modbus_master.h"

#include <chrono>
#include <cstdio>

namespace koravin {

namespace {

// A JSON string; the texts here are ASCII but for a system message, whose bytes pass as they are
// unless they are control characters.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// The caller passes the value's own test as present, such as slave >= 0, so a negative value
// meaning none comes out as null.
std::string NumberOrNull(long long value, bool present) {
    return present ? std::to_string(value) : std::string("null");
}

// Takes any time point, so it serves both the steady and the system clock; the count is
// microseconds from that clock's epoch.
long long Micros(auto time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

} // namespace

void AppendJsonLine(std::string& out, const TrafficEntry& entry) {
    const TransactionRecord& record = entry.record;
    const FrameSummary& summary = entry.summary;
    const auto gap = GapOf(entry);
    // A negative count means the summary holds no register range, and first and count are then
    // left out.
    const bool registers =
        summary.count >= 0 && (summary.function == FunctionCode::ReadHoldingRegisters ||
                               summary.function == FunctionCode::WriteMultipleRegisters);
    out += "{\"sequence\":" + std::to_string(entry.sequence);
    out += ",\"time\":" + JsonString(IsoTimeText(record.wallTime));
    out += ",\"wall_us\":" + std::to_string(Micros(record.wallTime));
    out += ",\"written_us\":" + std::to_string(Micros(record.written));
    out += ",\"read_us\":" + std::to_string(Micros(record.read));
    out += ",\"round_trip_us\":" + std::to_string(RoundTripOf(record).count());
    // The 0 only fills the argument when there is no gap; present is false then, so null is
    // written.
    out += ",\"gap_us\":" + NumberOrNull(gap ? gap->count() : 0, gap.has_value());
    out += ",\"port\":" + JsonString(PortText(record.portNumber));
    out += ",\"baud_rate\":" + std::to_string(record.baudRate);
    out += ",\"parity\":" + JsonString(std::string(ParityText(record.parity)));
    out += ",\"stop_bits\":" + JsonString(std::string(StopBitsText(record.stopBits)));
    out += ",\"wait_ms\":" + std::to_string(record.wait.count());
    out += std::string(",\"purged\":") + (record.purged ? "true" : "false");
    out += std::string(",\"request_sent\":") + (record.requestSent ? "true" : "false");
    out += ",\"port_error\":" + std::to_string(record.portError);
    out += ",\"status\":" + std::to_string(static_cast<int>(record.status));
    out += ",\"outcome\":" + JsonString(std::string(OutcomeKey(summary.outcome)));
    out += ",\"exception_code\":" + NumberOrNull(summary.exceptionCode, summary.exceptionCode >= 0);
    out += ",\"slave\":" + NumberOrNull(summary.slave, summary.slave >= 0);
    out += ",\"function\":" + NumberOrNull(summary.function, summary.function >= 0);
    if (registers) {
        out += ",\"first\":" + std::to_string(summary.first);
        out += ",\"count\":" + std::to_string(summary.count);
    }
    out += ",\"summary\":" + JsonString(SummaryText(entry));
    // The empty separator runs the hex digits together with no blanks between bytes.
    out += ",\"request\":" + JsonString(HexText(record.request, ""));
    out += ",\"reply\":" + JsonString(HexText(record.reply, ""));
    out += "}\n";
}

} // namespace koravin
