// The device as a Modbus RTU slave: replies byte for byte, silence, settings, commands, live
// values.

#include "frames.h"
#include "tools/sim/bus.h"
#include "tools/sim/device_argument.h"
#include "tools/update/bootloader_protocol.h"
#include "tools/update/firmware_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace koravin::sim {
namespace {

using test::Frame;
using test::IdentificationReply;
using namespace std::chrono_literals;

// The line that most of these tests talk on and that most devices are added with.
const LineSettings k9600Even1{9600, ParityCode::Even, StopBitsCode::One};

// Drives a Bus whose clock is the fixture's now_; tests move time by changing now_, and only the
// bus's reads of the clock see it.
class DeviceTest : public ::testing::Test {
protected:
    // now_ is declared before bus_, so it is set before the clock lambda can first be called.
    DeviceTest() : bus_([this] { return now_; }) {}

    // The reply that reaches the master, or none; the clock moves past it.
    std::optional<ByteFrame> Ask(const ByteFrame& request, const LineSettings& line = k9600Even1) {
        // Sent at the current time; at most one device may answer one request.
        const auto replies = bus_.Transmit(request, line, now_);
        EXPECT_LE(replies.size(), 1u);
        // Moving the clock 2 s past each request puts the next one well after this reply has left
        // the wire, so settings written now are in force for it.
        now_ += 2s;
        if (replies.empty())
            return std::nullopt;
        return replies.front().bytes;
    }

