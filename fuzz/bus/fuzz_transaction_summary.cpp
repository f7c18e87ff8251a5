// The traffic monitor's reading of a transaction: any request and any reply, of any length and
// content, decoded and written as the monitor, the files and the trace write it. The first byte
// says where the request ends and whether the port failed; the rest are the frames. Checked: no
// read past either frame (the sanitizers), the outcome agrees with the link's rules, and every
// text stays on one line.
#include "bus/traffic/traffic_capture.h"
#include "bus/traffic/traffic_text.h"

#include "link/modbus_master.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace koravin;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool OneLine(const std::string& text) {
    return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0] & 0x3F, size - 1);
    const bool portFailed = (data[0] & 0x40) != 0;
    TransactionRecord record;
    record.request.assign(data + 1, data + 1 + split);
    record.reply.assign(data + 1 + split, data + size);
    record.portError = portFailed ? EIO : 0;
    record.requestSent = (data[0] & 0x80) == 0;
    const TrafficEntry entry = MakeTrafficEntry(1, record);
    const FrameSummary& summary = entry.summary;
    const ByteFrame& request = record.request;
    const ByteFrame& reply = record.reply;

    switch (summary.outcome) {
    case TrafficOutcome::Valid:
        Check(request.size() >= 2 && reply.size() >= 4 && reply[0] == request[0] &&
              reply[1] == request[1] && ModbusMaster::EndsWithCrc(reply));
        break;
    case TrafficOutcome::Exception:
        Check(reply.size() >= 5 && reply[1] == (request[1] | 0x80) &&
              ModbusMaster::EndsWithCrc(reply) && summary.exceptionCode == reply[2]);
        break;
    case TrafficOutcome::NoAnswer:
        Check(reply.empty() && !portFailed);
        break;
    case TrafficOutcome::PortFailure:
        Check(portFailed);
        break;
    case TrafficOutcome::WrongSlaveOrFunction:
        Check(request.size() < 2 || reply[0] != request[0] || reply[1] != request[1]);
        break;
    case TrafficOutcome::CrcError:
        Check(!ModbusMaster::EndsWithCrc(reply));
        break;
    case TrafficOutcome::ShortFrame:
        Check(!reply.empty());
        break;
    case TrafficOutcome::DiscardedInput:
        Check(request.empty() && !reply.empty() && !portFailed);
        break;
    }
    // The link's own class never contradicts it: what the link rejects is never valid.
    if (summary.outcome == TrafficOutcome::Valid || summary.outcome == TrafficOutcome::Exception)
        Check(ModbusMaster::EndsWithCrc(reply));

    Check(OneLine(SummaryText(entry)));
    Check(OneLine(OutcomeText(entry)));
    Check(OneLine(TraceLine(entry)));
    std::string out;
    AppendCapture(out, CaptureFormat::JsonLines, entry);
    Check(!out.empty() && out.back() == '\n' && OneLine(out.substr(0, out.size() - 1)));
    out.clear();
    AppendCapture(out, CaptureFormat::Csv, entry);
    Check(!out.empty() && out.back() == '\n');
    out.clear();
    AppendCapture(out, CaptureFormat::Pcap, entry);
    return 0;
}
