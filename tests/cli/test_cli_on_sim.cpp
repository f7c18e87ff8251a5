// koravin-cli end to end: every command against koravin-sim on pseudo-terminals, its output
// parsed and its exit status checked.
#include "../sim/simulator_process.h"
#include "cli_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/file.h>
#include <thread>
#include <tuple>

namespace koravin::cli::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One bus with a device at each baud rate, and one for the firmware update.
const std::vector<std::string> kDevices = {
    "COM3:1@9600,even,1",
    "COM3:2@19200,odd,2",
    "COM3:3@4800,none,1",
    "COM3:4@115200,odd,1",
    "COM3:5@57600,even,2,ident=off",
    "COM3:6@9600,even,1",
    "COM3:8@9600,even,1",
    "COM4:1@9600,even,1",
};

// The options that address one device, in the order the simulator's device list writes them:
// slave, baud rate, parity, stop bits; the port is COM3 unless given, and may also be a device
// path or a URL, as tests below pass.
std::vector<std::string> Device(int slave, int baud, const std::string& parity, int stop,
                                const std::string& port = "COM3") {
    return {"--port",   port,   "--slave", std::to_string(slave), "--baud", std::to_string(baud),
            "--parity", parity, "--stop",  std::to_string(stop)};
}

using Words = std::vector<std::string>;

// Takes the left list by value and appends to that copy, so chains such as Words{...} +
// Device(...) + more build a new list and leave both operands as they were.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One koravin-sim for the whole suite, started before its first test and ended after its last, so
// the tests share the devices' state: the tests that change a device (write-settings moves slave 6
// to 16, restart silences slave 8) use devices whose state no other test's checks depend on. A
// derived fixture inherits these hooks, so its suite starts a simulator of its own.
class CliOnSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_sim = std::make_unique<sim::test::SimulatorProcess>(kDevices);
        ASSERT_TRUE(s_sim->Ready());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    // Held by pointer so the process starts in SetUpTestSuite rather than at static
    // initialisation, and ends at reset in TearDownTestSuite.
    static std::unique_ptr<sim::test::SimulatorProcess> s_sim;
};
std::unique_ptr<sim::test::SimulatorProcess> CliOnSim::s_sim;

using Found = std::tuple<int, int, std::string, int>; // slave, baud, parity, stop

// A set of (slave, baud, parity, stop) tuples, so results compare regardless of their order and
// repeats collapse; every device is also checked to be on COM3.
std::set<Found> DevicesOf(const std::vector<json>& list) {
    std::set<Found> found;
    for (const json& device : list) {
        EXPECT_EQ(device["port"], "COM3");
        found.emplace(device["slave"], device["baud"], device["parity"], device["stop"]);
    }
    return found;
}

TEST_F(CliOnSim, ScanListsTheDevicesThatAnswerAtItsSettings) {
    // Slaves 1 and 2 at 9600, even parity, one stop bit: only slave 1 of the simulator's list is
    // set so, hence one found and COM3 alone in the ports list, at status 0.
    CliRun run = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "even",
                              "--stop", "1", "--from", "1", "--to", "2", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Summary()["found"], 1);
    EXPECT_EQ(run.Summary()["ports"], json::parse(R"([{"port":"COM3","status":0}])"));
    EXPECT_EQ(DevicesOf(run.Results("device")), (std::set<Found>{{1, 9600, "even", 1}}));
    EXPECT_EQ(run.err, "1 device/s found\n");

    // One line a device, the summary last; the table and csv with the device list's columns.
    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "19200", "--parity", "odd", "--stop",
                       "2", "--to", "3", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0);
    // Up to slave 3 at 19200, odd, two stop bits only slave 2 answers: its device line, then the
    // summary, two lines in all.
    ASSERT_EQ(run.JsonLines().size(), 2U);
    EXPECT_EQ(run.JsonLines()[0], json::parse(R"({"type":"device","port":"COM3","slave":2,
                                                  "baud":19200,"parity":"odd","stop":2})"));
    EXPECT_EQ(run.JsonLines()[1]["type"], "summary");
    // At 115200, odd, one stop bit only slave 4 answers; --language de makes both the csv headings
    // and the count on stderr German.
    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "115200", "--parity", "odd", "--stop",
                       "1", "--to", "4", "--format", "csv", "--language", "de"});
    EXPECT_EQ(run.out, "Slaveadresse;Com Port;Baudrate;Parity;Stop Bits\n4;COM3;115200;odd;1\n");
    EXPECT_EQ(run.err, "1 Gerät/e gefunden.\n");

    // Odd parity fits neither slave 1 (even) nor slave 2 (19200), so nothing is found: exit status
    // 4, an empty results array, and the same 4 as the document's status.
    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "odd", "--stop", "1",
                       "--from", "1", "--to", "2", "--format", "json"});
    EXPECT_EQ(run.status, 4) << "nothing found is no answer";
    EXPECT_EQ(run.Json()["results"], json::array());
    EXPECT_EQ(run.Json()["status"], 4);
    EXPECT_EQ(run.err, "no devices found\n");
}

