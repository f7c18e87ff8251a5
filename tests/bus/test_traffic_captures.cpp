// The files traffic is exported to: pcap read back by a reader of the test's own and by tshark
// (where it is installed), also when cut off in the middle of a packet; CSV and JSON Lines read
// back by independent parsers (Python's json for the latter).
#include "pcap_reader.h"

#include "bus/traffic/traffic_capture.h"
#include "bus/traffic/traffic_pcap.h"

#include "link/modbus_master.h"
#include "tests/sim/frames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace koravin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Wall-clock start of the first transaction; SetUp sets TZ to UTC, so the CSV time column shows it
// with +00:00.
const auto kWallStart = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 8h;

using sim::test::WithCrc;

// Wraps BuildRequest into a helper that returns the frame; a, b, c and data pass through
// unchanged.
ByteFrame Request(int slave, int function, int a, int b, int c = 0, const ByteFrame& data = {}) {
    ByteFrame request;
    ModbusMaster::BuildRequest(request, slave, function, a, b, c, data);
    return request;
}

// A transaction of every kind, 100 ms apart; the k-th reply is read 50 ms + k us after its
// request.
std::vector<TrafficEntry> EveryKind() {
    // A read reply of four registers; the damaged copy flips bits in the last CRC byte, so the
    // frame no longer ends with a valid CRC.
    const ByteFrame valid = WithCrc({1, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, 0x80});
    ByteFrame damaged = valid;
    damaged.back() ^= 0x55;
    // Nine transactions in the order of the CSV outcomes checked later: valid, CRC error,
    // exception, no answer, wrong slave (asked 9, answered by 4), short frame (byte count 154 but
    // six data bytes), port failure, identification, and a multiple-register write.
    const std::pair<ByteFrame, ByteFrame> frames[] = {
        {Request(1, 3, 0, 4), valid},
        {Request(1, 3, 0, 4), damaged},
        {Request(1, 3, 200, 1), WithCrc({1, 0x83, 2})},
        {Request(3, 3, 0, 4), {}},
        {Request(9, 3, 0, 4), WithCrc({4, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, 0x80})},
        {Request(1, 3, 0, 77), {1, 3, 154, 0, 1, 0, 3}},
        {Request(1, 3, 0, 4), {}}, // the port failed before the request went out
        {Request(7, 43, 1, 0),
         WithCrc({7, 43, 14, 1, 0x83, 0, 0, 1, 0, 7, 'K', 'O', 'R', 'A', 'V', 'I', 'N'})},
        {Request(7, 16, 0, 2, 0, {0x25, 0x80, 0, 2}), WithCrc({7, 16, 0, 0, 0, 2})},
    };
    std::vector<TrafficEntry> entries;
    std::optional<std::chrono::steady_clock::time_point> previous;
    int k = 0;
    for (const auto& [request, reply] : frames) {
        TransactionRecord record;
        record.portNumber = 3;
        record.baudRate = 9600;
        record.request = request;
        record.reply = reply;
        // The k-th request is written at 5 s + k x 100 ms on the steady clock, so the gaps are 100
        // ms and the k-th round trip is 50 ms + k us; k = 1 gives the CSV's 50.001.
        record.written = std::chrono::steady_clock::time_point(5s + k * 100ms);
        record.read = record.written + 50ms + std::chrono::microseconds(k);
        record.wallTime = kWallStart + k * 100ms;
        record.wait = 50ms;
        // The seventh transaction failed at the port: with requestSent false, PacketsOf adds no
        // request packet, and its empty reply adds none either.
        if (k == 6) {
            record.portError = EIO;
            record.requestSent = false;
        }
        // Sequences start at 1; previous is empty for the first entry, which shows as an empty
        // gap_ms in CSV and None for gap_us in JSON.
        entries.push_back(MakeTrafficEntry(static_cast<std::uint64_t>(k + 1), record, previous));
        previous = record.written;
        ++k;
    }
    return entries;
}

