/*
 * Writes one transaction as a CSV line whose 21 fields follow the header's columns in order,
 * quoting a field only when it needs it. Numbers that are absent, such as the -1 of a summary
 * field or a missing gap, become empty fields. The written and read times are steady-clock
 * microseconds, which count from the clock's own epoch, not from wall time.
 */
#include "traffic_csv.h"

#include "traffic_text.h"

#include <chrono>

namespace koravin {

namespace {

std::string Quoted(const std::string& field) {
    // A field is quoted only if it holds a comma, a quote, CR or LF.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        // Each inner quote is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string NumberOrEmpty(int value) {
    // Uses FrameSummary's -1 for an absent field.
    return value < 0 ? std::string() : std::to_string(value);
}

long long Micros(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

} // namespace

std::string CsvHeader() {
    return "sequence,time,gap_ms,port,baud_rate,parity,stop_bits,wait_ms,purged,slave,function,"
           "summary,outcome,exception_code,round_trip_ms,request,reply,request_sent,port_error,"
           "written_us,read_us\n";
}

void AppendCsvLine(std::string& out, const TrafficEntry& entry) {
    const TransactionRecord& record = entry.record;
    const auto gap = GapOf(entry);
    // This order must match CsvHeader's columns one for one.
    const std::string fields[] = {
        std::to_string(entry.sequence),
        IsoTimeText(record.wallTime),
        gap ? MillisecondsText(*gap) : std::string(),
        PortText(record.portNumber),
        std::to_string(record.baudRate),
        std::string(ParityText(record.parity)),
        std::string(StopBitsText(record.stopBits)),
        std::to_string(record.wait.count()),
        record.purged ? "1" : "0",
        NumberOrEmpty(entry.summary.slave),
        NumberOrEmpty(entry.summary.function),
        SummaryText(entry),
        std::string(OutcomeKey(entry.summary.outcome)),
        NumberOrEmpty(entry.summary.exceptionCode),
        MillisecondsText(RoundTripOf(record)),
        HexText(record.request),
        HexText(record.reply),
        record.requestSent ? "1" : "0",
        std::to_string(record.portError),
        std::to_string(Micros(record.written)),
        std::to_string(Micros(record.read)),
    };
    // Commas go only between fields, never after the last one.
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            out += ',';
        out += Quoted(field);
        first = false;
    }
    // A line ends with LF alone, like the header.
    out += '\n';
}

} // namespace koravin