// Several ports at once, each on its own bus: the results tagged with their port, one summary,
// the worst status.
TEST_F(CliOnSim, ManyPortsAreWorkedAtOnce) {
    // The file mixes a comment line, a blank line and a name with spaces and a trailing comment,
    // so only COM4 and COM9 come from it; it is removed right after the run, before the ASSERT
    // below could leave it behind.
    const fs::path list = fs::temp_directory_path() / ("koravin-ports-" + std::to_string(getpid()));
    std::ofstream(list) << "# the plant\nCOM4\n\n  COM9   # not there\n";
    CliRun run = RunCli({"scan", "--port", "COM3", "--ports-file", list.string(), "--baud", "9600",
                         "--parity", "even", "--stop", "1", "--to", "2", "--format", "jsonl"});
    fs::remove(list);
    // Status 3 comes from COM9 alone; COM3 and COM4 both answer with 0.
    EXPECT_EQ(run.status, 3) << run.err;
    std::set<std::pair<std::string, int>> found;
    for (const json& device : run.Results("device"))
        found.emplace(device["port"], device["slave"]);
    EXPECT_EQ(found, (std::set<std::pair<std::string, int>>{{"COM3", 1}, {"COM4", 1}}));
    const json summary = run.Summary();
    EXPECT_EQ(summary["found"], 2);
    ASSERT_EQ(summary["ports"].size(), 3U);
    // The summary lists the ports in the order given: --port first, then the file's names.
    EXPECT_EQ(summary["ports"][0], json::parse(R"({"port":"COM3","status":0})"));
    EXPECT_EQ(summary["ports"][1], json::parse(R"({"port":"COM4","status":0})"));
    EXPECT_EQ(summary["ports"][2]["status"], 3);
    // The missing port also gets a result of its own, of type port.
    EXPECT_EQ(run.Results("port").at(0)["port"], "COM9");
    EXPECT_NE(run.err.find("2 device/s found"), std::string::npos) << run.err;

    // identify: each device of the list on each port.
    run = RunCli({"identify", "--port", "COM3", "--port", "COM4", "--slave", "1-2", "--baud",
                  "9600", "--parity", "even", "--stop", "1", "--format", "json"});
    EXPECT_EQ(run.status, 4) << "slave 2 answers nowhere at 9600";
    std::set<std::tuple<std::string, int, std::string>> outcomes;
    for (const json& device : run.Results("identification"))
        outcomes.emplace(device["port"], device["slave"], device["outcome"]);
    EXPECT_EQ(outcomes,
              (std::set<std::tuple<std::string, int, std::string>>{{"COM3", 1, "valid"},
                                                                   {"COM3", 2, "no_answer"},
                                                                   {"COM4", 1, "valid"},
                                                                   {"COM4", 2, "no_answer"}}));
}

// A port on the network by its URL: the bus served over RFC 2217, where the line's parity is
// real, so a scan at the wrong parity finds nothing.
TEST(CliOnRemotePort, ScansAndReadsThroughAnRfc2217Url) {
    // The simulator serves its bus over the network and writes the port's URL as the first line of
    // COM3's entry in its ports directory; the test reads the URL from there rather than knowing
    // the address beforehand.
    sim::test::SimulatorProcess sim({"COM3:1@9600,even,1", "COM3:2@9600,none,1"},
                                    {"--rfc2217", "0"});
    ASSERT_TRUE(sim.Ready());
    std::ifstream entry(sim.PortsDir() / "COM3");
    std::string url;
    std::getline(entry, url);
    // rfind from position 0 can only match at the start, so this checks the URL's prefix.
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0U) << url;

    const auto scan = [&](const char* parity) {
        return RunCli(Words{"scan", "--port", url, "--baud", "9600", "--parity", parity, "--stop",
                            "1", "--to", "3", "--format", "jsonl"});
    };
    // At even parity only slave 1 answers and at no parity only slave 2, unlike on a bare
    // pseudo-terminal; the device's port is reported as the URL it was reached by.
    CliRun run = scan("even");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.Results("device").size(), 1U);
    EXPECT_EQ(run.Results("device")[0]["slave"], 1);
    EXPECT_EQ(run.Results("device")[0]["port"], url);
    run = scan("none");
    ASSERT_EQ(run.Results("device").size(), 1U);
    EXPECT_EQ(run.Results("device")[0]["slave"], 2);

    // A read through the same URL returns slave 1's registers as a local port would.
    run = RunCli(Words{"read", "--port", url, "--slave", "1", "--baud", "9600", "--parity", "even",
                       "--stop", "1", "--start", "4", "--count", "2", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.Results("reading").size(), 1U);
    EXPECT_EQ(run.Results("reading")[0]["slave"], 1);
}

