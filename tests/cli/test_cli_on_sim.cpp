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

std::vector<std::string> Device(int slave, int baud, const std::string& parity, int stop,
                                const std::string& port = "COM3") {
    return {"--port",   port,   "--slave", std::to_string(slave), "--baud", std::to_string(baud),
            "--parity", parity, "--stop",  std::to_string(stop)};
}

using Words = std::vector<std::string>;

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CliOnSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_sim = std::make_unique<sim::test::SimulatorProcess>(kDevices);
        ASSERT_TRUE(s_sim->Ready());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    static std::unique_ptr<sim::test::SimulatorProcess> s_sim;
};
std::unique_ptr<sim::test::SimulatorProcess> CliOnSim::s_sim;

using Found = std::tuple<int, int, std::string, int>; // slave, baud, parity, stop

std::set<Found> DevicesOf(const json& list) {
    std::set<Found> found;
    for (const json& device : list) {
        EXPECT_EQ(device["port"], "COM3");
        found.emplace(device["slave"], device["baud"], device["parity"], device["stop"]);
    }
    return found;
}

TEST_F(CliOnSim, ScanListsTheDevicesThatAnswerAtItsSettings) {
    CliRun run = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "even",
                              "--stop", "1", "--from", "1", "--to", "2", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    json document = run.Json();
    EXPECT_EQ(document["found"], 1);
    EXPECT_EQ(DevicesOf(document["devices"]), (std::set<Found>{{1, 9600, "even", 1}}));
    EXPECT_EQ(run.err, "1 device/s found\n");

    // One line a device; the table and csv with the device list's columns.
    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "19200", "--parity", "odd", "--stop",
                       "2", "--to", "3", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.JsonLines().size(), 1U);
    EXPECT_EQ(run.JsonLines()[0],
              json::parse(R"({"port":"COM3","slave":2,"baud":19200,"parity":"odd","stop":2})"));
    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "115200", "--parity", "odd", "--stop",
                       "1", "--to", "4", "--format", "csv", "--language", "de"});
    EXPECT_EQ(run.out, "Slaveadresse;Com Port;Baudrate;Parity;Stop Bits\n4;COM3;115200;odd;1\n");
    EXPECT_EQ(run.err, "1 Gerät/e gefunden.\n");

    run = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "odd", "--stop", "1",
                       "--from", "1", "--to", "2", "--format", "json"});
    EXPECT_EQ(run.status, 4) << "nothing found is no answer";
    EXPECT_EQ(run.Json()["devices"], json::array());
    EXPECT_EQ(run.err, "no devices found\n");
}

// A port on the network by its URL: the bus served over RFC 2217, where the line's parity is
// real, so a scan at the wrong parity finds nothing.
TEST(CliOnRemotePort, ScansAndReadsThroughAnRfc2217Url) {
    sim::test::SimulatorProcess sim({"COM3:1@9600,even,1", "COM3:2@9600,none,1"},
                                    {"--rfc2217", "0"});
    ASSERT_TRUE(sim.Ready());
    std::ifstream entry(sim.PortsDir() / "COM3");
    std::string url;
    std::getline(entry, url);
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0U) << url;

    const auto scan = [&](const char* parity) {
        return RunCli(Words{"scan", "--port", url, "--baud", "9600", "--parity", parity, "--stop",
                            "1", "--to", "3", "--format", "jsonl"});
    };
    CliRun run = scan("even");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.JsonLines().size(), 1U);
    EXPECT_EQ(run.JsonLines()[0]["slave"], 1);
    EXPECT_EQ(run.JsonLines()[0]["port"], url);
    run = scan("none");
    ASSERT_EQ(run.JsonLines().size(), 1U);
    EXPECT_EQ(run.JsonLines()[0]["slave"], 2);

    run = RunCli(Words{"read", "--port", url, "--slave", "1", "--baud", "9600", "--parity", "even",
                       "--stop", "1", "--start", "4", "--count", "2", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.JsonLines().size(), 1U);
    EXPECT_EQ(run.JsonLines()[0]["slave"], 1);
}

