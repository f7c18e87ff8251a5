// ezbl_comm's command line: the one the register window builds, paths as they are, and what is
// refused.

#include "tools/update/command_line.h"

#include <gtest/gtest.h>

namespace koravin::update {
namespace {

using namespace std::chrono_literals;

// Paths with spaces, quotes, a semicolon, a dollar sign and non-ASCII letters must come through
// verbatim. Everything after the first '=' is the value, so 'a=b.bl2' keeps its second '='.
TEST(CommandLineTest, TakesTheWindowsArgumentsWithPathsAsTheyAre) {
    const std::string log = "-log=/home/tech/fw 'neu' \"x\"; $HOME/Übung/2026-03-02_08-00-01_"
                            "KORAVIN_Firmware_Update.log";
    const std::string artifact = "-artifact=/home/tech/fw 'neu' \"x\"; $HOME/Übung/a=b.bl2";
    const auto parsed =
        ParseCommandLine({"-com=COM3", "-baud=460800", "-timeout=5000", log, artifact});
    // On failure the variant holds the parser's message, which is printed here to explain the
    // failed assertion.
    ASSERT_TRUE(std::holds_alternative<ToolOptions>(parsed.options))
        << std::get<std::string>(parsed.options);
    const ToolOptions& options = std::get<ToolOptions>(parsed.options);
    EXPECT_EQ(options.comNumber, 3);
    EXPECT_EQ(options.baudRate, 460800U);
    EXPECT_EQ(options.timeout, 5000ms);
    // substr(5) drops '-log=' and substr(10) drops '-artifact=', which leaves exactly the text the
    // parser must return.
    EXPECT_EQ(options.logPath, log.substr(5));
    EXPECT_EQ(options.artifactPath, artifact.substr(10));

    // Any order, any case of COM, and the time-out may be left out.
    const auto other =
        ParseCommandLine({"-artifact=f.bl2", "-log=l", "-baud=19200", "-com=com254"});
    ASSERT_TRUE(std::holds_alternative<ToolOptions>(other.options));
    // 'com254' is accepted in lower case, and 254 is the highest number allowed.
    EXPECT_EQ(std::get<ToolOptions>(other.options).comNumber, 254);
    // With no -timeout= given, the result equals the explicit 5000 ms above.
    EXPECT_EQ(std::get<ToolOptions>(other.options).timeout, 5000ms);
}

TEST(CommandLineTest, SaysWhatIsWrongAndKeepsTheLogForTheMessage) {
    struct Case {
        std::vector<std::string_view> arguments;
        const char* complaint;
        const char* logPath;
    };
    // Each complaint is only a fragment searched for in the message. COM0 and COM255 fall outside
    // the range, COM03 has a leading zero and a bare 3 lacks the prefix, and all four get the same
    // range message.
    const Case cases[] = {
        {{"-com=COM3", "-baud=460800", "-artifact=f"}, "-log= is missing", ""},
        {{"-com=COM3", "-baud=460800", "-log=l"}, "-artifact= is missing", "l"},
        {{"-baud=460800", "-log=l", "-artifact=f"}, "-com= is missing", "l"},
        {{"-com=COM0", "-baud=9600", "-log=l", "-artifact=f"}, "COM1 to COM254", "l"},
        {{"-com=COM255", "-baud=9600", "-log=l", "-artifact=f"}, "COM1 to COM254", "l"},
        {{"-com=COM03", "-baud=9600", "-log=l", "-artifact=f"}, "COM1 to COM254", "l"},
        {{"-com=3", "-baud=9600", "-log=l", "-artifact=f"}, "COM1 to COM254", "l"},
        {{"-com=COM3", "-baud=fast", "-log=l", "-artifact=f"}, "-baud= must be", "l"},
        {{"-com=COM3", "-baud=9600", "-timeout=0", "-log=l", "-artifact=f"}, "-timeout=", "l"},
        {{"-com=COM3", "-baud=9600", "-log=l", "-artifact="}, "-artifact= names no file", "l"},
        {{"-com=COM3", "-baud=9600", "-log=l", "-artifact=f", "extra"},
         "unknown argument 'extra'",
         "l"},
        {{"-com=COM3", "-com=COM4", "-baud=9600", "-log=l", "-artifact=f"},
         "-com= given twice",
         "l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed.options));
        EXPECT_NE(std::get<std::string>(parsed.options).find(c.complaint), std::string::npos)
            << std::get<std::string>(parsed.options);
        // The log path comes back even when parsing fails, so the message can still be logged. It
        // is empty only where -log= is absent. It is kept even when the fault comes before -log=
        // on the line, as with the duplicate -com=.
        EXPECT_EQ(parsed.logPath, c.logPath);
    }
}

} // namespace
} // namespace koravin::update
