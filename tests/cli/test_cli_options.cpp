// The command line judged before any port is opened: what it accepts, and how it refuses.
#include "cli/exit_status.h"
#include "cli/options.h"

#include "link/line_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace koravin::cli {
namespace {

namespace fs = std::filesystem;

// Splits a command line at each single space into argv-style words, with no quoting. An empty line
// gives no words and a trailing space adds nothing, but a leading or doubled space yields an empty
// word. When find returns npos, end - begin wraps and substr clamps it to the rest of the line, so
// "scan --port COM3" becomes {"scan", "--port", "COM3"}.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < line.size()) {
        const std::size_t end = line.find(' ', begin);
        words.push_back(line.substr(begin, end - begin));
        begin = end == std::string::npos ? line.size() : end + 1;
    }
    return words;
}

// Every test through here gets US English messages. The terminal flag decides the default output
// format, as the two read cases in WhatIsAcceptedAndItsDefaults show: without a terminal it is
// JsonLines, with one it is Table.
std::variant<Invocation, EarlyExit> Parse(const std::string& line, bool terminal = false) {
    return ParseCommandLine(Words(line), terminal, kUsEnglish);
}

// Starts with a space so it can be appended straight after a command word. It names one slave, so
// commands that refuse --slave, such as scan, build their lines without it.
const std::string kDevice = " --port COM3 --slave 1 --baud 9600 --parity even --stop 1";