TEST_F(CliOnSim, ExtendedScanFindsEveryDeviceAtItsSettings) {
    const CliRun run =
        RunCli(Words{"extended-scan", "--port", "COM3", "--to", "5", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const json document = run.Json();
    // 4800: 125 ms, 9600 and 19200: 77 ms, 57600 and 115200: 49 ms; 6 passes of 5 addresses.
    EXPECT_EQ(document["estimate_seconds"], 11);
    EXPECT_TRUE(run.err.starts_with("estimated time: 00:11 min\n")) << run.err;
    // A pseudo-terminal carries no parity-enable bit: even and no parity find the same devices.
    EXPECT_EQ(DevicesOf(document["devices"]), (std::set<Found>{{1, 9600, "even", 1},
                                                               {1, 9600, "none", 1},
                                                               {2, 19200, "odd", 2},
                                                               {3, 4800, "even", 1},
                                                               {3, 4800, "none", 1},
                                                               {4, 115200, "odd", 1},
                                                               {5, 57600, "even", 2},
                                                               {5, 57600, "none", 2}}));
    EXPECT_EQ(document["found"], document["devices"].size());
}

TEST_F(CliOnSim, IdentifyReadsTheSettingsAndTheDeviceInformation) {
    CliRun run = RunCli(Words{"identify", "--format", "json"} + Device(2, 19200, "odd", 2));
    EXPECT_EQ(run.status, 0) << run.err;
    json document = run.Json();
    EXPECT_EQ(document["outcome"], "ok");
    EXPECT_EQ(document["settings"], json::parse(R"({"slave":2,"baud":19200,"parity":"odd","stop":2,
                              "conversion_factor":1})"));
    EXPECT_EQ(document["identification"]["vendor_name"], "KORAVIN Messtechnik GmbH");
    EXPECT_EQ(document["identification"]["revision"], "2.14");
    EXPECT_EQ(document["identification"].size(), 9U);

    // A device that refuses function 43: its settings, then the exception.
    run = RunCli(Words{"identify", "--format", "json"} + Device(5, 57600, "even", 2));
    EXPECT_EQ(run.status, 5);
    document = run.Json();
    EXPECT_EQ(document["outcome"], "mismatch");
    EXPECT_EQ(document["error"], "slave address/function mismatch, error code: 0x01");
    EXPECT_EQ(document["settings"]["stop"], 2);
    EXPECT_EQ(run.err, "slave address/function mismatch, error code: 0x01\n");
}

TEST_F(CliOnSim, ReadsOnceAndCyclicallyAsTheRegisterListShowsThem) {
    CliRun run = RunCli(Words{"read", "--format", "json"} + Device(1, 9600, "even", 1));
    EXPECT_EQ(run.status, 0) << run.err;
    const json document = run.Json();
    EXPECT_EQ(document["slave"], 1);
    ASSERT_EQ(document["readings"].size(), 1U);
    const json& reading = document["readings"][0];
    EXPECT_EQ(reading["outcome"], "ok");
    EXPECT_EQ(reading["registers"].size(), 73U);
    EXPECT_EQ(reading["registers"]["4"], 1);                       // the conversion factor
    EXPECT_NEAR(reading["registers"]["22"].get<int>(), 5000, 100); // hundredths of a hertz
    EXPECT_TRUE(HasShape(reading["time"].get<std::string>(), "####-##-##T##:##:##.###+##:##"));

    // The export's columns; the period raised to the baud rate's shortest.
    run = RunCli(Words{"read", "--format", "csv", "--samples", "3", "--interval", "100",
                       "--language", "de"} +
                 Device(1, 9600, "even", 1));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Die Zykluszeit ist bei 9600 Baud mindestens 333 ms.\n");
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 4U);
    const auto fields = [](const std::string& line) {
        std::vector<std::string> cells;
        std::size_t begin = 0;
        for (std::size_t end; (end = line.find(';', begin)) != std::string::npos; begin = end + 1)
            cells.push_back(line.substr(begin, end - begin));
        cells.push_back(line.substr(begin));
        return cells;
    };
    const std::vector<std::string> headings = fields(lines[0]);
    ASSERT_EQ(headings.size(), 76U);
    EXPECT_EQ(headings[0], "Datum [YYYY-MM-DD hh:mm:ss]");
    EXPECT_EQ(headings[2], "Fehlermeldung");
    EXPECT_EQ(headings[3], "[4] Wandlerfaktor");
    EXPECT_EQ(headings[21], "[22] Frequenz [Hz]");
    EXPECT_EQ(headings[75], "[76] Ringpuffer[49][mA]");
    for (std::size_t row = 1; row < lines.size(); ++row) {
        const std::vector<std::string> cells = fields(lines[row]);
        ASSERT_EQ(cells.size(), 76U);
        EXPECT_TRUE(HasShape(cells[0], "####-##-## ##:##:##"));
        EXPECT_EQ(cells[1], "1");
        EXPECT_EQ(cells[2], "");
        EXPECT_TRUE(HasShape(cells[21], "##.##") || HasShape(cells[21], "###.##")) << cells[21];
    }

    // A range that leaves the register map: the device's exception in the error column.
    run = RunCli(Words{"read", "--format", "jsonl", "--start", "70", "--count", "10"} +
                 Device(1, 9600, "even", 1));
    EXPECT_EQ(run.status, 5);
    ASSERT_EQ(run.JsonLines().size(), 1U);
    EXPECT_EQ(run.JsonLines()[0]["outcome"], "mismatch");
    EXPECT_EQ(run.JsonLines()[0]["error_code"], 2);
    EXPECT_EQ(run.JsonLines()[0]["registers"], json::object());
}

TEST_F(CliOnSim, ExitStatusTellsWhatWentWrong) {
    const std::string com3 = (s_sim->PortsDir() / "COM3").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* message; // in stderr
    };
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

    // A port another program holds.
    const int held = open(com3.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const CliRun busy = RunCli(Words{"scan", "--port", "COM3", "--baud", "9600", "--parity", "even",
                                     "--stop", "1", "--to", "1"});
    close(held);
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.err, "koravin-cli: COM3: Device or resource busy\n");
}