    SimTime now_{0};
    Bus bus_;
};

TEST_F(DeviceTest, RepliesByteForByte) {
    // A device at address 1 on the default line with conversion factor 3.
    Device& device = bus_.AddDevice(1, k9600Even1, 3);
    device.SetRegister(17, 0x1234); // a live value held fixed for the table
    struct Case {
        const char* what;
        ByteFrame request;
        ByteFrame reply;
    };
    // Exception replies set the top bit of the function code (0x83, 0x90, 0xAB) and carry 1 for an
    // unknown function, 2 for a register out of range and 3 for a bad value or count. A read of
    // registers 0..4 gives address 1, baud index 1, parity index 1, stop bits 1 and factor 3.
    // Count 126 is one more than a read may ask for.
    const Case cases[] = {
        {"settings block", Frame({1, 3, 0, 0, 0, 5}),
         Frame({1, 3, 10, 0, 1, 0, 1, 0, 1, 0, 1, 0, 3})},
        {"reserves are 0", Frame({1, 3, 0, 5, 0, 3}), Frame({1, 3, 6, 0, 0, 0, 0, 0, 0})},
        {"a held register", Frame({1, 3, 0, 17, 0, 1}), Frame({1, 3, 2, 0x12, 0x34})},
        {"count 0", Frame({1, 3, 0, 0, 0, 0}), Frame({1, 0x83, 3})},
        {"count 126", Frame({1, 3, 0, 0, 0, 126}), Frame({1, 0x83, 3})},
        {"past register 76", Frame({1, 3, 0, 76, 0, 2}), Frame({1, 0x83, 2})},
        {"register 77", Frame({1, 3, 0, 77, 0, 1}), Frame({1, 0x83, 2})},
        {"command registers are not readable", Frame({1, 3, 1, 1, 0, 1}), Frame({1, 0x83, 2})},
        {"function 3 too long", Frame({1, 3, 0, 0, 0, 1, 0}), Frame({1, 0x83, 3})},
        {"function 4", Frame({1, 4, 0, 0, 0, 1}), Frame({1, 0x84, 1})},
        {"function 6", Frame({1, 6, 0, 4, 0, 2}), Frame({1, 0x86, 1})},
        {"factor alone", Frame({1, 16, 0, 4, 0, 1, 2, 0, 7}), Frame({1, 16, 0, 4, 0, 1})},
        {"address 0", Frame({1, 16, 0, 0, 0, 1, 2, 0, 0}), Frame({1, 0x90, 3})},
        {"address 249", Frame({1, 16, 0, 0, 0, 1, 2, 0, 249}), Frame({1, 0x90, 3})},
        {"baud index 7", Frame({1, 16, 0, 1, 0, 1, 2, 0, 7}), Frame({1, 0x90, 3})},
        {"parity index 3", Frame({1, 16, 0, 2, 0, 1, 2, 0, 3}), Frame({1, 0x90, 3})},
        {"stop bits 0", Frame({1, 16, 0, 3, 0, 1, 2, 0, 0}), Frame({1, 0x90, 3})},
        {"factor 11", Frame({1, 16, 0, 4, 0, 1, 2, 0, 11}), Frame({1, 0x90, 3})},
        {"factor 0", Frame({1, 16, 0, 4, 0, 1, 2, 0, 0}), Frame({1, 0x90, 3})},
        {"a reserve", Frame({1, 16, 0, 5, 0, 1, 2, 0, 1}), Frame({1, 0x90, 2})},
        {"settings and a reserve", Frame({1, 16, 0, 4, 0, 2, 4, 0, 1, 0, 0}), Frame({1, 0x90, 2})},
        {"register 255 and 256", Frame({1, 16, 0, 255, 0, 2, 4, 0, 0, 0, 0}), Frame({1, 0x90, 2})},
        {"registers 256 to 258", Frame({1, 16, 1, 0, 0, 3, 6, 0, 0, 0, 0, 0, 0}),
         Frame({1, 0x90, 2})},
        {"restart with 2", Frame({1, 16, 1, 1, 0, 1, 2, 0, 2}), Frame({1, 0x90, 3})},
        {"restart with 0 does nothing", Frame({1, 16, 1, 1, 0, 1, 2, 0, 0}),
         Frame({1, 16, 1, 1, 0, 1})},
        {"byte count not twice the count", Frame({1, 16, 0, 4, 0, 1, 4, 0, 1, 0, 1}),
         Frame({1, 0x90, 3})},
        {"count 0", Frame({1, 16, 0, 4, 0, 0, 0}), Frame({1, 0x90, 3})},
        {"basic identification", Frame({1, 0x2B, 0x0E, 1, 0}),
         Frame({1,   0x2B, 0x0E, 1,   0x83, 0,   0,   3,   0,   24,  'K', 'O', 'R',
                'A', 'V',  'I',  'N', ' ',  'M', 'e', 's', 's', 't', 'e', 'c', 'h',
                'n', 'i',  'k',  ' ', 'G',  'm', 'b', 'H', 1,   7,   'K', 'C', 'M',
                '-', '4',  '8',  '5', 2,    4,   '2', '.', '1', '4'})},
        {"basic from an object it lacks starts at 0", Frame({1, 0x2B, 0x0E, 1, 5}),
         IdentificationReply(1, 1, {{0, "KORAVIN Messtechnik GmbH"}, {1, "KCM-485"}, {2, "2.14"}})},
        {"regular from object 3", Frame({1, 0x2B, 0x0E, 2, 3}),
         IdentificationReply(1, 2,
                             {{3, "www.koravin.example"},
                              {4, "KCM 485"},
                              {5, "KCM-485-20A"},
                              {6, "Strommessung"}})},
        {"extended from object 128", Frame({1, 0x2B, 0x0E, 3, 128}),
         IdentificationReply(
             1, 3, {{128, device.IdentificationObject(128)}, {129, "HW 1.3"}, {130, "BL 1.05"}})},
        {"one object", Frame({1, 0x2B, 0x0E, 4, 129}),
         IdentificationReply(1, 4, {{129, "HW 1.3"}})},
        {"one object it lacks", Frame({1, 0x2B, 0x0E, 4, 7}), Frame({1, 0xAB, 2})},
        {"read device ID code 5", Frame({1, 0x2B, 0x0E, 5, 0}), Frame({1, 0xAB, 3})},
        {"MEI type 13", Frame({1, 0x2B, 0x0D, 1, 0}), Frame({1, 0xAB, 1})},
    };
    // The cases run in table order on one device, so a write that is accepted changes what later
    // cases read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = Ask(c.request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, c.reply);
    }
    EXPECT_EQ(device.ConversionFactor(), 7); // only the valid factor write took effect
    // Every address, baud, parity and stop bits write in the table was refused with code 3, so
    // line and address are those it started with.
    EXPECT_EQ(device.Line(), k9600Even1);
    EXPECT_EQ(device.Address(), 1);
    // Restart was written only with 2, which was refused, and with 0, which does nothing; the
    // writes to registers 256 to 258 were refused, and the device is not in update mode either.
    EXPECT_FALSE(device.Restarting());
    EXPECT_FALSE(device.InUpdateMode());
}