// Each line must be refused before anything is opened, with BadCommandLine and a text that begins
// with the expected first line. Later lines of the text, such as a pointer to help, are not
// compared.
TEST(CliOptions, ABadOptionIsNamedWithWhatItAccepts) {
    struct Case {
        std::string line;
        std::string message; // the message's first line
    };
    // The cases cover fixed value lists, number ranges, duplicates, missing values and rules
    // across options. For example, --start 65500 with --count 37 would end at register 65536, past
    // the last register 65535, so the start is the option refused. The two doubled --port cases
    // differ: read refuses a second --port outright, while scan refuses only the same port given
    // twice, even when the second is written in lower case.
    for (const auto& [line, message] : std::vector<Case>{
             {"", "Usage: koravin-cli COMMAND"},
             {"probe --port COM3", "unknown command \"probe\""},
             {"scan --port COM3 --baud 9601 --parity even --stop 1",
              "option --baud: \"9601\" is not accepted, it takes 4800, 9600, 19200, 57600 or "
              "115200"},
             {"scan --port COM3 --baud 9600 --parity mark --stop 1",
              "option --parity: \"mark\" is not accepted, it takes even, none or odd"},
             {"scan --port COM3 --baud 9600 --parity even --stop 1.5",
              "option --stop: \"1.5\" is not accepted, it takes 1 or 2"},
             {"scan --port COM3 --baud 9600 --parity even --stop 1 --from 0",
              "option --from: \"0\" is not accepted, it takes a slave address from 1 to 248"},
             {"scan --port COM3 --baud 9600 --parity even --stop 1 --to 249",
              "option --to: \"249\" is not accepted, it takes a slave address from 1 to 248"},
             {"scan --port COM3 --baud 9600 --parity even --stop 1 --from 9 --to 8",
              "--from 9 is above --to 8"},
             {"scan --port COM0 --baud 9600 --parity even --stop 1",
              "option --port: \"COM0\" is not accepted, it takes COM1 to COM254, the path of a "
              "device (/dev/ttyUSB0) or an address rfc2217://host:port, tcp://host:port or "
              "mbtcp://host[:port]"},
             {"scan --port ttyUSB0 --baud 9600 --parity even --stop 1",
              "option --port: \"ttyUSB0\" is not accepted"},
             {"scan --port rfc2217://gw:0 --baud 9600 --parity even --stop 1",
              "option --port: \"rfc2217://gw:0\" is not accepted"},
             {"scan --port COM3 --parity even --stop 1", "option --baud is missing"},
             {"scan --port COM3 --baud 9600 --parity even --stop 1 --slave 3",
              "unknown option --slave"},
             {"scan --port COM3 --baud 9600 --baud 4800 --parity even --stop 1",
              "option --baud is given twice"},
             {"scan --port COM3 --baud 9600 --parity even --stop", "option --stop needs a value"},
             {"extended-scan --port COM3 --baud 9600,1200",
              "option --baud: \"1200\" is not accepted"},
             {"extended-scan --port COM3 --parity even,", "option --parity: \"\" is not accepted"},
             {"read" + kDevice + " --count 0",
              "option --count: \"0\" is not accepted, it takes a count from 1 to 125"},
             {"read" + kDevice + " --count 126", "option --count: \"126\" is not accepted"},
             {"read" + kDevice + " --count=-5", "option --count: \"-5\" is not accepted"},
             {"read" + kDevice + " --start 65500 --count 37",
              "option --start: \"65500\" is not accepted, it takes a register address from 0 to "
              "65535, to the end of the range"},
             {"read" + kDevice + " --interval 0", "option --interval: \"0\" is not accepted"},
             {"read" + kDevice + " --samples 0", "option --samples: \"0\" is not accepted"},
             {"read --port COM3 --slave 249 --baud 9600 --parity even --stop 1",
              "option --slave: \"249\" is not accepted"},
             {"read" + kDevice + " --format xml",
              "option --format: \"xml\" is not accepted, it takes table, csv, json or jsonl"},
             {"read" + kDevice + " --language fr", "option --language: \"fr\" is not accepted"},
             {"write-settings" + kDevice,
              "give at least one of --new-slave, --new-baud, --new-parity, --new-stop, "
              "--new-factor"},
             {"write-settings" + kDevice + " --new-slave 0",
              "option --new-slave: \"0\" is not accepted"},
             {"write-settings" + kDevice + " --new-baud 38400",
              "option --new-baud: \"38400\" is not accepted"},
             {"write-settings" + kDevice + " --new-factor 65536",
              "option --new-factor: \"65536\" is not accepted, it takes a number from 0 to 65535"},
             {"restart" + kDevice + " --yes", "unknown option --yes"},
             {"update" + kDevice, "option --firmware is missing"},
             {"read" + kDevice + " -- COM4", "unexpected argument \"COM4\""},
             {"--port COM3", "a command is missing"},
             {"read --port COM3 --port COM4 --slave 1 --baud 9600 --parity even --stop 1",
              "option --port is given twice"},
             {"scan --port COM3 --port com3 --baud 9600 --parity even --stop 1",
              "port COM3 is given twice"},
             {"scan --port rfc2217://gw:4001?latency=99999 --baud 9600 --parity even --stop 1",
              "option --port: \"rfc2217://gw:4001?latency=99999\" is not accepted: latency must "
              "be 0 to 60000 ms"},
             {"read" + kDevice + " --slave 3", "option --slave is given twice"},
             {"read --port COM3 --slave 1,0 --baud 9600 --parity even --stop 1",
              "option --slave: \"1,0\" is not accepted, it takes slave addresses from 1 to 248, "
              "as a list (1,7,32-40)"},
             {"read --port COM3 --slave 9-7 --baud 9600 --parity even --stop 1",
              "option --slave: \"9-7\" is not accepted"},
             {"restart --port COM3 --slave 1,2 --baud 9600 --parity even --stop 1",
              "option --slave: \"1,2\" is not accepted, it takes a slave address from 1 to 248"},
             {"write-settings --port COM3 --slave 1,2 --baud 9600 --parity even --stop 1 "
              "--new-slave 5",
              "--new-slave is for one device only"},
             {"read" + kDevice + " --layout tall", "option --layout: \"tall\" is not accepted"},
             {"read" + kDevice + " --trace=frames", "option --trace: \"frames\" is not accepted"},
             {"read" + kDevice + " --capture out.txt",
              "option --capture: \"out.txt\" is not accepted, it takes a file ending in .pcap, "
              ".jsonl or .csv"},
             {"read" + kDevice + " --extra-wait 60001",
              "option --extra-wait: \"60001\" is not accepted"},
             {"read" + kDevice + " --raw=yes", "unknown option --raw=yes"},
             {"identify" + kDevice + " --ports-file /nowhere/ports",
              "cannot read the port list /nowhere/ports: No such file or directory"},
         }) {
        // ASSERT ends the test if an Invocation comes back, so the std::get below never meets the
        // wrong alternative.
        const auto verdict = Parse(line);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(verdict)) << line;
        const EarlyExit& exit = std::get<EarlyExit>(verdict);
        EXPECT_EQ(exit.status, ExitStatus::BadCommandLine) << line;
        // An empty line yields the bare usage text, so only the real refusals are expected to
        // carry the program name prefix.
        const std::string prefix = line.empty() ? "" : "koravin-cli: ";
        // substr clamps to the text's length, so a text shorter than the expected prefix compares
        // unequal instead of throwing.
        EXPECT_EQ(exit.text.substr(0, prefix.size() + message.size()), prefix + message) << line;
    }
}