class TrafficCaptures : public ::testing::Test {
protected:
    void SetUp() override {
        // TZ is fixed to UTC before any time is formatted, so the exported time strings do not
        // depend on the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        m_folder = fs::temp_directory_path() /
                   ("koravin-captures-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Export(const std::string& name, const std::vector<TrafficEntry>& entries) {
        const std::string path = (m_folder / name).string();
        TrafficFileWriter writer;
        // CaptureFormatOf is dereferenced without a check, so Export needs a name with a known
        // suffix; Create and Finish give 0 on success, an errno otherwise.
        EXPECT_EQ(writer.Create(path, *CaptureFormatOf(path)), 0);
        for (const TrafficEntry& entry : entries)
            writer.Write(entry);
        EXPECT_EQ(writer.Finish(), 0);
        return path;
    }

    fs::path m_folder;
};

// The packets a transaction makes: the request if it went out, the reply if anything came.
struct Expected {
    std::int64_t micros;
    bool request;
    ByteFrame frame;
};
// A request packet is stamped at wallTime if it was sent, and a reply packet at wallTime plus the
// steady-clock round trip if any bytes came back; for k = 1 the reply sits 50.001 ms after its
// request.
std::vector<Expected> PacketsOf(const std::vector<TrafficEntry>& entries) {
    std::vector<Expected> packets;
    for (const TrafficEntry& entry : entries) {
        const TransactionRecord& r = entry.record;
        const auto micros = [](auto time) {
            return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch())
                .count();
        };
        if (r.requestSent)
            packets.push_back({micros(r.wallTime), true, r.request});
        if (!r.reply.empty())
            packets.push_back({micros(r.wallTime + (r.read - r.written)), false, r.reply});
    }
    return packets;
}

TEST_F(TrafficCaptures, PcapHoldsEachFrameInADatagramAtItsTime) {
    const auto entries = EveryKind();
    const test::PcapFile file = test::ReadPcap(test::ReadWholeFile(Export("all.pcap", entries)));
    ASSERT_TRUE(file.headerGood);
    EXPECT_FALSE(file.cutShort);
    const auto expected = PacketsOf(entries);
    ASSERT_EQ(file.packets.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const test::PcapPacket& packet = file.packets[k];
        EXPECT_TRUE(packet.checksumsGood);
        EXPECT_TRUE(packet.loopback);
        EXPECT_EQ(packet.micros, expected[k].micros);
        // Requests go from the tool port to the bus port and replies the other way, which is how a
        // reader tells their direction.
        EXPECT_EQ(packet.sourcePort, expected[k].request ? kPcapToolPort : kPcapBusPort);
        EXPECT_EQ(packet.destinationPort, expected[k].request ? kPcapBusPort : kPcapToolPort);
        EXPECT_EQ(packet.payload, expected[k].frame);
    }
}