// The settings registers as the device documents them, written out by hand: the simulator's own
// conversions must not be what the tool's tests are checked against.
TEST_F(DeviceTest, SettingsRegistersHoldTheDocumentedCodes) {
    struct Case {
        const char* what;
        LineSettings line;
        int baudIndex, parityIndex, stopBits; // registers 1, 2, 3
    };
    const Case cases[] = {
        {"4800", {4800, ParityCode::Even, StopBitsCode::One}, 0, 1, 1},
        {"9600", {9600, ParityCode::Even, StopBitsCode::One}, 1, 1, 1},
        {"19200", {19200, ParityCode::Even, StopBitsCode::One}, 2, 1, 1},
        {"57600", {57600, ParityCode::Even, StopBitsCode::One}, 3, 1, 1},
        {"115200", {115200, ParityCode::Even, StopBitsCode::One}, 4, 1, 1},
        {"no parity", {9600, ParityCode::None, StopBitsCode::One}, 1, 0, 1},
        {"odd parity", {9600, ParityCode::Odd, StopBitsCode::One}, 1, 2, 1},
        {"two stop bits", {9600, ParityCode::Even, StopBitsCode::Two}, 1, 1, 2},
        {"odd parity, two stop bits", {57600, ParityCode::Odd, StopBitsCode::Two}, 3, 2, 2},
    };
    // Each case uses its own address from 11 up, plus address + 100 for the written device, so no
    // two devices on the bus share an address.
    int address = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++address;
        bus_.AddDevice(address, c.line, 3);
        // Read of registers 0..4 on the case's own line: address, the three line codes and factor
        // 3.
        EXPECT_EQ(Ask(Frame({address, 3, 0, 0, 0, 5}), c.line),
                  Frame({address, 3, 10, 0, address, 0, c.baudIndex, 0, c.parityIndex, 0,
                         c.stopBits, 0, 3}));
        // Written, the same codes give the device these settings.
        const LineSettings other{4800, ParityCode::None, StopBitsCode::One};
        // Starts at 4800 baud with no parity and is written on that old line; the 2 s Ask adds
        // lets the new settings take effect before Line is checked.
        Device& written = bus_.AddDevice(address + 100, other);
        EXPECT_EQ(Ask(Frame({address + 100, 16, 0, 0, 0, 5, 10, 0, address + 100, 0, c.baudIndex, 0,
                             c.parityIndex, 0, c.stopBits, 0, 3}),
                      other),
                  Frame({address + 100, 16, 0, 0, 0, 5}));
        EXPECT_EQ(written.Line(), c.line);
    }

    // The demo bus's device at 9600 baud, odd parity and two stop bits reads 1, 2, 2.
    const std::vector<DeviceArgument> demo = DemoDevices();
    // The demo's device at address 33 is looked up and added as the demo describes it.
    const auto odd = std::ranges::find(demo, 33, &DeviceArgument::address);
    ASSERT_NE(odd, demo.end());
    bus_.AddDevice(odd->address, odd->line, odd->conversionFactor);
    // Registers 1..3 only, read on the device's own line, give baud index 1, parity index 2 and
    // stop bits 2.
    EXPECT_EQ(Ask(Frame({33, 3, 0, 1, 0, 3}), {9600, ParityCode::Odd, StopBitsCode::Two}),
              Frame({33, 3, 6, 0, 1, 0, 2, 0, 2}));
}