TEST(CliOptions, MessagesFollowTheChosenLanguage) {
    // A --language inside the line outranks the language passed in, even though it comes before
    // the failing --count. Here the whole text is compared, including its second line, which
    // points to that command's help.
    const auto verdict =
        ParseCommandLine(Words("read --language de" + kDevice + " --count 0"), false, kUsEnglish);
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(verdict));
    EXPECT_EQ(std::get<EarlyExit>(verdict).text,
              "koravin-cli: Option --count: \"0\" geht nicht, erlaubt ist eine Anzahl von 1 bis "
              "125\nMehr mit \"koravin-cli read --help\".\n");
    // Help is not an error: it exits with Success, in the default language passed in, here German.
    const auto help = ParseCommandLine({"scan", "--help"}, false, kGerman);
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(help));
    EXPECT_EQ(std::get<EarlyExit>(help).status, ExitStatus::Success);
    EXPECT_TRUE(std::get<EarlyExit>(help).text.starts_with("Aufruf: koravin-cli scan"));
}

TEST(CliOptions, WhatIsAcceptedAndItsDefaults) {
    // --from is left out and defaults to 1. The lower-case port name is normalised to COM12, and
    // its number is kept as portNumber.
    auto verdict = Parse("scan --port com12 --baud 19200 --parity odd --stop 2 --to 10");
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    Invocation call = std::get<Invocation>(verdict);
    EXPECT_EQ(call.Port().name, "COM12");
    EXPECT_EQ(call.device.portNumber, 12);
    EXPECT_EQ(call.device.baudRate, 19200);
    EXPECT_EQ(call.device.parity, ParityCode::Odd);
    EXPECT_EQ(call.device.stopBits, StopBitsCode::Two);
    EXPECT_EQ(call.firstAddress, 1);
    EXPECT_EQ(call.lastAddress, 10);
    EXPECT_EQ(call.format, Format::JsonLines); // not a terminal

    // The --name=value form is accepted. A device path has no COM number, so portNumber stays 0.
    // Without --start or --count the read covers 73 registers from register 4 onward.
    verdict = Parse("read --port=/dev/ttyUSB0 --slave 5 --baud=4800 --parity none --stop 1", true);
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    call = std::get<Invocation>(verdict);
    EXPECT_EQ(call.Port().device, "/dev/ttyUSB0");
    EXPECT_EQ(call.device.portNumber, 0);
    EXPECT_EQ(call.format, Format::Table);
    EXPECT_EQ(call.start, 4);
    EXPECT_EQ(call.count, 73);
    EXPECT_FALSE(call.Cyclic());

    // Giving --samples makes the read cyclic; without it, as in the case above, Cyclic() is false.
    verdict = Parse("read" + kDevice + " --samples 10 --format csv --start 0 --count 5");
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    EXPECT_TRUE(std::get<Invocation>(verdict).Cyclic());
    EXPECT_EQ(std::get<Invocation>(verdict).format, Format::Csv);

    // Only the settings that are given get set: the new slave address stays empty, so this
    // settings write changes parity and stop bits alone.
    verdict = Parse("write-settings" + kDevice + " --new-parity odd --new-stop 2");
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    EXPECT_EQ(std::get<Invocation>(verdict).newParity, ParityCode::Odd);
    EXPECT_EQ(std::get<Invocation>(verdict).newStopBits, StopBitsCode::Two);
    EXPECT_FALSE(std::get<Invocation>(verdict).newSlave);
}