TEST_F(CliOnSim, ExtendedScanFindsEveryDeviceAtItsSettings) {
    // --to 5 leaves out slaves 6 and 8; of the rest, each device at even or no parity is found at
    // both, while the ones at odd parity are found once.
    const CliRun run =
        RunCli(Words{"extended-scan", "--port", "COM3", "--to", "5", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const json document = run.Json();
    // 4800: 125 ms, 9600 and 19200: 77 ms, 57600 and 115200: 49 ms; 6 passes of 5 addresses.
    EXPECT_EQ(document["estimate_seconds"], 11);
    EXPECT_TRUE(run.err.starts_with("estimated time: 00:11 min\n")) << run.err;
    // A pseudo-terminal carries no parity-enable bit: even and no parity find the same devices.
    EXPECT_EQ(DevicesOf(run.Results("device")), (std::set<Found>{{1, 9600, "even", 1},
                                                                 {1, 9600, "none", 1},
                                                                 {2, 19200, "odd", 2},
                                                                 {3, 4800, "even", 1},
                                                                 {3, 4800, "none", 1},
                                                                 {4, 115200, "odd", 1},
                                                                 {5, 57600, "even", 2},
                                                                 {5, 57600, "none", 2}}));
    EXPECT_EQ(document["found"], document["results"].size());
}

// Slave 2 at its own settings: the result carries the settings read back from the device,
// conversion factor included, and nine members of identification.
TEST_F(CliOnSim, IdentifyReadsTheSettingsAndTheDeviceInformation) {
    CliRun run = RunCli(Words{"identify", "--format", "json"} + Device(2, 19200, "odd", 2));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.Results("identification").size(), 1U);
    json document = run.Results("identification")[0];
    EXPECT_EQ(document["outcome"], "valid");
    EXPECT_EQ(document["settings"], json::parse(R"({"slave":2,"baud":19200,"parity":"odd","stop":2,
                              "conversion_factor":1})"));
    EXPECT_EQ(document["identification"]["vendor_name"], "KORAVIN Messtechnik GmbH");
    EXPECT_EQ(document["identification"]["revision"], "2.14");
    EXPECT_EQ(document["identification"].size(), 9U);

    // A device that refuses function 43: its settings, then the exception.
    run = RunCli(Words{"identify", "--format", "json"} + Device(5, 57600, "even", 2));
    // Slave 5 is the device listed with ident=off: its settings still come back, while function 43
    // gets exception code 1, exit status 5, and the same message in error and on stderr.
    EXPECT_EQ(run.status, 5);
    document = run.Results("identification").at(0);
    EXPECT_EQ(document["outcome"], "exception");
    EXPECT_EQ(document["exception_code"], 1);
    EXPECT_EQ(document["error"], "slave address/function mismatch, error code: 0x01");
    EXPECT_EQ(document["settings"]["stop"], 2);
    EXPECT_EQ(run.err, "slave address/function mismatch, error code: 0x01\n");
}

TEST_F(CliOnSim, ReadsOnceAndCyclicallyAsTheRegisterListShowsThem) {
    // The default read of slave 1 returns 73 registers, the map from 4 to 76 as the csv headings
    // below show.
    CliRun run = RunCli(Words{"read", "--format", "json"} + Device(1, 9600, "even", 1));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.Results("reading").size(), 1U);
    const json reading = run.Results("reading")[0];
    EXPECT_EQ(reading["slave"], 1);
    EXPECT_EQ(reading["outcome"], "valid");
    EXPECT_EQ(reading["registers"].size(), 73U);
    EXPECT_EQ(reading["registers"]["4"], json::parse(R"({"raw":1,"value":1})")); // the factor
    // The frequency in hundredths of a hertz, and as hertz beside it.
    const json& frequency = reading["registers"]["22"];
    // Near 5000 hundredths, that is about 50 Hz; the value is the raw count divided by 100, e.g.
    // 5003 becomes 50.03.
    EXPECT_NEAR(frequency["raw"].get<int>(), 5000, 100);
    EXPECT_DOUBLE_EQ(frequency["value"].get<double>(), frequency["raw"].get<int>() / 100.0);
    EXPECT_EQ(frequency["unit"], "Hz");
    EXPECT_EQ(reading["registers"]["17"]["unit"], "mA");
    // The time carries milliseconds and a signed offset from UTC.
    EXPECT_TRUE(HasShape(reading["time"].get<std::string>(), "####-##-##T##:##:##.###+##:##"));

    // The export's columns; the period raised to the baud rate's shortest.
    run = RunCli(Words{"read", "--format", "csv", "--samples", "3", "--interval", "100",
                       "--language", "de"} +
                 Device(1, 9600, "even", 1));
    EXPECT_EQ(run.status, 0);
    // An interval of 100 ms is below 9600 baud's shortest period, so it is raised to 333 ms and
    // stderr says so once.
    EXPECT_EQ(run.err, "Die Zykluszeit ist bei 9600 Baud mindestens 333 ms.\n");
    const std::vector<std::string> lines = run.Lines();
    // Three samples give a heading line and three rows.
    ASSERT_EQ(lines.size(), 4U);
    // Splits at every ';' and keeps the text after the last one as a final cell, so a line ending
    // in ';' yields an empty last cell.
    const auto fields = [](const std::string& line) {
        std::vector<std::string> cells;
        std::size_t begin = 0;
        for (std::size_t end; (end = line.find(';', begin)) != std::string::npos; begin = end + 1)
            cells.push_back(line.substr(begin, end - begin));
        cells.push_back(line.substr(begin));
        return cells;
    };
    const std::vector<std::string> headings = fields(lines[0]);
    // 76 columns: date, slave address and error message, then the 73 registers from 4 to 76, so
    // register r sits at index r − 1, e.g. [22] at 21 and [76] at 75.
    ASSERT_EQ(headings.size(), 76U);
    EXPECT_EQ(headings[0], "Datum [YYYY-MM-DD hh:mm:ss.sss]");
    EXPECT_EQ(headings[2], "Fehlermeldung");
    EXPECT_EQ(headings[3], "[4] Wandlerfaktor");
    EXPECT_EQ(headings[21], "[22] Frequenz [Hz]");
    EXPECT_EQ(headings[75], "[76] Ringpuffer[49][mA]");
    for (std::size_t row = 1; row < lines.size(); ++row) {
        const std::vector<std::string> cells = fields(lines[row]);
        ASSERT_EQ(cells.size(), 76U);
        EXPECT_TRUE(HasShape(cells[0], "####-##-## ##:##:##.###"));
        // Each row names slave 1 and leaves the error column empty; the frequency has two decimals
        // and two or three integer digits.
        EXPECT_EQ(cells[1], "1");
        EXPECT_EQ(cells[2], "");
        EXPECT_TRUE(HasShape(cells[21], "##.##") || HasShape(cells[21], "###.##")) << cells[21];
    }

    // A range that leaves the register map: the device's exception in the error column.
    run = RunCli(Words{"read", "--format", "jsonl", "--start", "70", "--count", "10"} +
                 Device(1, 9600, "even", 1));
    // Registers 70 to 79 run past the last one, 76, so the device refuses the whole request with
    // code 2: status 5 and no registers at all.
    EXPECT_EQ(run.status, 5);
    ASSERT_EQ(run.Results("reading").size(), 1U);
    EXPECT_EQ(run.Results("reading")[0]["outcome"], "exception");
    EXPECT_EQ(run.Results("reading")[0]["exception_code"], 2);
    EXPECT_EQ(run.Results("reading")[0]["registers"], json::object());
}

