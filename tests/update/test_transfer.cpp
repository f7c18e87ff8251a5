// The update tool's transfer against a simulated device in its update mode, in virtual time:
// the device gets the new firmware only from a whole, verified transfer, and the tool keeps its
// log growing while it works.

#include "tools/sim/simulated_ports.h"
#include "tools/update/transfer.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

namespace koravin::update {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 4;
const sim::LineSettings kDeviceLine{9600, ParityCode::Even, StopBitsCode::One};

class TransferTest : public ::testing::Test {
protected:
    TransferTest() : bus_(ports_.AddBus(kCom)) {}

    sim::Device& AddDevice(sim::DeviceOptions options = {}) {
        return bus_.AddDevice(5, kDeviceLine, 1, options);
    }

    // Modbus on the device's own line: the answer to registers 0..4, or none.
    bool DeviceAnswers() {
        auto port = CreatePort();
        port->Open(kCom, kDeviceLine.baudRate, kDeviceLine.parity, kDeviceLine.stopBits);
        ByteFrame request, response;
        ModbusMaster::BuildRequest(request, 5, 3, 0, 5, 0);
        port->Write(request);
        Wait(200ms);
        return ModbusMaster::ReadResponse(*port, request, response) == ResponseStatus::Accepted;
    }

    void CommandUpdate() {
        auto port = CreatePort();
        port->Open(kCom, kDeviceLine.baudRate, kDeviceLine.parity, kDeviceLine.stopBits);
        ByteFrame request;
        ModbusMaster::BuildRequest(request, 5, 16, 256, 2, 0, {0, 1, 0, 1});
        port->Write(request);
        Wait(200ms);
    }

    // The transfer at 460800 baud, as the tool does it; each message is kept with its time.
    TransferResult Transfer(const Firmware& firmware, std::chrono::milliseconds timeout = 5000ms) {
        auto port = CreatePort();
        port->Open(kCom, 460800, ParityCode::None, StopBitsCode::One);
        return TransferFirmware(*port, firmware, timeout, [this](const std::string& message) {
            messages_.push_back(message);
            times_.push_back(ports_.Elapsed());
            if (onMessage_)
                onMessage_(message);
        });
    }

    // The longest time between two messages, from `from` on.
    std::chrono::microseconds LongestSilence(std::chrono::microseconds from) const {
        std::chrono::microseconds longest{0}, last = from;
        for (const auto t : times_) {
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::max(longest, ports_.Elapsed() - last);
    }

    sim::SimulatedPorts ports_;
    sim::Bus& bus_;
    std::vector<std::string> messages_;
    std::vector<std::chrono::microseconds> times_;
    std::function<void(const std::string&)> onMessage_;
};

const Firmware kFirmware{"2.15", std::string(20000, '\xA5') + "end"};

TEST_F(TransferTest, AWholeTransferInstallsTheFirmwareAndTheDeviceComesBackAtItsOldSettings) {
    sim::Device& device = AddDevice();
    CommandUpdate();
    ASSERT_TRUE(device.InUpdateMode());
    EXPECT_FALSE(DeviceAnswers());

    const auto start = ports_.Elapsed();
    const TransferResult result = Transfer(kFirmware);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.message, "Operation completed successfully");
    EXPECT_EQ(device.IdentificationObject(2), "2.15");
    EXPECT_FALSE(device.InUpdateMode());
    EXPECT_LE(LongestSilence(start), kReportInterval);
    EXPECT_EQ(messages_.front(), "Waiting for the bootloader");
    EXPECT_EQ(messages_[1], "Bootloader answers, firmware 2.14 installed");
    EXPECT_EQ(messages_.back(), "Firmware 2.15 verified, the device restarts");

    Wait(std::chrono::duration_cast<std::chrono::milliseconds>(sim::kRestartTime));
    EXPECT_TRUE(DeviceAnswers());
    EXPECT_EQ(device.Line(), kDeviceLine);
}

TEST_F(TransferTest, FailuresLeaveTheOldFirmware) {
    struct Case {
        const char* what;
        bool inUpdateMode;
        bool failTransfers;
        bool stopAnsweringWhileLoading;
        const char* message;
        bool waitsOn; // in its update mode afterwards
    };
    const Case cases[] = {
        {"not in update mode", false, false, false, "Device does not answer", false},
        {"flash write fails", true, true, false, "Device refused the firmware (flash write failed)",
         true},
        {"silent while loading", true, false, true, "Device stopped answering", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.clear();
        times_.clear();
        sim::Device& device =
            AddDevice({.startInUpdateMode = c.inUpdateMode, .failTransfers = c.failTransfers});
        onMessage_ = [&](const std::string& message) {
            if (c.stopAnsweringWhileLoading && message.starts_with("Loading"))
                device.Options().dropReplies = true;
        };
        const auto start = ports_.Elapsed();
        const TransferResult result = Transfer(kFirmware, 2000ms);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.message.find(':'), std::string::npos);
        EXPECT_EQ(device.IdentificationObject(2), sim::kFirmwareVersion);
        EXPECT_EQ(device.InUpdateMode(), c.waitsOn);
        EXPECT_LE(LongestSilence(start), kReportInterval);
        // Nobody waits much longer than the time-out for a device that says nothing.
        EXPECT_LT(ports_.Elapsed() - start, 2000ms + kHelloInterval + 10ms);
        device.FinishUpdate(); // out of the way of the next case
    }
}

} // namespace
} // namespace koravin::update