// What scripts write: every word an output uses for a setting, options before the command,
// help in every place it is asked for, the end of the options, relative device paths.
TEST(CliOptions, WhatScriptsWriteIsTakenAsMeant) {
    // Returns the parsed Invocation. On a refusal it records a failure with the refusal text and
    // returns a default Invocation, so the caller's checks fail instead of throwing. The streamed
    // text is evaluated only when the check fails, that is only when the verdict holds an
    // EarlyExit, so the std::get there cannot throw.
    const auto accepted = [](const std::string& line) {
        const auto verdict = Parse(line);
        EXPECT_TRUE(std::holds_alternative<Invocation>(verdict))
            << line << ": " << std::get<EarlyExit>(verdict).text;
        return std::holds_alternative<Invocation>(verdict) ? std::get<Invocation>(verdict)
                                                           : Invocation{};
    };
    // The parity as a scan's csv and table write it.
    EXPECT_EQ(accepted("read --port COM3 --slave 1 --baud 9600 --parity no --stop 1").device.parity,
              ParityCode::None);
    // Parity words are accepted in any letter case.
    EXPECT_EQ(accepted("scan --port COM3 --baud 9600 --parity EVEN --stop 1").device.parity,
              ParityCode::Even);
    // With no --baud or --stop given, this row keeps the baud flag and both stop-bit flags, while
    // the parity list sets one flag per word.
    EXPECT_EQ(accepted("extended-scan --port COM3 --parity no,odd").matrix.rows[1].mask,
              RowMask::BaudRate | RowMask::NoParity | RowMask::Odd | RowMask::OneStop |
                  RowMask::TwoStop);
    // Options before the command, and the end of the options.
    EXPECT_EQ(accepted("--format csv --language de read" + kDevice + " --").format, Format::Csv);
    // The count follows the start unless it is given: to the end of the register map.
    struct Range {
        std::string options;
        int start, count;
    };
    // Unless --count is given, the count runs to the end of the register map, which these cases
    // put at 77: start 22 gives 55 and start 0 gives 77. At 76, and past the map at 300, the count
    // is 1. An explicit count wins whichever order the two options come in.
    for (const auto& [options, start, count] :
         {Range{"--start 22", 22, 55}, Range{"--start 0", 0, 77}, Range{"--start 76", 76, 1},
          Range{"--start 300", 300, 1}, Range{"--start 22 --count 2", 22, 2},
          Range{"--count 2 --start 22", 22, 2}}) {
        const Invocation call = accepted("read" + kDevice + " " + options);
        EXPECT_EQ(call.start, start) << options;
        EXPECT_EQ(call.count, count) << options;
    }
    // A relative device path, from the working folder.
    EXPECT_EQ(
        accepted("read --port ./ttyV0 --slave 1 --baud 9600 --parity even --stop 1").Port().device,
        (fs::current_path() / "ttyV0").string());
    EXPECT_EQ(accepted("scan --port dev/../ttyV1 --baud 9600 --parity even --stop 1").Port().device,
              (fs::current_path() / "ttyV1").string());

    // Help, wherever it is asked for, in the language asked for.
    struct Help {
        std::string line;
        std::string starts;
    };
    // Each of these is a successful early exit. General help comes from --help or from help alone.
    // Help for one command comes from help COMMAND, from --help after the command, or from -h,
    // even after an incomplete set of options.
    for (const auto& [line, starts] : {
             Help{"--help", "Usage: koravin-cli COMMAND"},
             Help{"--language de --help", "Aufruf: koravin-cli BEFEHL"},
             Help{"help", "Usage: koravin-cli COMMAND"},
             Help{"help read", "Usage: koravin-cli read"},
             Help{"--format json read --help", "Usage: koravin-cli read"},
             Help{"read --port COM3 -h", "Usage: koravin-cli read"},
         }) {
        const auto verdict = Parse(line);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(verdict)) << line;
        EXPECT_EQ(std::get<EarlyExit>(verdict).status, ExitStatus::Success) << line;
        EXPECT_TRUE(std::get<EarlyExit>(verdict).text.starts_with(starts)) << line;
    }
}