bool HaveTshark() {
    // command -v succeeds only when tshark is on the PATH, so system returns 0 just then.
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// tshark's fields of every frame it reads, one line each; its exit status in status.
std::vector<std::string> Tshark(const std::string& path, int& status) {
    // Traffic on UDP port 50201 (a reply's source port in TsharkLine) is decoded as Modbus RTU
    // with CRC checking on; each frame prints epoch time, source port, unit id and CRC status,
    // separated by commas.
    const std::string command =
        "tshark -r '" + path +
        "' -d udp.port==50201,mbrtu -o mbrtu.crc_verification:TRUE -T fields -E separator=, "
        "-e frame.time_epoch -e udp.srcport -e mbrtu.unit_id -e mbrtu.crc16.status 2>/dev/null";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        // Strips the newline, and any carriage return, that fgets leaves on the line.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    // pclose returns the shell's wait status, so 0 means tshark ran and exited with status 0.
    status = ::pclose(pipe);
    return lines;
}

// Builds the line tshark should print: seconds, then microseconds padded to nanoseconds (1000001
// us gives 1.000001000), the source port 50200 for a request or 50201 for a reply, the first byte
// as unit id, and 1 only when the CRC checks.
std::string TsharkLine(const Expected& packet) {
    char time[32];
    std::snprintf(time, sizeof time, "%lld.%06lld000",
                  static_cast<long long>(packet.micros / 1000000),
                  static_cast<long long>(packet.micros % 1000000));
    return std::string(time) + "," + (packet.request ? "50200" : "50201") + "," +
           std::to_string(packet.frame[0]) + "," +
           (ModbusMaster::EndsWithCrc(packet.frame) ? "1" : "0");
}

TEST_F(TrafficCaptures, TsharkDecodesEveryFrameWithItsCrcVerdict) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    const auto entries = EveryKind();
    const auto expected = PacketsOf(entries);
    int status = -1;
    const auto lines = Tshark(Export("all.pcap", entries), status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(lines[k], TsharkLine(expected[k])) << "frame " << k + 1;
}

TEST_F(TrafficCaptures, ACaptureCutOffMidWriteIsReadableUpToItsLastWholeFrame) {
    const auto entries = EveryKind();
    const std::string whole = test::ReadWholeFile(Export("all.pcap", entries));
    const auto expected = PacketsOf(entries);
    // Where each packet ends in the file.
    std::vector<std::size_t> ends;
    // Walks the pcap records after the 24-byte file header: bytes 8 to 11 of each 16-byte record
    // header hold the captured length, little-endian, so the next record starts 16 plus that
    // length further on.
    for (std::size_t at = 24; at < whole.size();) {
        at += 16 + test::Little(whole, at + 8, 4);
        ends.push_back(at);
    }
    ASSERT_EQ(ends.size(), expected.size());
    // Every prefix, from the bare header to the whole file, must yield exactly the packets that
    // end at or before the cut, with their payloads unchanged.
    for (std::size_t cut = 24; cut <= whole.size(); ++cut) {
        const test::PcapFile file = test::ReadPcap(whole.substr(0, cut));
        const auto wholePackets = static_cast<std::size_t>(
            std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        ASSERT_EQ(file.packets.size(), wholePackets) << "cut at " << cut;
        for (std::size_t k = 0; k < wholePackets; ++k)
            ASSERT_EQ(file.packets[k].payload, expected[k].frame) << "cut at " << cut;
    }

    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    // In the middle of a packet's header, of its IP header, and of its Modbus frame.
    for (const std::size_t cut : {ends[2] + 7, ends[2] + 16 + 10, ends[5] - 3}) {
        const std::string path = (m_folder / "cut.pcap").string();
        std::ofstream(path, std::ios::binary) << whole.substr(0, cut);
        int status = 0;
        const auto lines = Tshark(path, status);
        const auto wholePackets = static_cast<std::size_t>(
            std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        ASSERT_EQ(lines.size(), wholePackets) << "cut at " << cut;
        for (std::size_t k = 0; k < wholePackets; ++k)
            EXPECT_EQ(lines[k], TsharkLine(expected[k]));
    }
}

// Splits a CSV line with quoted fields.
std::vector<std::string> CsvFields(const std::string& line) {
    // Starts with one empty field, so an empty line still gives one field; inside quotes a doubled
    // quote adds one quote, any other quote toggles quoting, and only unquoted commas split
    // fields.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (quoted && c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
            fields.back() += '"';
            ++k;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST_F(TrafficCaptures, CsvHasOneRowPerTransactionWithItsHexAndOutcome) {
    const auto entries = EveryKind();
    std::istringstream csv(test::ReadWholeFile(Export("all.csv", entries)));
    std::string line;
    std::getline(csv, line);
    const auto header = CsvFields(line);
    // Looks up a column's index by its header name; a name that is not there gives header.size(),
    // which lies past the end of every row.
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    std::vector<std::vector<std::string>> rows;
    while (std::getline(csv, line))
        rows.push_back(CsvFields(line));
    ASSERT_EQ(rows.size(), entries.size());
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), header.size());
    // The outcomes follow EveryKind's order; the identification and the write both count as valid.
    const char* outcomes[] = {
        "valid",       "crc_error",    "exception", "no_answer", "wrong_slave_or_function",
        "short_frame", "port_failure", "valid",     "valid"};
    for (std::size_t k = 0; k < rows.size(); ++k)
        EXPECT_EQ(rows[k][column("outcome")], outcomes[k]);
    EXPECT_EQ(rows[0][column("time")], "2026-03-02T08:00:00.000000+00:00");
    // The first transaction has no predecessor, so its gap is empty; the second's gap is 100 ms
    // and its round trip is 50 ms + 1 us.
    EXPECT_EQ(rows[0][column("gap_ms")], "");
    EXPECT_EQ(rows[1][column("gap_ms")], "100.000");
    EXPECT_EQ(rows[1][column("round_trip_ms")], "50.001");
    EXPECT_EQ(rows[0][column("request")], "01 03 00 00 00 04 44 09");
    EXPECT_EQ(rows[2][column("reply")], "01 83 02 C0 F1");
    EXPECT_EQ(rows[2][column("exception_code")], "2");
    // Fields with commas and quotes come back whole.
    EXPECT_EQ(rows[4][column("summary")], "read registers 0-3 (4); reply from slave 4, function 3");
    EXPECT_EQ(rows[7][column("summary")], "identification code 1 from object 0: \"KORAVIN\"");
    // The port failure row records that nothing went out, and it gives the errno EIO.
    EXPECT_EQ(rows[6][column("request_sent")], "0");
    EXPECT_EQ(rows[6][column("port_error")], std::to_string(EIO));
}

TEST_F(TrafficCaptures, JsonLinesAreOneJsonObjectPerTransaction) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3 to read JSON with";
    const std::string path = Export("all.jsonl", EveryKind());
    // The script prints chosen fields of each JSON line: Python prints null as None and booleans
    // as True or False, and o.get turns a missing count into None.
    const std::string command =
        "python3 -c 'import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    o = json.loads(line)\n"
        "    print(o[\"sequence\"], o[\"outcome\"], o[\"exception_code\"], o[\"gap_us\"], "
        "o[\"round_trip_us\"], o[\"slave\"], o.get(\"count\"), o[\"request_sent\"], o[\"reply\"])' "
        "'" +
        path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(::pclose(pipe), 0);
    const auto entries = EveryKind();
    // Reply bytes as uppercase hex without spaces, the form expected in the JSON reply field.
    const auto hex = [&](std::size_t k) {
        std::string text;
        for (const std::uint8_t byte : entries[k].record.reply) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            text += digits;
        }
        return text;
    };
    // Gaps and round trips are in microseconds: the first gap is None, the rest 100000, and the
    // round trips are 50000 + k. Empty replies print nothing after the request_sent flag, and
    // count is None for the identification request.
    EXPECT_EQ(output, "1 valid None None 50000 1 4 True " + hex(0) + "\n" +
                          "2 crc_error None 100000 50001 1 4 True " + hex(1) + "\n" +
                          "3 exception 2 100000 50002 1 1 True " + hex(2) + "\n" +
                          "4 no_answer None 100000 50003 3 4 True \n" +
                          "5 wrong_slave_or_function None 100000 50004 9 4 True " + hex(4) + "\n" +
                          "6 short_frame None 100000 50005 1 77 True " + hex(5) + "\n" +
                          "7 port_failure None 100000 50006 1 4 False \n" +
                          "8 valid None 100000 50007 7 None True " + hex(7) + "\n" +
                          "9 valid None 100000 50008 7 2 True " + hex(8) + "\n");
}