TEST_F(CliOnSim, WriteSettingsFollowsTheDevice) {
    CliRun run = RunCli(
        Words{"write-settings", "--new-slave", "16", "--new-baud", "19200", "--format", "json"} +
        Device(6, 9600, "even", 1));
    EXPECT_EQ(run.status, 0) << run.err;
    json document = run.Json();
    EXPECT_EQ(document["confirmed"], true);
    EXPECT_EQ(document["settings"],
              json::parse(R"({"port":"COM3","slave":16,"baud":19200,"parity":"even","stop":1,
                              "conversion_factor":1})"));
    EXPECT_EQ(RunCli(Words{"identify"} + Device(16, 19200, "even", 1)).status, 0);
    EXPECT_EQ(RunCli(Words{"identify"} + Device(6, 9600, "even", 1)).status, 4);

    // Refused by the device: nothing changes.
    run = RunCli(Words{"write-settings", "--new-factor", "11", "--format", "json"} +
                 Device(16, 19200, "even", 1));
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.Json()["confirmed"], false);
    EXPECT_EQ(run.Json()["error"], "slave address/function mismatch, error code: 0x03");
    EXPECT_TRUE(run.err.ends_with("changes discarded\n")) << run.err;
    EXPECT_EQ(RunCli(Words{"identify", "--format", "json"} + Device(16, 19200, "even", 1))
                  .Json()["settings"]["conversion_factor"],
              1);
}