TEST_F(DeviceTest, SilentWhereARealSlaveIs) {
    bus_.AddDevice(1, k9600Even1);
    ByteFrame badCrc = Frame({1, 3, 0, 0, 0, 4});
    // Flipping one bit of the CRC's last byte leaves a frame that fails its CRC.
    badCrc.back() ^= 1;
    struct Case {
        const char* what;
        ByteFrame request;
        LineSettings line;
    };
    // A frame sent on another baud rate, parity or stop bit setting than the device's own gets no
    // answer, just like a bad CRC.
    const Case cases[] = {
        {"bad CRC", badCrc, k9600Even1},
        {"another address", Frame({2, 3, 0, 0, 0, 4}), k9600Even1},
        {"broadcast read", Frame({0, 3, 0, 0, 0, 4}), k9600Even1},
        {"broadcast of an unknown function", Frame({0, 4, 0, 0, 0, 4}), k9600Even1},
        {"too short", ByteFrame{1, 3, 0}, k9600Even1},
        {"other baud rate",
         Frame({1, 3, 0, 0, 0, 4}),
         {19200, ParityCode::Even, StopBitsCode::One}},
        {"no parity", Frame({1, 3, 0, 0, 0, 4}), {9600, ParityCode::None, StopBitsCode::One}},
        {"odd parity", Frame({1, 3, 0, 0, 0, 4}), {9600, ParityCode::Odd, StopBitsCode::One}},
        {"mark parity", Frame({1, 3, 0, 0, 0, 4}), {9600, ParityCode::Mark, StopBitsCode::One}},
        {"two stop bits", Frame({1, 3, 0, 0, 0, 4}), {9600, ParityCode::Even, StopBitsCode::Two}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Ask(c.request, c.line).has_value());
    }
    // Every request is logged, answered or not: ten cases, ten entries.
    EXPECT_EQ(bus_.RequestLog().size(), std::size(cases));
}

TEST_F(DeviceTest, BroadcastWriteIsCarriedOutUnanswered) {
    Device& a = bus_.AddDevice(1, k9600Even1);
    Device& b = bus_.AddDevice(2, k9600Even1);
    // Address 0 writes factor 5 to register 4 on every device; a broadcast gets no reply.
    EXPECT_FALSE(Ask(Frame({0, 16, 0, 4, 0, 1, 2, 0, 5})).has_value());
    EXPECT_EQ(a.ConversionFactor(), 5);
    EXPECT_EQ(b.ConversionFactor(), 5);
}

TEST_F(DeviceTest, NewSettingsTakeEffectOnceTheReplyHasLeftTheWire) {
    Device& device = bus_.AddDevice(1, k9600Even1);
    const LineSettings next{19200, ParityCode::None, StopBitsCode::Two};
    // Address 9, 19200 baud, no parity, two stop bits, factor 4.
    const auto replies = bus_.Transmit(Frame({1, 16, 0, 0, 0, 5, 10, 0, 9, 0, 2, 0, 0, 0, 2, 0, 4}),
                                       k9600Even1, now_);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, Frame({1, 16, 0, 0, 0, 5}));
    // One nanosecond before the reply has ended, the old address and line still hold; they change
    // exactly at End.
    now_ = replies[0].End() - 1ns;
    EXPECT_EQ(device.Address(), 1);
    EXPECT_EQ(device.Line(), k9600Even1);
    now_ = replies[0].End();
    EXPECT_EQ(device.Address(), 9);
    EXPECT_EQ(device.Line(), next);
    EXPECT_EQ(device.ConversionFactor(), 4);

    // After the change, neither the new address on the old line nor the old address on the new
    // line gets an answer.
    EXPECT_FALSE(Ask(Frame({9, 3, 0, 0, 0, 5})).has_value());
    EXPECT_FALSE(Ask(Frame({1, 3, 0, 0, 0, 5}), next).has_value());
    EXPECT_EQ(Ask(Frame({9, 3, 0, 0, 0, 5}), next),
              Frame({9, 3, 10, 0, 9, 0, 2, 0, 0, 0, 2, 0, 4}));
    // The bus finds the device under its new address only.
    EXPECT_EQ(bus_.FindDevice(9), &device);
    EXPECT_EQ(bus_.FindDevice(1), nullptr);
}

TEST_F(DeviceTest, RefusedSettingsKeepTheOldOnes) {
    // Parity index 7 is invalid, so the whole five-register write is refused with code 3 and none
    // of the values in it are applied.
    Device& device = bus_.AddDevice(1, k9600Even1, 2);
    // A valid address and baud rate with an invalid parity index: nothing changes.
    EXPECT_EQ(Ask(Frame({1, 16, 0, 0, 0, 5, 10, 0, 9, 0, 2, 0, 7, 0, 1, 0, 4})),
              Frame({1, 0x90, 3}));
    EXPECT_EQ(device.Address(), 1);
    EXPECT_EQ(device.Line(), k9600Even1);
    EXPECT_EQ(device.ConversionFactor(), 2);
    // Register 1 cannot be set this way (invalid_argument); register 77 lies past the map, as in
    // the table's "register 77" case.
    EXPECT_THROW(device.SetRegister(1, 7), std::invalid_argument);
    EXPECT_THROW(device.Register(77), std::out_of_range);
}