TEST_F(CliOnSim, ExitStatusTellsWhatWentWrong) {
    // The path the simulator's ports directory gives for COM3, usable in place of the name.
    const std::string com3 = (s_sim->PortsDir() / "COM3").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* message; // in stderr
    };
    // An empty message matches any stderr, since find of an empty string returns 0, so those cases
    // check the status alone: 2 for the command line, 3 for the port, 4 for no answer, 5 for an
    // exception reply. Slave 2 asked with one stop bit instead of its two does not answer;
    // register 77 lies beyond the map.
    for (const auto& [what, arguments, status, message] : std::vector<Case>{
             {"a bad command line", Words{"read", "--count", "0"} + Device(1, 9600, "even", 1), 2,
              "option --count"},
             {"a port the map has not", Words{"read"} + Device(1, 9600, "even", 1, "COM9"), 3,
              "COM9: No such file or directory\nThis port is not there at the moment"},
             {"a device path", Words{"read"} + Device(1, 9600, "even", 1, com3), 0, ""},
             {"nobody at the address", Words{"read"} + Device(9, 9600, "even", 1), 4, ""},
             {"another line setting", Words{"read"} + Device(2, 19200, "odd", 1), 4, ""},
             {"an exception reply", Words{"read", "--start", "77"} + Device(1, 9600, "even", 1), 5,
              ""},
             {"restart of nobody", Words{"restart"} + Device(9, 9600, "even", 1), 4,
              "no connection to slave\nrestart failed"},
         }) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, status) << what << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << what << ": " << run.err;
    }

    // A port on the network: named once, its own text in the run's language, and no word of an
    // adapter for a host that does not resolve.
    struct Network {
        std::string url;
        std::string language;
        std::string starts; // what stderr starts with, after the url
    };
    // A refused connection to local port 1 and a host under the reserved .invalid domain, which
    // never resolves, each in English and in German.
    for (const auto& [url, language, starts] : std::vector<Network>{
             {"rfc2217://127.0.0.1:1", "en",
              ": cannot connect (Connection refused). Is the server"},
             {"tcp://127.0.0.1:1", "de",
              ": Keine Verbindung (Connection refused). Läuft der Server"},
             {"rfc2217://nonexistent.invalid:1", "en", ": the host name is not known ("},
             {"rfc2217://nonexistent.invalid:1", "de", ": Der Rechnername ist unbekannt ("},
         }) {
        const CliRun run =
            RunCli(Words{"restart", "--language", language} + Device(1, 9600, "even", 1, url));
        // Each is a port failure, status 3.
        EXPECT_EQ(run.status, 3) << url;
        EXPECT_TRUE(run.err.starts_with("koravin-cli: " + url + starts)) << run.err;
        // starts_with proves the URL is there at least once; equal first and last positions prove
        // it is not there twice.
        EXPECT_EQ(run.err.find(url), run.err.rfind(url)) << "named twice: " << run.err;
        EXPECT_EQ(run.err.find("unplugged"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Adapter"), std::string::npos) << run.err;
    }

    // A port another program holds.
    const int held = open(com3.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const CliRun busy = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "even",
                                     "--stop", "1", "--to", "1"});
    // Closed right after the run, before the checks, so the lock is gone for what follows.
    close(held);
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.err, "koravin-cli: COM3: Device or resource busy\n");
}

