#pragma once

#include "bootloader.h"
#include "link/byte_frame.h"
#include "link/line_settings.h"
#include "measurement.h"
#include "wire.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace koravin::sim {

// The line settings a device listens with, in the codes the port's Open takes.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    int parity = ParityCode::Even;
    int stopBits = StopBitsCode::One;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

struct DeviceOptions {
    // From the end of the request's frame silence to the first bit of the reply.
    std::chrono::microseconds reactionTime{3000};
    // Added to the reaction time: a device that answers late.
    std::chrono::milliseconds extraDelay{0};
    // False: function 43 is answered with exception 01, as by firmware without identification.
    bool identification = true;
    // The device acts on requests but its replies never reach the line.
    bool dropReplies = false;
    // The last byte of every reply is damaged on the way, so its CRC fails.
    bool corruptReplies = false;
    // The device starts in its update mode, as one whose firmware update was broken off: it
    // waits in its bootloader, without a time-out, until a transfer succeeds.
    bool startInUpdateMode = false;
    // The bootloader fails every transfer halfway (a flash write error), so the device keeps its
    // firmware.
    bool failTransfers = false;
};

// How the device compares the master's line settings with its own.
enum class LineMatch {
    Exact,
    // A pseudo-terminal keeps no parity-enable bit: even and no parity look the same there.
    EvenSameAsNone,
};

// How long a restarted device stays silent before it serves again.
constexpr SimTime kRestartTime = std::chrono::seconds(1);
// How long a device told to update waits in its update mode for the update tool (counted again
// from each frame of the tool) before it restarts unchanged.
constexpr SimTime kUpdateTimeout = std::chrono::seconds(60);
// The firmware version a device starts with (identification object 2).
constexpr const char* kFirmwareVersion = "2.14";
constexpr int kFirmwareVersionObject = 2;

// Identification objects: basic 0..2, regular 3..6, extended 128..130.
constexpr std::uint8_t kConformityLevel = 0x83; // basic, regular, extended; stream and individual
constexpr std::array<int, 10> kIdentificationObjectIds = {0, 1, 2, 3, 4, 5, 6, 128, 129, 130};

// A reply as the device puts it on the wire.
struct Reply {
    SimTime start{0};
    ByteFrame bytes;
};

// One current-measuring device as a Modbus RTU slave: 77 holding registers with live values, the
// settings block 0..4, the command registers 256 (update) and 257 (restart), and identification
// objects. Its clock is the bus's time; things the device does after a reply (new settings,
// restart, update mode) happen at the moment the reply has left the wire.
class Device {
public:
    using Clock = std::function<SimTime()>;

    Device(int address, LineSettings line, int conversionFactor, DeviceOptions options,
           Clock clock);

    int Address() const;
    LineSettings Line() const;
    int ConversionFactor() const;
    DeviceOptions& Options() { return options_; }
    const DeviceOptions& Options() const { return options_; }

    // The register's value now, without the side effects a read over the bus has (the
    // ring buffer's last-read index). Addresses outside 0..76 raise std::out_of_range.
    std::uint16_t Register(int address) const;
    // Settings registers 0..4 change the settings at once; a value a device would refuse raises
    // std::invalid_argument. Any other register keeps the value until the device restarts.
    void SetRegister(int address, std::uint16_t value);

    std::string IdentificationObject(int id) const;
    // A new object value; an id without an object adds one.
    void SetIdentificationObject(int id, std::string value);

    // True while the device waits in its bootloader for the update tool and says nothing on
    // Modbus. The bootloader hears the tool at any line settings: it takes the tool's baud rate
    // from its frames.
    bool InUpdateMode() const;
    // Leaves the update mode as at the end of the tool's work: the device restarts.
    void FinishUpdate();
    // True while the device is restarting.
    bool Restarting() const;

    // A request that the master put on the line, ending at `requestEnd`, heard with `line`.
    // The reply, if the device gives one: none for another address, broadcast, a bad CRC, other
    // line settings, while it restarts, and when replies are dropped. In the update mode only
    // the bootloader answers, to its own frames.
    std::optional<Reply> Receive(const ByteFrame& request, const LineSettings& line,
                                 SimTime requestEnd, LineMatch match = LineMatch::Exact);

private:
    struct Settings {
        int address = 1;
        LineSettings line;
        int factor = 1;
    };
    struct Outcome {
        ByteFrame pdu;                       // function code and data, without address and CRC
        std::optional<Settings> newSettings; // takes effect after the reply
        bool restart = false;
        bool update = false;
    };

    Outcome Process(const ByteFrame& request, SimTime now);
    Outcome ReadHoldingRegisters(const ByteFrame& request, SimTime now);
    Outcome WriteMultipleRegisters(const ByteFrame& request);
    Outcome ReadDeviceIdentification(const ByteFrame& request);
    static Outcome Exception(std::uint8_t function, std::uint8_t code);
    std::optional<Reply> ReceiveInBootloader(const ByteFrame& request, const LineSettings& line,
                                             SimTime requestEnd);

    // Lets pending changes take effect up to time t (they are applied lazily, when next looked at).
    void Settle(SimTime t) const;
    void Restart(SimTime at) const;
    MeasuredValues MeasureAt(SimTime t) const;
    std::uint16_t RegisterValue(int address, const MeasuredValues& measured) const;
    bool Listening(SimTime t) const;
    bool Hears(const LineSettings& line, LineMatch match) const;

    Clock clock_;
    DeviceOptions options_;
    std::uint32_t seed_;
    std::map<int, std::string> identification_;

    // Mutable: pending changes are applied when the device is next looked at, also through
    // const accessors.
    mutable Settings settings_;
    mutable std::optional<std::pair<SimTime, Settings>> pendingSettings_;
    mutable std::optional<SimTime> pendingRestart_;
    mutable std::optional<SimTime> pendingUpdate_;
    mutable std::optional<SimTime> updateUntil_; // SimTime::max(): no time-out
    mutable Bootloader bootloader_;
    mutable SimTime startedAt_{0};
    mutable std::array<std::optional<std::uint16_t>, 77> pinned_{};
    mutable std::int64_t samplesAtLastRead_ = 0; // samples taken when the ring was last read
    mutable std::uint16_t lastReadIndex_ = 0;
};

} // namespace koravin::sim