TEST_F(DeviceTest, RestartSilencesTheDeviceAndStartsItsValuesAfresh) {
    Device& device = bus_.AddDevice(1, k9600Even1, 4);
    // Register 16 is a held value; after 10 s the period counter reads 501, one period every 20 ms
    // plus one.
    device.SetRegister(16, 99);
    now_ += 10s;
    EXPECT_GT(device.Register(23), 400);
    // Writing 1 to register 257 restarts the device; the reply to the write is still sent first.
    const auto replies = bus_.Transmit(Frame({1, 16, 1, 1, 0, 1, 2, 0, 1}), k9600Even1, now_);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, Frame({1, 16, 1, 1, 0, 1}));
    now_ = replies[0].End();
    EXPECT_TRUE(device.Restarting());
    // Halfway through the restart a request gets nothing.
    now_ += kRestartTime / 2;
    EXPECT_FALSE(bus_.Transmit(Frame({1, 3, 0, 0, 0, 5}), k9600Even1, now_).size());
    // kRestartTime plus 100 ms after the reply, the counter has run at most 100 ms: 100 / 20 + 1 =
    // 6, hence the bound of 6.
    now_ += kRestartTime / 2 + 100ms;
    EXPECT_FALSE(device.Restarting());
    EXPECT_EQ(device.Register(16), 0);       // held values are gone
    EXPECT_LE(device.Register(23), 6);       // the period counter starts again
    EXPECT_EQ(device.ConversionFactor(), 4); // settings are kept
    EXPECT_TRUE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());
}

TEST_F(DeviceTest, UpdateModeIsSilentUntilTheToolIsDoneOrTimesOut) {
    Device& device = bus_.AddDevice(1, k9600Even1);
    // Writing 1 to registers 256 and 257 puts the device into update mode, and it stops answering
    // Modbus requests.
    EXPECT_EQ(Ask(Frame({1, 16, 1, 0, 0, 2, 4, 0, 1, 0, 1})), Frame({1, 16, 1, 0, 0, 2}));
    EXPECT_TRUE(device.InUpdateMode());
    EXPECT_FALSE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());
    // Once the update is finished, the device needs kRestartTime before it answers again.
    device.FinishUpdate();
    EXPECT_FALSE(device.InUpdateMode());
    now_ += kRestartTime;
    EXPECT_TRUE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());

    // Writing 1 to register 256 alone also enters update mode.
    EXPECT_TRUE(Ask(Frame({1, 16, 1, 0, 0, 1, 2, 0, 1})).has_value());
    // Still inside the update timeout, the device stays silent; once it has passed and the restart
    // time with it, the device answers again.
    now_ += kUpdateTimeout - 5s;
    EXPECT_FALSE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());
    now_ += 5s + kRestartTime;
    EXPECT_FALSE(device.InUpdateMode());
    EXPECT_TRUE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());
}