TEST_F(CliOnSim, WriteSettingsFollowsTheDevice) {
    // Slave 6 at 9600 moves to address 16 at 19200: the result shows the new settings, and
    // afterwards the device answers only there, so identify at 16 and 19200 succeeds and at 6 and
    // 9600 gets no answer. It keeps these settings for the rest of the suite.
    CliRun run = RunCli(
        Words{"write-settings", "--new-slave", "16", "--new-baud", "19200", "--format", "json"} +
        Device(6, 9600, "even", 1));
    EXPECT_EQ(run.status, 0) << run.err;
    json document = run.Results("settings").at(0);
    EXPECT_EQ(document["confirmed"], true);
    EXPECT_EQ(document["settings"],
              json::parse(R"({"port":"COM3","slave":16,"baud":19200,"parity":"even","stop":1,
                              "conversion_factor":1})"));
    EXPECT_EQ(RunCli(Words{"identify"} + Device(16, 19200, "even", 1)).status, 0);
    EXPECT_EQ(RunCli(Words{"identify"} + Device(6, 9600, "even", 1)).status, 4);

    // Refused by the device: nothing changes.
    run = RunCli(Words{"write-settings", "--new-factor", "11", "--format", "json"} +
                 Device(16, 19200, "even", 1));
    // Factor 11 is refused with exception code 3: confirmed is false, status 5, and identify still
    // reads factor 1, so nothing of the request was applied.
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.Results("settings").at(0)["confirmed"], false);
    EXPECT_EQ(run.Results("settings").at(0)["outcome"], "exception");
    EXPECT_EQ(run.Results("settings").at(0)["error"],
              "slave address/function mismatch, error code: 0x03");
    EXPECT_TRUE(run.err.ends_with("changes discarded\n")) << run.err;
    EXPECT_EQ(RunCli(Words{"identify", "--format", "json"} + Device(16, 19200, "even", 1))
                  .Results("identification")
                  .at(0)["settings"]["conversion_factor"],
              1);
}

TEST_F(CliOnSim, RestartSilencesTheDevice) {
    // In table format only the result line is printed; a read of the same address right afterwards
    // gets no answer.
    const CliRun run = RunCli(Words{"restart", "--format", "table"} + Device(8, 9600, "even", 1));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "restart successful\n");
    EXPECT_EQ(RunCli(Words{"read"} + Device(8, 9600, "even", 1)).status, 4)
        << "silent for a second";
}

