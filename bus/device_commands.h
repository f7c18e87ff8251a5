#pragma once

#include "operation.h"
#include "read_timing.h"
#include "reply_evaluation.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <chrono>
#include <functional>
#include <optional>

namespace koravin {

// "Apply changes": the five settings registers written in one request (no input discarded
// first). When the device confirms, the port follows it: closed, and opened again with the new
// baud rate, parity and stop bits, and the device is addressed by its new slave address.
class ApplySettings final : public Operation {
public:
    struct Result {
        ReplyEvaluation reply;
        bool confirmed = false;   // the device accepted the write
        DeviceEntry device;       // the settings the device has now, as the window talks to it
        int conversionFactor = 0; // the same for the conversion factor
        std::optional<SerialError> failure; // the port failed (also while reopening)
        bool completed = false;
    };

    // payload: the ten data bytes of registers 0..4 (SettingsPayload).
    ApplySettings(const DeviceEntry& device, int conversionFactor, const ByteFrame& payload,
                  std::chrono::milliseconds responseDelay,
                  std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    DeviceEntry m_device;
    int m_conversionFactor;
    ByteFrame m_payload;
    std::chrono::milliseconds m_responseDelay;
    std::function<void(const Result&)> m_finished;
};

// The restart command: register 257 set to 1, its answer read after the fixed wait. The port is
// opened first if it was let go after a failure.
class RestartDevice final : public Operation {
public:
    struct Result {
        std::optional<ReplyEvaluation> reply; // none when the port failed or it was dropped
        std::optional<SerialError> failure;
    };

    RestartDevice(const DeviceEntry& device, std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    DeviceEntry m_device;
    std::function<void(const Result&)> m_finished;
};

// The update command of the firmware update: the port closed and opened again with the device's
// settings, registers 256 (update) and 257 (restart) both set to 1 in one request, and its
// answer classified after the fixed wait. Silence is what a device already waiting in its update
// mode gives.
class UpdateCommand final : public Operation {
public:
    struct Result {
        ResponseStatus status = ResponseStatus::NothingReceived;
        ByteFrame response; // what had arrived
        std::optional<SerialError> failure;
        bool completed = false;
    };

    UpdateCommand(const DeviceEntry& device, std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    DeviceEntry m_device;
    std::function<void(const Result&)> m_finished;
};

// The port opened with the device's settings (closed first), or closed.
class OpenPort final : public Operation {
public:
    struct Result {
        std::optional<SerialError> failure; // the port could not be opened
        bool completed = false;             // false when it was dropped: the port is as it was
    };

    OpenPort(const DeviceEntry& device, std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    DeviceEntry m_device;
    std::function<void(const Result&)> m_finished;
};

// Lets the port go; nobody waits for it.
class ClosePort final : public Operation {
protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override {}
};

} // namespace koravin