// The bootloader at the update tool's baud rate: the firmware changes only by a whole, verified
// image, and the device then restarts on its old bus settings.
TEST_F(DeviceTest, BootloaderInstallsOnlyAWholeVerifiedImage) {
    using namespace update;
    // The update tool's line: 460800 baud, no parity, one stop bit.
    const LineSettings tool{460800, ParityCode::None, StopBitsCode::One};
    Device& device = bus_.AddDevice(1, k9600Even1);
    // Sends one bootloader frame on the tool's line and decodes the answer; no answer gives
    // nullopt.
    auto ask = [&](std::uint8_t command,
                   const ByteFrame& payload = {}) -> std::optional<BootFrame> {
        const auto reply = Ask(EncodeFrame({command, payload}), tool);
        return reply ? DecodeFrame(*reply) : std::nullopt;
    };
    auto answer = [](std::uint8_t command, const ByteFrame& payload = {}) {
        return BootFrame{static_cast<std::uint8_t>(command | kAnswerBit), payload};
    };
    auto refusal = [](std::uint8_t command, std::uint8_t reason) {
        return BootFrame{kRefusal, {command, reason}};
    };
    auto block = [](std::uint32_t offset, const std::string& bytes) {
        ByteFrame payload;
        AppendLittleEndian(payload, offset);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        return payload;
    };
    // 201 bytes, 200 of 'a' and a final 'b'; the announcement carries that size, its CRC-32 and
    // the new version.
    const std::string image = std::string(200, 'a') + "b";
    const ByteFrame announcement = EncodeAnnouncement({201, Crc32(image), "2.15"});

    // Outside update mode a bootloader frame gets no answer.
    EXPECT_FALSE(ask(Command::Hello)); // not in its update mode: the frame means nothing
    EXPECT_TRUE(Ask(Frame({1, 16, 1, 0, 0, 2, 4, 0, 1, 0, 1})).has_value());
    // Hello answers with the firmware version the device runs now.
    EXPECT_EQ(ask(Command::Hello), answer(Command::Hello, {'2', '.', '1', '4'}));
    // Data before Begin is refused as NotBegun; after Begin a block at offset 1 is refused because
    // 0 is expected.
    EXPECT_EQ(ask(Command::Data, block(0, "x")), refusal(Command::Data, Refusal::NotBegun));
    EXPECT_EQ(ask(Command::Begin, announcement), answer(Command::Begin));
    EXPECT_EQ(ask(Command::Data, block(1, "x")), refusal(Command::Data, Refusal::WrongOffset));
    // The answer carries the bytes taken so far as a little-endian count: 128.
    EXPECT_EQ(ask(Command::Data, block(0, image.substr(0, 128))),
              answer(Command::Data, {128, 0, 0, 0}));
    // A damaged block is found at the end; nothing is installed.
    EXPECT_EQ(ask(Command::Data, block(128, std::string(73, 'a'))),
              answer(Command::Data, {201, 0, 0, 0}));
    EXPECT_EQ(ask(Command::End), refusal(Command::End, Refusal::VerifyFailed));
    EXPECT_TRUE(device.InUpdateMode());
    EXPECT_EQ(device.IdentificationObject(2), "2.14");

    // Each frame of the tool gives the device another minute.
    now_ += kUpdateTimeout - 10s;
    // Ten seconds before the timeout a new Begin restarts the transfer; 20 s later the device is
    // past the earlier deadline yet still in update mode.
    EXPECT_EQ(ask(Command::Begin, announcement), answer(Command::Begin));
    now_ += 20s;
    EXPECT_TRUE(device.InUpdateMode());
    EXPECT_EQ(ask(Command::Data, block(0, image.substr(0, 128))),
              answer(Command::Data, {128, 0, 0, 0}));
    EXPECT_EQ(ask(Command::Data, block(128, image.substr(128))),
              answer(Command::Data, {201, 0, 0, 0}));
    // Once End is accepted the new version is installed and the device leaves update mode; after
    // its restart, identification object 2 read at 9600 baud, even parity shows it.
    EXPECT_EQ(ask(Command::End), answer(Command::End));
    EXPECT_FALSE(device.InUpdateMode());
    EXPECT_EQ(device.IdentificationObject(2), "2.15");
    now_ += kRestartTime;
    EXPECT_EQ(Ask(Frame({1, 0x2B, 0x0E, 4, 2})), IdentificationReply(1, 4, {{2, "2.15"}}));
    // Back out of update mode, bootloader frames again get no answer.
    EXPECT_FALSE(ask(Command::Hello));
}