TEST_F(CliOnSim, SigintEndsAfterTheTransactionAtHand) {
    // A cyclic reading without an end: every reading printed whole.
    CliRun run =
        RunCli(Words{"read", "--format", "jsonl", "--interval", "333"} + Device(1, 9600, "even", 1),
               [sent = false](pid_t pid, const std::string& out, auto) mutable {
                   // One SIGINT once two newline-ended lines, two whole JSON readings, have come;
                   // sent keeps it to one, as the watch is also called every 100 ms. Returning
                   // false keeps stdout open, so the output is still checked against the schema.
                   if (!sent && std::count(out.begin(), out.end(), '\n') >= 2) {
                       kill(pid, SIGINT);
                       sent = true;
                   }
                   return false;
               });
    // 130 is 128 + SIGINT whether the program exits with it or dies of it; the summary's own
    // status 130 shows it ended by itself and still wrote its summary.
    EXPECT_EQ(run.status, 130);
    EXPECT_GE(run.Results("reading").size(), 2U);
    for (const json& reading : run.Results("reading"))
        EXPECT_EQ(reading["outcome"], "valid");
    EXPECT_EQ(run.Summary()["status"], 130);

    // A scan prints what it found before the signal.
    run = RunCli(
        {"scan", "--port", "COM3", "--baud", "9600", "--parity", "even", "--stop", "1", "--format",
         "json"},
        [sent = false](pid_t pid, const std::string&, std::chrono::milliseconds since) mutable {
            // Time decides here, not output: the watch runs at least every 100 ms, so the signal
            // follows soon after 800 ms.
            if (!sent && since > std::chrono::milliseconds(800)) {
                kill(pid, SIGINT);
                sent = true;
            }
            return false;
        });
    EXPECT_EQ(run.status, 130);
    const std::set<Found> found = DevicesOf(run.Results("device"));
    // Slave 1, near the start of the range, was found and printed; address 200 was never reached.
    EXPECT_TRUE(found.contains({1, 9600, "even", 1}));
    EXPECT_FALSE(found.contains({200, 9600, "even", 1})) << "stopped long before address 200";
}

TEST_F(CliOnSim, AClosedStdoutEndsQuietly) {
    // A reader that has gone: nothing more on stderr either (head -1).
    for (const Words& arguments :
         {Words{"read", "--format", "jsonl", "--interval", "100"} + Device(4, 115200, "odd", 1),
          Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "even", "--stop", "1",
                "--to", "8", "--format", "csv"}}) {
        const CliRun run =
            RunCli(arguments, [](pid_t, const std::string& out, auto) { return !out.empty(); });
        EXPECT_EQ(run.status, 141) << arguments[0];
        EXPECT_EQ(run.err, "") << arguments[0];
    }
    // Any other failure to write is told with its cause.
    const std::string command = std::string(KORAVIN_CLI_PROGRAM) +
                                " scan --port COM3 --baud 9600 --parity even --stop 1 --to 1 "
                                "2>&1 >/dev/full; echo status $?";
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string said;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, shell))
        said += chunk;
    pclose(shell);
    EXPECT_EQ(said, "koravin-cli: cannot write the output: No space left on device\nstatus 1\n");
}

// Every register read is in every format; a register without a title of its own is named by what
// it holds, or as a register.
TEST_F(CliOnSim, EveryFormatCarriesEveryRegisterRead) {
    // Registers 0 to 5 only, yet the csv heading starts with the export's own columns: date, slave
    // address, error message, then the registers by number.
    const Words read = Words{"read", "--start", "0", "--count", "6"} + Device(1, 9600, "even", 1);
    CliRun run = RunCli(read + Words{"--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = run.Lines();
    // A heading and one sample.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].starts_with("date [YYYY-MM-DD hh:mm:ss.sss];slave address;error message;"
                                     "[0] slave address;[1] baud rate;[2] parity;[3] stop bits;"
                                     "[4] conversion factor;[5] reserve;"))
        << lines[0];
    // Slave 1 at 9600 (index 1), even (1), one stop bit, factor 1, then the rest of the export's
    // columns empty.
    EXPECT_NE(lines[1].find(";1;;1;1;1;1;1;0;;"), std::string::npos) << lines[1];

    // In the wide layout the registers sit side by side in one row, their headings two spaces
    // apart.
    run = RunCli(read + Words{"--format", "table", "--layout", "wide"});
    EXPECT_NE(run.Lines()[0].find("[0] slave address  [1] baud rate"), std::string::npos)
        << run.Lines()[0];
    // Without --format, stdout being a pipe gives JSON Lines; the reading holds exactly the six
    // registers asked for.
    EXPECT_EQ(RunCli(read).Results("reading").at(0)["registers"].size(), 6U);

    // Read beyond the map by address: the device refuses, and the heading names it anyway.
    run = RunCli(Words{"read", "--start", "77", "--count", "1", "--format", "csv"} +
                 Device(1, 9600, "even", 1));
    // Register 77, past the map's last column [76], still gets a heading of its own, named only as
    // a register.
    EXPECT_NE(run.Lines()[0].find(";[76] circular buffer[49][mA];[77] register"),
              std::string::npos);
}