TEST(CliOptions, TheExtendedScansListsMakeItsMatrix) {
    // Lists may come in any order: 19200,4800 with odd parity and stop bits 2,1 ticks rows 0 and 2
    // only, each with the same flags and the given address range.
    auto verdict = Parse("extended-scan --port COM3 --baud 19200,4800 --parity odd --stop 2,1 "
                         "--from 5 --to 9");
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    ScanMatrix matrix = std::get<Invocation>(verdict).matrix;
    EXPECT_EQ(matrix.portNumber, 3);
    const std::uint8_t ticked =
        RowMask::BaudRate | RowMask::Odd | RowMask::OneStop | RowMask::TwoStop;
    for (int row = 0; row < kScanRowCount; ++row) {
        const ScanRow& settings = matrix.rows[static_cast<std::size_t>(row)];
        // Rows not named by the lists stay fully clear, and their address range is not checked.
        EXPECT_EQ(settings.mask, row == 0 || row == 2 ? ticked : 0) << row;
        if (settings.mask) {
            EXPECT_EQ(settings.firstAddress, 5);
            EXPECT_EQ(settings.lastAddress, 9);
        }
    }
    // Without lists, everything.
    verdict = Parse("extended-scan --port COM3");
    ASSERT_TRUE(std::holds_alternative<Invocation>(verdict));
    matrix = std::get<Invocation>(verdict).matrix;
    for (const ScanRow& row : matrix.rows)
        EXPECT_EQ(row.mask, 0x3F);
}

// The update is checked whole before the device is told to update: a device left in its update
// mode without a tool would wait there.
class CliUpdateOptions : public ::testing::Test {
protected:
    // Builds, in a folder of this process's own, a firmware file inside fw, a script the owner may
    // execute and a file the owner may only read. Each refusal below then has a real file to
    // judge.
    CliUpdateOptions() {
        fs::create_directories(m_folder / "fw");
        std::ofstream(m_folder / "fw/dev.bl2") << "firmware";
        std::ofstream(m_folder / "tool") << "#!/bin/sh\n";
        fs::permissions(m_folder / "tool", fs::perms::owner_all);
        std::ofstream(m_folder / "not-executable") << "data";
        fs::permissions(m_folder / "not-executable", fs::perms::owner_read);
    }
    // Removes the whole folder after each test, so the ezbl_comm copy made in one test never
    // reaches another.
    ~CliUpdateOptions() override { fs::remove_all(m_folder); }

    // Parses an update over kDevice and returns "accepted", or the refusal text cut before its
    // last "\ntry" line, so the expectations name only the reason. Without such a line, rfind
    // gives npos and the whole text is kept.
    std::string Refusal(const std::string& options) {
        const auto verdict = Parse("update" + kDevice + " " + options);
        if (!std::holds_alternative<EarlyExit>(verdict))
            return "accepted";
        EXPECT_EQ(std::get<EarlyExit>(verdict).status, ExitStatus::BadCommandLine);
        const std::string& text = std::get<EarlyExit>(verdict).text;
        return text.substr(0, text.rfind("\ntry"));
    }