TEST_F(DeviceTest, ADeviceStartedInItsUpdateModeWaitsWithoutTimeOutAndCanBeMadeToFail) {
    using namespace update;
    const LineSettings tool{115200, ParityCode::None, StopBitsCode::One};
    // Started in update mode, the device never times out; failTransfers makes the second block's
    // write fail.
    Device& device =
        bus_.AddDevice(1, k9600Even1, 1, {.startInUpdateMode = true, .failTransfers = true});
    // Ten update timeouts later it is still in update mode and silent to Modbus.
    now_ += 10 * kUpdateTimeout;
    EXPECT_TRUE(device.InUpdateMode());
    EXPECT_FALSE(Ask(Frame({1, 3, 0, 0, 0, 5})).has_value());
    const std::string image(256, 'z');
    ASSERT_TRUE(
        Ask(EncodeFrame({Command::Begin, EncodeAnnouncement({256, Crc32(image), "9.9"})}), tool));
    // The flash fails halfway through the image.
    for (const auto& [offset, reason] :
         {std::pair<std::uint32_t, std::uint8_t>{0, 0},
          std::pair<std::uint32_t, std::uint8_t>{128, Refusal::WriteFailed}}) {
        // Block at 0 is answered normally (reason 0); the block at 128 is refused as WriteFailed.
        ByteFrame data;
        AppendLittleEndian(data, offset);
        data.insert(data.end(), image.begin() + offset, image.begin() + offset + 128);
        const auto answer = Ask(EncodeFrame({Command::Data, data}), tool);
        ASSERT_TRUE(answer);
        // A nonzero reason expects a refusal frame; otherwise the answer is Data with the answer
        // bit set.
        EXPECT_EQ(DecodeFrame(*answer)->command, reason ? kRefusal : Command::Data | kAnswerBit);
        if (reason) {
            EXPECT_EQ(DecodeFrame(*answer)->payload, (ByteFrame{Command::Data, reason}));
        }
    }
    now_ += 10 * kUpdateTimeout;
    EXPECT_TRUE(device.InUpdateMode());
    // The failed transfer leaves the old version.
    EXPECT_EQ(device.IdentificationObject(2), "2.14");
}

TEST_F(DeviceTest, OptionsChangeHowTheDeviceAnswers) {
    Device& device = bus_.AddDevice(1, k9600Even1);
    device.Options().identification = false;
    // With identification off, function 43 is answered as an unknown function, code 1.
    EXPECT_EQ(Ask(Frame({1, 0x2B, 0x0E, 1, 0})), Frame({1, 0xAB, 1}));

    device.Options().corruptReplies = true;
    // A read of register 0 gives seven bytes: address, function, byte count, two data bytes and
    // two CRC bytes, but not the correct frame.
    const auto corrupt = Ask(Frame({1, 3, 0, 0, 0, 1}));
    ASSERT_TRUE(corrupt.has_value());
    EXPECT_EQ(corrupt->size(), 7u);
    EXPECT_NE(*corrupt, Frame({1, 3, 2, 0, 1}));
    EXPECT_EQ(ModbusMaster::Crc16(corrupt->data(), 5) & 0xFF, (*corrupt)[5]);

    device.Options().corruptReplies = false;
    device.Options().dropReplies = true;
    // The write of factor 6 is carried out though no reply comes back.
    EXPECT_FALSE(Ask(Frame({1, 16, 0, 4, 0, 1, 2, 0, 6})).has_value());
    EXPECT_EQ(device.ConversionFactor(), 6); // acted on all the same

    device.Options().dropReplies = false;
    // Both requests are sent at the same now_, so the 300 ms extra delay is the whole gap between
    // the two replies' starts.
    const auto onTime = bus_.Transmit(Frame({1, 3, 0, 0, 0, 1}), k9600Even1, now_);
    device.Options().extraDelay = 300ms;
    const auto late = bus_.Transmit(Frame({1, 3, 0, 0, 0, 1}), k9600Even1, now_);
    ASSERT_EQ(onTime.size(), 1u);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].start - onTime[0].start, 300ms);
}