// On a terminal a reading is a block of lines, a register each, with its value and unit; wide rows
// and raw or hex numbers where asked for.
TEST_F(CliOnSim, TheTableShowsAReadingRegisterByRegister) {
    // Registers 21 and 22 of slave 1: a heading line with time and slave, then one line each.
    const Words read = Words{"read", "--start", "21", "--count", "2", "--format", "table"} +
                       Device(1, 9600, "even", 1);
    struct Case {
        Words more;
        std::string line21;
        std::string line22; // its start: the value varies
        std::string end22;
    };
    for (const auto& [more, line21, line22, end22] : {
             // By default the unit follows the value, making register 22's line three characters
             // longer than register 21's; with --raw or --hex the unit moves into the label and
             // both lines have the same width.
             Case{{}, "   21  reserve         0", "   22  frequency   ", " Hz"},
             Case{{"--raw"}, "   21  reserve              0", "   22  frequency [Hz]    ", ""},
             Case{{"--hex"}, "   21  reserve         0x0000", "   22  frequency [Hz]  0x", ""},
         }) {
        const CliRun run = RunCli(read + more);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = run.Lines();
        ASSERT_EQ(lines.size(), 3U) << run.out;
        EXPECT_TRUE(HasShape(lines[0], "####-##-## ##:##:##.###  slave 1")) << lines[0];
        EXPECT_EQ(lines[1], line21);
        EXPECT_TRUE(lines[2].starts_with(line22) && lines[2].ends_with(end22) &&
                    lines[2].size() == line21.size() + (more.empty() ? 3 : 0))
            << lines[2];
    }
}

