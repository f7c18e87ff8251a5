// koravin-cli's traffic: the trace on stderr and the capture files, read back by tshark, also after
// a signal and a lost port; and a cyclic reading that outlives a lost port.
#include "../sim/simulator_process.h"
#include "cli_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace koravin::cli::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

// The left list is taken by value, so the result is a copy and neither operand changes.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The serial arguments of one device; stop bits are always 1 and the port defaults to COM3.
Words Device(int slave, int baud, const std::string& parity, const std::string& port = "COM3") {
    return {"--port",   port,
            "--slave",  std::to_string(slave),
            "--baud",   std::to_string(baud),
            "--parity", parity,
            "--stop",   "1"};
}

// A final newline gives no empty last line, while an empty line in between is kept, e.g. "a\n\nb"
// gives "a", "" and "b"; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A capture's packets as tshark decodes them as Modbus RTU: the UDP source port (50200 a request,
// 50201 a reply) and the CRC's status ("1": good).
struct Packet {
    std::string from;
    std::string crc;
};
// tshark is told to decode UDP port 50201 as Modbus RTU and to check the CRC, and prints the two
// fields tab-separated, one packet a line; its stderr is dropped.
std::vector<Packet> TsharkPackets(const fs::path& capture) {
    const std::string command = "tshark -r '" + capture.string() +
                                "' -d udp.port==50201,mbrtu -o mbrtu.crc_verification:TRUE "
                                "-T fields -e udp.srcport -e mbrtu.crc16.status 2>/dev/null";
    std::vector<Packet> packets;
    FILE* pipe = popen(command.c_str(), "r");
    // If tshark cannot be started the list is empty, which then fails the count checks of the
    // caller.
    if (!pipe)
        return packets;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t tab = text.find('\t');
        // A line without a tab keeps an empty CRC field, which ExpectEveryCrcGood then reports.
        packets.push_back(
            {text.substr(0, tab), tab == std::string::npos ? "" : text.substr(tab + 1)});
    }
    // A nonzero exit, e.g. tshark missing or an unreadable capture, fails the test here.
    EXPECT_EQ(pclose(pipe), 0) << "tshark could not read " << capture;
    return packets;
}

// Only requests come from port 50200, so this counts the requests.
std::size_t Requests(const std::vector<Packet>& packets) {
    return static_cast<std::size_t>(
        std::ranges::count(packets, std::string("50200"), &Packet::from));
}

void ExpectEveryCrcGood(const std::vector<Packet>& packets, const std::string& what) {
    for (const Packet& packet : packets)
        EXPECT_EQ(packet.crc, "1") << what << ": a frame from " << packet.from;
}

