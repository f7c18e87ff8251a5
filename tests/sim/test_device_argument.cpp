// The devices of koravin-sim's command line.

#include "tools/sim/device_argument.h"

#include <gtest/gtest.h>

#include <tuple>

namespace koravin::sim {
namespace {

using namespace std::chrono_literals;

// Each good argument is checked field by field, and the cases show the defaults: with no options,
// factor is 1, delay is 0 ms and ident is on.
TEST(DeviceArgumentTest, ReadsEveryPartOfAGoodArgument) {
    struct Case {
        const char* text;
        int com;
        int address;
        LineSettings line;
        int factor;
        std::chrono::milliseconds delay;
        bool identification;
    };
    // The second case holds the top bounds COM254 and address 248 and a lower-case "com". The last
    // case gives ident before factor, so options may come in any order.
    const Case cases[] = {
        {"COM3:1@9600,even,1", 3, 1, {9600, ParityCode::Even, StopBitsCode::One}, 1, 0ms, true},
        {"com254:248@115200,none,2",
         254,
         248,
         {115200, ParityCode::None, StopBitsCode::Two},
         1,
         0ms,
         true},
        {"COM1:7@4800,odd,1,factor=10,delay=250,ident=off",
         1,
         7,
         {4800, ParityCode::Odd, StopBitsCode::One},
         10,
         250ms,
         false},
        {"COM12:33@19200,odd,2,ident=off,factor=3",
         12,
         33,
         {19200, ParityCode::Odd, StopBitsCode::Two},
         3,
         0ms,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseDeviceArgument(c.text);
        // On failure the assertion prints the parser's message; gtest evaluates the streamed
        // std::get only when the assertion fails, so it never reads the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<DeviceArgument>(parsed))
            << std::get<std::string>(parsed);
        const DeviceArgument& device = std::get<DeviceArgument>(parsed);
        EXPECT_EQ(device.comNumber, c.com);
        EXPECT_EQ(device.address, c.address);
        EXPECT_EQ(device.line, c.line);
        EXPECT_EQ(device.conversionFactor, c.factor);
        EXPECT_EQ(device.options.extraDelay, c.delay);
        EXPECT_EQ(device.options.identification, c.identification);
    }
}

// A bad argument yields the string alternative, which must hold the complaint's words and begin
// with the quoted argument.
TEST(DeviceArgumentTest, SaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* complaint;
    };
    // "COM3x" is reported as out of range rather than malformed, and a space before the address
    // fails the address check. Parity words must be lower case, whereas the COM prefix need not
    // be.
    const Case cases[] = {
        {"COM3:1", "expected COM<n>:<address>@<baud>,<parity>,<stop>"},
        {"COM255:1@9600,even,1", "COM1 to COM254"},
        {"COM3x:1@9600,even,1", "COM1 to COM254"},
        {"COM3:0@9600,even,1", "address must be 1 to 248"},
        {"COM3: 1@9600,even,1", "address must be 1 to 248"},
        {"COM3:1@38400,even,1", "4800, 9600, 19200, 57600 or 115200"},
        {"COM3:1@9600,EVEN,1", "none, even or odd"},
        {"COM3:1@9600,even,1.5", "1 or 2"},
        {"COM3:1@9600,even", "<baud>,<parity>,<stop>"},
        {"COM3:1@9600,even,1,factor=0", "factor must be 1 to 10"},
        {"COM3:1@9600,even,1,delay=-5", "delay must be 0 to 60000"},
        {"COM3:1@9600,even,1,ident=maybe", "unknown option 'ident=maybe'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseDeviceArgument(c.text);
        // An ASSERT leaves the whole test, so the cases after a parse that wrongly succeeds go
        // unchecked.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_NE(std::get<std::string>(parsed).find(c.complaint), std::string::npos)
            << std::get<std::string>(parsed);
        // Matching with rfind from position 0 is a prefix test: for "COM3:1" the message must
        // start with "'COM3:1': ".
        EXPECT_EQ(std::get<std::string>(parsed).rfind(std::string("'") + c.text + "': ", 0), 0u);
    }
}

// Without options both update flags are false; mode=update and transfer=fail each set their own
// flag, in either order.
TEST(DeviceArgumentTest, UpdateOptions) {
    for (const auto& [text, inUpdateMode, failing] :
         {std::tuple{"COM4:1@9600,even,1", false, false},
          std::tuple{"COM4:1@9600,even,1,mode=update", true, false},
          std::tuple{"COM4:1@9600,even,1,transfer=fail,mode=update", true, true}}) {
        SCOPED_TRACE(text);
        const auto parsed = ParseDeviceArgument(text);
        ASSERT_TRUE(std::holds_alternative<DeviceArgument>(parsed));
        EXPECT_EQ(std::get<DeviceArgument>(parsed).options.startInUpdateMode, inUpdateMode);
        EXPECT_EQ(std::get<DeviceArgument>(parsed).options.failTransfers, failing);
    }
    // A mode value other than update is an error, not a silent default.
    EXPECT_TRUE(
        std::holds_alternative<std::string>(ParseDeviceArgument("COM4:1@9600,even,1,mode=x")));
}

} // namespace
} // namespace koravin::sim