TEST_F(TrafficCaptures, AnExportThatCannotBeWrittenWholeLeavesNoFile) {
    TrafficFileWriter full;
    // Create on /dev/full returns 0, and the write failure surfaces only from Finish, as ENOSPC.
    EXPECT_EQ(full.Create("/dev/full", CaptureFormat::Pcap), 0);
    full.Write(EveryKind()[0]);
    EXPECT_EQ(full.Finish(), ENOSPC);

    TrafficFileWriter missing;
    // A folder that does not exist fails at Create with ENOENT, and Finish reports the same error
    // again.
    EXPECT_EQ(missing.Create((m_folder / "gone" / "all.csv").string(), CaptureFormat::Csv), ENOENT);
    EXPECT_EQ(missing.Finish(), ENOENT);

    // The folder goes while the export is written: the file went with it.
    fs::create_directories(m_folder / "vanishing");
    TrafficFileWriter vanishing;
    ASSERT_EQ(
        vanishing.Create((m_folder / "vanishing" / "all.jsonl").string(), CaptureFormat::JsonLines),
        0);
    // Removing the folder after Create makes Finish report ENOENT for the JSON Lines file.
    fs::remove_all(m_folder / "vanishing");
    vanishing.Write(EveryKind()[0]);
    EXPECT_EQ(vanishing.Finish(), ENOENT);
}

TEST(CaptureFormat, ComesFromTheSuffix) {
    // Suffix matching ignores case; a name without a dot, or with the pcapng suffix, gives no
    // format.
    EXPECT_EQ(CaptureFormatOf("/a/b.PCAP"), CaptureFormat::Pcap);
    EXPECT_EQ(CaptureFormatOf("b.jsonl"), CaptureFormat::JsonLines);
    EXPECT_EQ(CaptureFormatOf("b.ndjson"), CaptureFormat::JsonLines);
    EXPECT_EQ(CaptureFormatOf("b.csv"), CaptureFormat::Csv);
    EXPECT_EQ(CaptureFormatOf("pcap"), std::nullopt);
    EXPECT_EQ(CaptureFormatOf("b.pcapng"), std::nullopt);
}

} // namespace
} // namespace koravin