    // The process id in the name keeps two runs of the test program from sharing or removing each
    // other's files.
    const fs::path m_folder =
        fs::temp_directory_path() / ("koravin-cli-options-" + std::to_string(getpid()));
    const std::string m_firmware = (m_folder / "fw/dev.bl2").string();
    const std::string m_tool = (m_folder / "tool").string();
};

// The firmware, the tool and the --yes consent are all judged by parsing alone. A folder given as
// firmware and a missing file are both refused, with the path on a line of its own.
TEST_F(CliUpdateOptions, FirmwareToolAndConsentBeforeThePortOpens) {
    EXPECT_EQ(Refusal("--firmware " + m_folder.string() + "/fw --tool " + m_tool + " --yes"),
              "koravin-cli: the firmware is not a regular file:\n" + m_folder.string() + "/fw");
    EXPECT_EQ(Refusal("--firmware /nowhere/dev.bl2 --tool " + m_tool + " --yes"),
              "koravin-cli: the firmware file does not exist:\n/nowhere/dev.bl2");
    // Without --tool, and with no tool beside the firmware, no tool is found.
    EXPECT_EQ(Refusal("--firmware " + m_firmware + " --yes"), "koravin-cli: no update tool found");
    EXPECT_EQ(Refusal("--firmware " + m_firmware + " --tool " + m_folder.string() +
                      "/not-executable --yes"),
              "koravin-cli: the update tool is not an executable file: " + m_folder.string() +
                  "/not-executable");
    // With everything else valid, the missing --yes is what gets refused.
    EXPECT_EQ(Refusal("--firmware " + m_firmware + " --tool " + m_tool),
              "koravin-cli: only one device is allowed to be connected to the bus: confirm with "
              "--yes");
    // A tool that came with the firmware runs only when it is named.
    fs::copy_file(m_tool, m_folder / "fw/ezbl_comm");
    // The copied script next to the firmware is found but refused rather than used. Naming that
    // same file with --tool is accepted.
    EXPECT_EQ(Refusal("--firmware " + m_firmware + " --yes"),
              "koravin-cli: the update tool beside the firmware\n" + m_folder.string() +
                  "/fw/ezbl_comm\nruns only when it is named with --tool");
    EXPECT_EQ(Refusal("--firmware " + m_firmware + " --tool " + m_folder.string() +
                      "/fw/ezbl_comm --yes"),
              "accepted");
}

// The update tool is given a COM number, so a port is good for an update only when it has one. A
// device path with none is refused, while COM3 becomes toolComNumber 3. --in-update-mode is
// carried through as a flag, and the firmware path is kept as given.
TEST_F(CliUpdateOptions, TheToolIsToldAComNumber) {
    // A device path that no COM number of the map stands for cannot be told to the tool.
    const auto verdict = ParseCommandLine(
        Words("update --port /dev/koravin-none --slave 1 --baud 9600 --parity even --stop 1 "
              "--firmware " +
              m_firmware + " --tool " + m_tool + " --yes"),
        false, kUsEnglish);
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(verdict));
    EXPECT_TRUE(std::get<EarlyExit>(verdict).text.starts_with(
        "koravin-cli: the update tool knows ports by COM number only; /dev/koravin-none has none"));
    const auto accepted = Parse("update" + kDevice + " --firmware " + m_firmware + " --tool " +
                                m_tool + " --yes --in-update-mode");
    ASSERT_TRUE(std::holds_alternative<Invocation>(accepted));
    EXPECT_EQ(std::get<Invocation>(accepted).toolComNumber, 3);
    EXPECT_TRUE(std::get<Invocation>(accepted).inUpdateMode);
    EXPECT_EQ(std::get<Invocation>(accepted).firmware, m_firmware);
}

} // namespace
} // namespace koravin::cli