class CliTraffic : public ::testing::Test {
protected:
    // One simulator serves the whole suite: slave 1 at 9600 even and slave 4 at 115200 odd on
    // COM3, and slave 1 at 9600 even on COM4.
    static void SetUpTestSuite() {
        s_sim = std::make_unique<sim::test::SimulatorProcess>(std::vector<std::string>{
            "COM3:1@9600,even,1", "COM3:4@115200,odd,1", "COM4:1@9600,even,1"});
        ASSERT_TRUE(s_sim->Ready());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    CliTraffic() { fs::create_directories(m_folder); }
    ~CliTraffic() override { fs::remove_all(m_folder); }

    static std::unique_ptr<sim::test::SimulatorProcess> s_sim;
    // The process id keeps the folders of test runs in parallel apart; each test creates it and
    // removes it with everything in it.
    const fs::path m_folder =
        fs::temp_directory_path() / ("koravin-cli-traffic-" + std::to_string(getpid()));
};
std::unique_ptr<sim::test::SimulatorProcess> CliTraffic::s_sim;

TEST_F(CliTraffic, TheTraceShowsEachTransactionAsTheMonitorDoes) {
    const Words scan = {"scan",     "--port", "COM3",   "--baud", "9600",
                        "--parity", "even",   "--stop", "1"};
    // Scanning to address 2 probes slaves 1 and 2 on COM3; only slave 1 is there at 9600 even, so
    // there are two transactions and one device found.
    CliRun run = RunCli(scan + Words{"--to", "2", "--trace"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.err);
    // An assert, since the checks below index the three lines.
    ASSERT_EQ(lines.size(), 3U) << run.err; // two transactions, then what was found
    EXPECT_TRUE(lines[0].starts_with("#1 ")) << lines[0];
    // 8E1 is eight data bits, even parity and one stop bit, from the device arguments.
    EXPECT_NE(lines[0].find(" COM3 9600 8E1 slave 1 function 3 | read registers 0-3 (4): 1 "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(" | valid | "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" ms COM3 9600 8E1 slave 2 function 3 "), std::string::npos)
        << "the gap since the transaction before: " << lines[1];
    EXPECT_NE(lines[1].find(" | no answer | "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].find(" | > "), std::string::npos) << "no bytes without --trace=bytes";
    EXPECT_EQ(lines[2], "1 device/s found");
    // The stdout stays what it was: the trace does not mix in.
    EXPECT_EQ(run.Results("device").size(), 1U);

    // The trace line also holds the fixed wait of 50 ms when no extra wait is given.
    EXPECT_NE(lines[0].find(" ms, wait 50 ms"), std::string::npos) << lines[0];

    // The bytes, and the wait a slow converter adds beside the fixed one.
    run = RunCli(scan + Words{"--trace=bytes", "--to", "1", "--extra-wait", "30"});
    lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // The request asks slave 01 with function 03 for four registers from address 0; the reply's 08
    // is the byte count, then four registers of 0001 and the CRC.
    EXPECT_TRUE(lines[0].ends_with(" | > 01 03 00 00 00 04 44 09 | < 01 03 08 00 01 00 01 00 01 00 "
                                   "01 28 D7"))
        << lines[0];
    EXPECT_NE(lines[0].find(" ms, wait 50 + 30 ms"), std::string::npos) << lines[0];
}

TEST_F(CliTraffic, ACaptureOfAScanAReadAndAnUpdateDecodesWithEveryCrcGood) {
    const fs::path scan = m_folder / "scan.pcap";
    CliRun run = RunCli({"scan", "--port", "COM3", "--baud", "9600", "--parity", "even", "--stop",
                         "1", "--to", "3", "--capture", scan.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Packet> packets = TsharkPackets(scan);
    // Three addresses probed and only slave 1 answering gives three requests and four packets.
    EXPECT_EQ(Requests(packets), 3U);
    EXPECT_EQ(packets.size(), 4U) << "three probes, one reply";
    ExpectEveryCrcGood(packets, "scan");

    // The same transactions as JSON Lines, a line each.
    const fs::path read = m_folder / "read.jsonl";
    run = RunCli(Words{"read", "--samples", "2", "--interval", "100", "--capture", read.string()} +
                 Device(4, 115200, "odd"));
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream lines(read);
    std::vector<json> transactions;
    for (std::string line; std::getline(lines, line);)
        transactions.push_back(json::parse(line));
    ASSERT_EQ(transactions.size(), 2U);
    for (const json& transaction : transactions) {
        // Each line is one whole transaction, parsed alone.
        EXPECT_EQ(transaction["outcome"], "valid");
        EXPECT_EQ(transaction["slave"], 4);
        EXPECT_EQ(transaction["count"], 73);
    }

    // An update: the command that sends the device into its update mode, and the device's answer.
    // The update tool's own traffic is its own.
    fs::copy_file(fs::path(KORAVIN_FIRMWARE_DIR) / "KCM-485_2.15.bl2",
                  m_folder / "KCM-485_2.15.bl2");
    const fs::path update = m_folder / "update.pcap";
    run = RunCli(Words{"update", "--yes", "--tool", KORAVIN_UPDATE_TOOL, "--firmware",
                       (m_folder / "KCM-485_2.15.bl2").string(), "--capture", update.string()} +
                 Device(1, 9600, "even", "COM4"));
    EXPECT_EQ(run.status, 0) << run.err;
    packets = TsharkPackets(update);
    EXPECT_EQ(Requests(packets), 1U);
    EXPECT_EQ(packets.size(), 2U) << "the command and its answer";
    ExpectEveryCrcGood(packets, "update");

    // A capture that cannot be created ends the run before the port opens: COM9 is not there,
    // which would be status 3.
    run = RunCli(Words{"read", "--capture", (m_folder / "missing/x.pcap").string()} +
                 Device(1, 9600, "even", "COM9"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "koravin-cli: cannot create the capture " +
                           (m_folder / "missing/x.pcap").string() +
                           ": No such file or directory\n");
    // A capture named x.txt is refused with status 2.
    EXPECT_EQ(RunCli(Words{"read", "--capture", "x.txt"} + Device(1, 9600, "even")).status, 2);
}

// However the run ends, the capture holds every transaction the run made, whole.
TEST_F(CliTraffic, ACaptureIsCompleteAfterASignal) {
    // Each signal is sent after three lines on stdout; the expected status is 128 plus its number:
    // 130, 143 and 129.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const fs::path capture = m_folder / ("signal" + std::to_string(signal) + ".pcap");
        const CliRun run =
            RunCli(Words{"read", "--interval", "100", "--capture", capture.string()} +
                       Device(4, 115200, "odd"),
                   [sent = false, signal](pid_t pid, const std::string& out, auto) mutable {
                       if (!sent && std::count(out.begin(), out.end(), '\n') >= 3) {
                           kill(pid, signal);
                           sent = true;
                       }
                       return false;
                   });
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        const std::vector<Packet> packets = TsharkPackets(capture);
        // Each reading on stdout must have its request and its reply in the capture, so no
        // transaction is cut off by the signal.
        EXPECT_EQ(Requests(packets), run.Results("reading").size()) << signal;
        EXPECT_EQ(packets.size(), 2 * run.Results("reading").size()) << signal;
        ExpectEveryCrcGood(packets, "signal " + std::to_string(signal));
        EXPECT_EQ(run.Summary()["status"], 128 + signal) << "the summary comes also on a signal";
    }
}

// A port that goes away while a cyclic reading runs: on its own simulated bus, reached through a
// link the test points at the bus.
class CliPortLoss : public ::testing::Test {
protected:
    CliPortLoss() { fs::create_directories(m_folder); }
    ~CliPortLoss() override { fs::remove_all(m_folder); }

    // A bus with device 4 at 115200 baud; the link leads to it.
    std::unique_ptr<sim::test::SimulatorProcess> StartBus() {
        // Each call starts a simulator of its own, so dropping this bus leaves the suite's shared
        // simulator alone.
        auto sim = std::make_unique<sim::test::SimulatorProcess>(
            std::vector<std::string>{"COM3:4@115200,odd,1"});
        EXPECT_TRUE(sim->Ready());
        // The link is replaced on each start, so the one path the CLI uses leads to whichever bus
        // runs now; the first removal finds nothing to remove.
        fs::remove(m_link);
        // The link points at the target of the simulator's COM3 entry, not at the entry itself.
        fs::create_symlink(fs::read_symlink(sim->PortsDir() / "COM3"), m_link);
        return sim;
    }

    const fs::path m_folder =
        fs::temp_directory_path() / ("koravin-cli-loss-" + std::to_string(getpid()));
    const fs::path m_link = m_folder / "bus";
};

TEST_F(CliPortLoss, ACyclicReadingGoesOnOnceThePortIsBack) {
    auto bus = StartBus();
    // Reading: after two lines the bus is dropped. Lost: once the last line reports the port lost,
    // a new bus starts. Back: once a reading follows, SIGINT ends the run.
    enum { Reading, Lost, Back, Done } stage = Reading;
    const CliRun run = RunCli(
        Words{"read", "--interval", "100", "--count", "2"} + Device(4, 115200, "odd", m_link),
        [&](pid_t pid, const std::string& out, auto) {
            const std::vector<std::string> lines = Lines(out);
            const std::string last = lines.empty() ? "" : lines.back();
            if (stage == Reading && lines.size() >= 2) {
                bus.reset(); // the bus goes away
                stage = Lost;
            } else if (stage == Lost && last.find("\"state\":\"lost\"") != std::string::npos) {
                bus = StartBus();
                stage = Back;
            } else if (stage == Back && last.find("\"type\":\"reading\"") != std::string::npos) {
                kill(pid, SIGINT);
                stage = Done;
            }
            return false;
        });
    // Done shows that all stages were reached, in order.
    EXPECT_EQ(stage, Done) << run.err;
    EXPECT_EQ(run.status, 130) << run.err;
    // Told once when lost, once when back; no "com port invalid" after the hint.
    EXPECT_NE(run.err.find("trying again every 100 ms"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(m_link.string() + ": the port is back"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("com port invalid"), std::string::npos) << run.err;
    std::vector<std::string> states;
    for (const json& event : run.Results("port"))
        states.push_back(event["state"]);
    // Exactly two port events, lost then back, with no repeat while the bus was away.
    EXPECT_EQ(states, (std::vector<std::string>{"lost", "back"}));
    EXPECT_EQ(run.Results("reading").back()["outcome"], "valid");
}

TEST_F(CliPortLoss, ExitOnLossEndsWithACompleteCapture) {
    auto bus = StartBus();
    const fs::path capture = m_folder / "loss.pcap";
    const CliRun run =
        RunCli(Words{"read", "--interval", "100", "--exit-on-loss", "--capture", capture.string()} +
                   Device(4, 115200, "odd", m_link),
               [&](pid_t, const std::string& out, auto) {
                   // Checking bus keeps the bus from being reset a second time on later output.
                   if (bus && std::count(out.begin(), out.end(), '\n') >= 2)
                       bus.reset();
                   return false;
               });
    // With --exit-on-loss the run ends with status 3 and a single port event, failed.
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.Results("port").size(), 1U);
    EXPECT_EQ(run.Results("port")[0]["state"], "failed");
    const std::vector<Packet> packets = TsharkPackets(capture);
    // At least one request per reading, since requests sent while the port went away may have no
    // reading on stdout.
    EXPECT_GE(Requests(packets), run.Results("reading").size());
    ExpectEveryCrcGood(packets, "lost port");
}

} // namespace
} // namespace koravin::cli::test