TEST_F(DeviceTest, IdentificationThatDoesNotFitIsContinued) {
    Device& device = bus_.AddDevice(1, k9600Even1);
    // Objects 4 (200 bytes) and 5 (60 bytes) are too long to go together in one reply of at most
    // 256 bytes.
    device.SetIdentificationObject(4, std::string(200, 'x'));
    device.SetIdentificationObject(5, std::string(60, 'y'));
    const auto reply = Ask(Frame({1, 0x2B, 0x0E, 2, 3}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_LE(reply->size(), 256u);
    // Byte 5 is more-follows, byte 6 the next object to ask for and byte 7 the number of objects
    // in this reply.
    EXPECT_EQ((*reply)[5], 0xFF); // more follows
    EXPECT_EQ((*reply)[6], 5);    // from object 5 on
    EXPECT_EQ((*reply)[7], 2);    // objects 3 and 4 are in this one
    // Asking again from object 5 gives the rest, which then fits into one frame.
    EXPECT_EQ(Ask(Frame({1, 0x2B, 0x0E, 2, 5})),
              IdentificationReply(1, 2, {{5, std::string(60, 'y')}, {6, "Strommessung"}}));
}

TEST_F(DeviceTest, LiveValuesAreDeterministicAndPlausible) {
    Device& device = bus_.AddDevice(7, k9600Even1, 2);
    // Two devices at address 7 on different lines with the same factor must give the same live
    // values at each second.
    Device& twin = bus_.AddDevice(7, {19200, ParityCode::Odd, StopBitsCode::One}, 2);
    std::uint16_t lowest = 65535;
    std::uint16_t highest = 0;
    for (int second = 1; second <= 40; ++second) {
        // Whole seconds from 1 to 40 s.
        now_ = std::chrono::seconds(second);
        SCOPED_TRACE(second);
        const std::uint16_t current = device.Register(17);
        lowest = std::min(lowest, current);
        highest = std::max(highest, current);
        EXPECT_EQ(current, twin.Register(17));
        // At second s the counter reads 50 * s + 1: at 40 s, 2001.
        EXPECT_EQ(device.Register(23), second * 50 + 1); // one period every 20 ms
        EXPECT_NEAR(device.Register(22), 5000, 10);
        EXPECT_EQ(device.Register(25), 0); // the newest sample's entry
        // Register 27 is ring entry 0, the newest sample at whole seconds.
        EXPECT_EQ(device.Register(27), current);
        // The 1 s average is the ring buffer's mean; the 200 ms one the newest ten entries'.
        int ringSum = 0;
        int newestTen = 0;
        // Registers 27 to 76 hold the 50 ring entries; with entry 0 newest, the nine before it are
        // entries 49 down to 41.
        for (int entry = 0; entry < 50; ++entry) {
            ringSum += device.Register(27 + entry);
            if (entry == 0 || entry >= 41)
                newestTen += device.Register(27 + entry);
        }
        // Integer division, so the averages are truncated means.
        EXPECT_EQ(device.Register(19), ringSum / 50);
        EXPECT_EQ(device.Register(18), newestTen / 10);
        for (int reserve : {5, 15, 20, 21})
            EXPECT_EQ(device.Register(reserve), 0);
    }
    EXPECT_GT(highest - lowest, 50); // it varies
    // With factor 2, the bounds are 2 * 500 and 2 * 2500.
    EXPECT_GT(lowest, 2 * 500);      // around a plausible secondary current times the factor
    EXPECT_LT(highest, 2 * 2500);
}

TEST_F(DeviceTest, ReadingTheRingBufferMarksItRead) {
    Device& device = bus_.AddDevice(1, k9600Even1);
    now_ = 500ms;
    // At 500 ms only 25 samples exist, so register 24 is still 0; at 1500 ms 75 are unread, more
    // than the ring's 50.
    EXPECT_EQ(device.Register(24), 0);
    now_ = 1500ms;
    EXPECT_EQ(device.Register(24), 1); // more than 50 samples went unread
    now_ = 1510ms; // served at 1523 ms: request 9.2 ms and frame silence 4 ms, sample 76
    // Reading registers 24 to 33 marks the ring as read.
    ASSERT_TRUE(bus_.Transmit(Frame({1, 3, 0, 24, 0, 10}), k9600Even1, now_).size());
    EXPECT_EQ(device.Register(24), 0);
    // Sample 76 sits at ring index 76 mod 50 = 26.
    EXPECT_EQ(device.Register(26), 26); // the ring index when it was read
    // At 2400 ms the sample is 120, so index 120 mod 50 = 20; only 44 samples have passed since
    // the read, so register 24 stays 0.
    now_ = 2400ms;
    EXPECT_EQ(device.Register(24), 0);
    EXPECT_EQ(device.Register(26), 26);
    EXPECT_EQ(device.Register(25), 20);
}

} // namespace
} // namespace koravin::sim
