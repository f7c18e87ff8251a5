#pragma once

#include "capture_file.h"
#include "traffic_entry.h"

#include <optional>
#include <string>
#include <string_view>

namespace koravin {

// The files traffic is exported and recorded to (traffic_csv.h, traffic_json_lines.h,
// traffic_pcap.h say what each holds).
enum class CaptureFormat { Csv, JsonLines, Pcap };

// By the path's suffix, in any case: ".csv", ".jsonl" or ".ndjson", ".pcap"; none for another.
std::optional<CaptureFormat> CaptureFormatOf(std::string_view path);
// What a file of the format starts with: the CSV header line, the pcap file header; nothing for
// JSON Lines.
std::string CaptureHeader(CaptureFormat format);
// The transaction in the format: a CSV line, a JSON line, or its pcap packets.
void AppendCapture(std::string& out, CaptureFormat format, const TrafficEntry& entry);

// An export of transactions to a file in one go (the whole ring, or the rows a view shows). A
// pipe whose reader takes nothing for two seconds ends it (ETIMEDOUT).
class TrafficFileWriter {
public:
    // Creates the file (replacing one there) and writes its header. 0 or errno.
    int Create(const std::string& path, CaptureFormat format);
    void Write(const TrafficEntry& entry);
    // Writes the rest, waits until it is on the disk and closes. Returns 0 or the errno of the
    // first failure, and then removes the file: an export is whole or not there.
    int Finish();

private:
    int Flush();

    CaptureFile m_file;
    std::string m_path;
    CaptureFormat m_format = CaptureFormat::Csv;
    std::string m_buffer;
    int m_error = 0;
};

} // namespace koravin
