/*
 * Picks a capture format from a path's suffix, produces each format's header and per-transaction
 * text, and implements TrafficFileWriter. The writer gathers an export's entries in a memory
 * buffer and hands it to CaptureFile in chunks. Its first failure stays in m_error: from then on
 * Write and Flush do nothing, and Finish returns that error and removes a plain file.
 */
#include "traffic_capture.h"

#include "traffic_csv.h"
#include "traffic_json_lines.h"
#include "traffic_pcap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace koravin {

namespace {

// The export's buffer is written out when it holds this much.
constexpr std::size_t kExportChunk = 1 << 16;
// An export into a pipe gives up when its reader takes nothing for this long.
constexpr std::chrono::seconds kExportStallLimit{2};

// Compares the tail of text character by character after tolower, so "trace.CSV" matches ".csv"; a
// text shorter than the suffix never matches.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

std::optional<CaptureFormat> CaptureFormatOf(std::string_view path) {
    if (EndsWithIgnoringCase(path, ".csv"))
        return CaptureFormat::Csv;
    if (EndsWithIgnoringCase(path, ".jsonl") || EndsWithIgnoringCase(path, ".ndjson"))
        return CaptureFormat::JsonLines;
    if (EndsWithIgnoringCase(path, ".pcap"))
        return CaptureFormat::Pcap;
    return std::nullopt;
}

std::string CaptureHeader(CaptureFormat format) {
    switch (format) {
    case CaptureFormat::Csv:
        return CsvHeader();
    case CaptureFormat::JsonLines:
        return {};
    case CaptureFormat::Pcap:
        return PcapFileHeader();
    }
    // Reached only by a value outside the enum's three cases.
    return {};
}

void AppendCapture(std::string& out, CaptureFormat format, const TrafficEntry& entry) {
    switch (format) {
    case CaptureFormat::Csv:
        AppendCsvLine(out, entry);
        break;
    case CaptureFormat::JsonLines:
        AppendJsonLine(out, entry);
        break;
    case CaptureFormat::Pcap:
        AppendPcapPackets(out, entry.record);
        break;
    }
}

int TrafficFileWriter::Create(const std::string& path, CaptureFormat format) {
    m_path = path;
    // The path is kept so that Finish can remove the file.
    m_format = format;
    m_error = m_file.Create(path);
    if (m_error == 0)
        m_buffer = CaptureHeader(format);
    return m_error;
}

void TrafficFileWriter::Write(const TrafficEntry& entry) {
    // After a failure, entries are dropped.
    if (m_error != 0)
        return;
    AppendCapture(m_buffer, m_format, entry);
    // The buffer can pass 64 KiB by up to one entry before it is written.
    if (m_buffer.size() >= kExportChunk)
        Flush();
}

int TrafficFileWriter::Flush() {
    if (m_error == 0)
        m_error = m_file.Append(m_buffer, kExportStallLimit);
    // Cleared even when the write failed or was skipped, so a failed export holds no data in
    // memory.
    m_buffer.clear();
    return m_error;
}

int TrafficFileWriter::Finish() {
    // When Create failed, the stored error is returned and the path is not touched.
    if (!m_file.IsOpen())
        return m_error;
    Flush();
    // A file whose name is gone would lose the export once closed, so this counts as a failure.
    if (m_error == 0 && m_file.Removed())
        m_error = ENOENT;
    const bool plain = m_file.IsPlainFile();
    const int closed = m_file.Close();
    if (m_error == 0)
        m_error = closed;
    // Only a plain file is removed; a pipe or device path is left in place.
    if (m_error != 0 && plain)
        ::unlink(m_path.c_str());
    return m_error;
}

} // namespace koravin