TEST_F(CliOnSim, RestartSilencesTheDevice) {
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
                   if (!sent && std::count(out.begin(), out.end(), '\n') >= 2) {
                       kill(pid, SIGINT);
                       sent = true;
                   }
                   return false;
               });
    EXPECT_EQ(run.status, 130);
    EXPECT_GE(run.JsonLines().size(), 2U);
    for (const json& reading : run.JsonLines())
        EXPECT_EQ(reading["outcome"], "ok");

    // A scan prints what it found before the signal.
    run = RunCli(
        {"scan", "--port", "COM3", "--baud", "9600", "--parity", "even", "--stop", "1", "--format",
         "json"},
        [sent = false](pid_t pid, const std::string&, std::chrono::milliseconds since) mutable {
            if (!sent && since > std::chrono::milliseconds(800)) {
                kill(pid, SIGINT);
                sent = true;
            }
            return false;
        });
    EXPECT_EQ(run.status, 130);
    const std::set<Found> found = DevicesOf(run.Json()["devices"]);
    EXPECT_TRUE(found.contains({1, 9600, "even", 1}));
    EXPECT_FALSE(found.contains({200, 9600, "even", 1})) << "stopped long before address 200";
}

TEST_F(CliOnSim, AClosedStdoutEndsQuietly) {
    const CliRun run = RunCli(Words{"read", "--format", "jsonl", "--interval", "100"} +
                                  Device(4, 115200, "odd", 1),
                              [](pid_t, const std::string& out, auto) { return !out.empty(); });
    EXPECT_EQ(run.status, 141);
    EXPECT_EQ(run.err, "");
}

class CliUpdateOnSim : public CliOnSim {
protected:
    CliUpdateOnSim() {
        fs::create_directories(m_folder);
        for (const char* name : {"KCM-485_2.15.bl2", "KCM-485_2.15_damaged.bl2"})
            fs::copy_file(fs::path(KORAVIN_FIRMWARE_DIR) / name, m_folder / name);
    }
    ~CliUpdateOnSim() override { fs::remove_all(m_folder); }

    CliRun Update(const std::string& firmware, const std::vector<std::string>& more = {}) {
        return RunCli(Words{"update", "--format", "json", "--yes", "--tool", KORAVIN_UPDATE_TOOL,
                            "--firmware", (m_folder / firmware).string()} +
                      Device(1, 9600, "even", 1, "COM4") + more);
    }

    const fs::path m_folder =
        fs::temp_directory_path() / ("koravin-cli-update-" + std::to_string(getpid()));
};

TEST_F(CliUpdateOnSim, TheToolsLogIsJudgedAsTheWindowJudgesIt) {
    CliRun run = Update("KCM-485_2.15_damaged.bl2");
    EXPECT_EQ(run.status, 6) << run.err;
    json document = run.Json();
    EXPECT_EQ(document["outcome"], "log-reports-failure");
    EXPECT_TRUE(document["message"].get<std::string>().starts_with("update failed\nLog: "));
    const std::string log = document["log"];
    EXPECT_TRUE(fs::is_regular_file(log));
    EXPECT_EQ(fs::path(log).parent_path(), m_folder);
    EXPECT_TRUE(HasShape(fs::path(log).filename().string(),
                         "####-##-##_##-##-##_KORAVIN_Firmware_Update.log"));

    // The device now waits in its update mode, silent on Modbus.
    run = Update("KCM-485_2.15.bl2");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.Json()["outcome"], "no-connection");
    EXPECT_NE(run.err.find("--in-update-mode"), std::string::npos);

    run = Update("KCM-485_2.15.bl2", {"--in-update-mode"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Json()["outcome"], "succeeded");
    EXPECT_EQ(run.Json()["message"], "update successful");
    EXPECT_EQ(RunCli(Words{"identify", "--format", "json"} + Device(1, 9600, "even", 1, "COM4"))
                  .Json()["identification"]["revision"],
              "2.15");
}

} // namespace
} // namespace koravin::cli::test