// A field that holds the separator is quoted, so the columns stay where they are.
TEST_F(CliOnSim, CsvQuotesWhatHoldsTheSeparator) {
    const fs::path folder =
        fs::temp_directory_path() / ("koravin-cli-csv-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The link's name holds the csv separator, and it points where the simulator's COM3 entry
    // points, so the scan reaches the same device under that name.
    const fs::path port = folder / "bus;3";
    fs::create_symlink(fs::read_symlink(s_sim->PortsDir() / "COM3"), port);
    const CliRun run = RunCli({"scan", "--port", port.string(), "--baud", "9600", "--parity",
                               "even", "--stop", "1", "--to", "1", "--format", "csv"});
    // Removed before the ASSERT below could end the test and leave the folder behind.
    fs::remove_all(folder);
    ASSERT_EQ(run.Lines().size(), 2U) << run.err;
    // The port field is quoted, so 9600 stays in the third column.
    EXPECT_EQ(run.Lines()[1], "1;\"" + port.string() + "\";9600;even;1");
}

// Each test gets the firmware folder afresh: the constructor copies the good and the damaged image
// into a folder named by the process id, and the destructor removes it, the tool's log with it.
// Its suite is one of its own, with its own simulator from the inherited hooks.
class CliUpdateOnSim : public CliOnSim {
protected:
    CliUpdateOnSim() {
        fs::create_directories(m_folder);
        for (const char* name : {"KCM-485_2.15.bl2", "KCM-485_2.15_damaged.bl2"})
            fs::copy_file(fs::path(KORAVIN_FIRMWARE_DIR) / name, m_folder / name);
    }
    ~CliUpdateOnSim() override { fs::remove_all(m_folder); }

    // Updates slave 1 on COM4, that bus's only device, with the named image from the folder; more
    // adds options at the end.
    CliRun Update(const std::string& firmware, const std::vector<std::string>& more = {}) {
        return RunCli(Words{"update", "--format", "json", "--yes", "--tool", KORAVIN_UPDATE_TOOL,
                            "--firmware", (m_folder / firmware).string()} +
                      Device(1, 9600, "even", 1, "COM4") + more);
    }

    // A default member initialiser, set before the constructor body runs, so the copies there have
    // their destination.
    const fs::path m_folder =
        fs::temp_directory_path() / ("koravin-cli-update-" + std::to_string(getpid()));
};

TEST_F(CliUpdateOnSim, TheToolsLogIsJudgedAsTheWindowJudgesIt) {
    // The damaged image makes the tool's log report failure: status 6, the tool no longer running,
    // and an error headed "update failed" and "Log:", without a trailing newline or any carriage
    // return.
    CliRun run = Update("KCM-485_2.15_damaged.bl2");
    EXPECT_EQ(run.status, 6) << run.err;
    json document = run.Results("update").at(0);
    EXPECT_EQ(document["outcome"], "log_reports_failure");
    EXPECT_EQ(document["tool_running"], false);
    EXPECT_TRUE(document["error"].get<std::string>().starts_with("update failed\nLog: "));
    EXPECT_FALSE(document["error"].get<std::string>().ends_with("\n")) << document["error"];
    EXPECT_EQ(document["error"].get<std::string>().find('\r'), std::string::npos);
    const std::string log = document["log"];
    // The log is a file in the firmware's folder, named by the start time.
    EXPECT_TRUE(fs::is_regular_file(log));
    EXPECT_EQ(fs::path(log).parent_path(), m_folder);
    EXPECT_TRUE(HasShape(fs::path(log).filename().string(),
                         "####-##-##_##-##-##_KORAVIN_Firmware_Update.log"));

    // The device now waits in its update mode, silent on Modbus.
    run = Update("KCM-485_2.15.bl2");
    // Because the failed update left the device in update mode, the normal update fails with no
    // answer and points to --in-update-mode; the steps depend on this order.
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.Results("update").at(0)["outcome"], "no_answer");
    EXPECT_NE(run.err.find("--in-update-mode"), std::string::npos);

    // With --in-update-mode the update succeeds, and identify then reports revision 2.15.
    run = Update("KCM-485_2.15.bl2", {"--in-update-mode"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Results("update").at(0)["outcome"], "valid");
    EXPECT_EQ(RunCli(Words{"identify", "--format", "json"} + Device(1, 9600, "even", 1, "COM4"))
                  .Results("identification")
                  .at(0)["identification"]["revision"],
              "2.15");
}

// A tool that cannot start: the device was told to update and waits in its update mode, which
// the command line says.
TEST_F(CliUpdateOnSim, AToolThatCannotStartLeavesTheDeviceWaitingAndSaysSo) {
    const fs::path tool = m_folder / "broken-tool";
    // The interpreter its first line names does not exist, so the tool cannot start even though
    // its owner may execute it.
    std::ofstream(tool) << "#!/nonexistent/interpreter\n";
    fs::permissions(tool, fs::perms::owner_all);
    const CliRun run = RunCli(Words{"update", "--format", "json", "--yes", "--tool", tool.string(),
                                    "--firmware", (m_folder / "KCM-485_2.15.bl2").string()} +
                              Device(1, 9600, "even", 1, "COM4"));
    EXPECT_EQ(run.status, 6) << run.err;
    const json update = run.Results("update").at(0);
    EXPECT_EQ(update["outcome"], "tool_not_started");
    EXPECT_NE(update["error"].get<std::string>().find(
                  "the device waits in its update mode: once the update tool can run, repeat "
                  "with --in-update-mode"),
              std::string::npos)
        << update["error"];
}

// Ctrl+C while the tool runs: the tool goes on by itself. A first Ctrl+C says so and waits for
// it; a second one leaves it running, and the command line says that too.
TEST_F(CliUpdateOnSim, CtrlCDuringTheUpdateTellsTheTruth) {
    // A tool that writes its log for three seconds, then its success.
    const fs::path tool = m_folder / "slow-tool";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "for arg; do case $arg in -log=*) log=${arg#-log=};; esac; done\n"
                           "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
                           "  printf '00:00:0%s slow-tool: block %s\\r\\n' $i $i >> \"$log\"\n"
                           "  sleep 0.3\n"
                           "done\n"
                           "printf '00:00:10 slow-tool: Operation completed successfully\\r\\n' "
                           ">> \"$log\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    // interrupts is how many SIGINTs to send: the first 2000 ms after the start, a second 300 ms
    // later; sent counts them so each goes once.
    const auto update = [&](int interrupts) {
        return RunCli(Words{"update", "--format", "jsonl", "--yes", "--in-update-mode", "--tool",
                            tool.string(), "--firmware", (m_folder / "KCM-485_2.15.bl2").string()} +
                          Device(1, 9600, "even", 1, "COM4"),
                      [sent = 0, interrupts](pid_t pid, const std::string&,
                                             std::chrono::milliseconds since) mutable {
                          // The tool starts after the command's wait and the port's release.
                          if (sent < interrupts &&
                              since > std::chrono::milliseconds(2000 + 300 * sent)) {
                              kill(pid, SIGINT);
                              ++sent;
                          }
                          return false;
                      });
    };

    // One Ctrl+C: the program waits for the tool, reads its log and reports valid, yet exits with
    // 130 for the signal.
    CliRun run = update(1);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("Ctrl+C: the update tool goes on by itself; waiting for its end"),
              std::string::npos)
        << run.err;
    json result = run.Results("update").at(0);
    EXPECT_EQ(result["outcome"], "valid") << "waited for: " << result;
    EXPECT_EQ(result["tool_running"], false);
    EXPECT_EQ(run.err.find("log-unreadable"), std::string::npos) << run.err;

    // Two: the program ends without waiting, the tool still running, outcome interrupted.
    run = update(2);
    EXPECT_EQ(run.status, 130) << run.err;
    result = run.Results("update").at(0);
    EXPECT_EQ(result["outcome"], "interrupted");
    EXPECT_EQ(result["tool_running"], true);
    EXPECT_NE(run.err.find("the update tool was left running"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the device may be in its update mode"), std::string::npos) << run.err;
    // And it was: its log ends with its success a while later.
    const std::string log = result["log"];
    std::string text;
    // Rereads the whole log up to 100 times, 100 ms apart, about ten seconds, until the success
    // line appears.
    for (int k = 0; k < 100 && text.find("Operation completed") == std::string::npos; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream file(log);
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_NE(text.find("Operation completed successfully"), std::string::npos) << text;
}

} // namespace
} // namespace koravin::cli::test
