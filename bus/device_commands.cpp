/*
 * Each command is an operation run on the bus engine's thread. Run opens or reopens the port,
 * builds one Modbus write request (or none, for OpenPort), does a single transaction without
 * discarding input, and hands its Result to the finished callback. A SerialError closes the port,
 * so that the next transaction opens it again. Dropped hands the callback a default Result, so a
 * caller that waits hears back whether or not the command ran.
 */
#include "device_commands.h"

#include "bus_engine.h"
#include "settings_values.h"

#include "link/register_map.h"

namespace koravin {

ApplySettings::ApplySettings(const DeviceEntry& device, int conversionFactor,
                             const ByteFrame& payload, std::chrono::milliseconds responseDelay,
                             std::function<void(const Result&)> finished)
    : m_device(device), m_conversionFactor(conversionFactor), m_payload(payload),
      m_responseDelay(responseDelay), m_finished(std::move(finished)) {}

void ApplySettings::Run(BusContext& bus) {
    Result result;
    result.device = m_device;
    result.conversionFactor = m_conversionFactor;
    // Reaching the end of Run counts as completed, even after a port failure; only the default
    // Result that Dropped sends leaves it false.
    result.completed = true;
    try {
        bus.EnsureOpen(m_device);
        ByteFrame request;
        // Five registers starting at register 0 go in one request, with the payload's ten bytes as
        // their data.
        ModbusMaster::BuildRequest(request, m_device.slaveAddress,
                                   FunctionCode::WriteMultipleRegisters, 0, 5, 0, m_payload);
        const Exchange exchange = bus.Transact(request, false, m_responseDelay);
        result.reply = EvaluateReply(exchange.status, exchange.response, 0);
        if (result.reply.status == ReplyStatus::Accepted) {
            result.confirmed = true;
            // The port is closed before the payload is applied to result.device, and Reopen then
            // opens it with the new line. If Reopen throws, the catch records the failure, but
            // confirmed stays true and result.device still holds the new settings.
            bus.Port().Close();
            ApplyConfirmedPayload(m_payload, result.device, result.conversionFactor);
            bus.Reopen(result.device);
        }
    } catch (const SerialError& failure) {
        // The port is let go, also one that failed to open with the new settings; the next
        // transaction opens it again with the settings the window holds then.
        bus.Port().Close();
        result.failure = failure;
    }
    if (m_finished)
        m_finished(result);
}

void ApplySettings::Dropped() noexcept {
    if (m_finished)
        m_finished({});
}

RestartDevice::RestartDevice(const DeviceEntry& device, std::function<void(const Result&)> finished)
    : m_device(device), m_finished(std::move(finished)) {}

// EnsureOpen, unlike Reopen, keeps a port that is already open as it is.
void RestartDevice::Run(BusContext& bus) {
    Result result;
    try {
        bus.EnsureOpen(m_device);
        ByteFrame request;
        ModbusMaster::BuildRequest(request, m_device.slaveAddress,
                                   FunctionCode::WriteMultipleRegisters, kRestartRegister, 1, 0,
                                   {0x00, 0x01});
        const Exchange exchange = bus.Transact(request, false, kCommandAnswerWait);
        // reply stays empty when EnsureOpen or Transact throws before this line.
        result.reply = EvaluateReply(exchange.status, exchange.response, kRestartRegister);
    } catch (const SerialError& failure) {
        bus.Port().Close(); // the next transaction opens it again
        result.failure = failure;
    }
    if (m_finished)
        m_finished(result);
}

void RestartDevice::Dropped() noexcept {
    if (m_finished)
        m_finished({});
}

UpdateCommand::UpdateCommand(const DeviceEntry& device, std::function<void(const Result&)> finished)
    : m_device(device), m_finished(std::move(finished)) {}

void UpdateCommand::Run(BusContext& bus) {
    Result result;
    result.completed = true;
    try {
        // Reopen closes and opens the port even when it is already open.
        bus.Reopen(m_device);
        ByteFrame request;
        ModbusMaster::BuildRequest(request, m_device.slaveAddress,
                                   FunctionCode::WriteMultipleRegisters, kUpdateRegister, 2, 0,
                                   {0x00, 0x01, 0x00, 0x01});
        Exchange exchange = bus.Transact(request, false, kCommandAnswerWait);
        // The status and the raw bytes are passed on without EvaluateReply, so the caller can
        // treat silence as a valid outcome.
        result.status = exchange.status;
        result.response = std::move(exchange.response);
    } catch (const SerialError& failure) {
        bus.Port().Close();
        result.failure = failure;
    }
    if (m_finished)
        m_finished(result);
}

void UpdateCommand::Dropped() noexcept {
    if (m_finished)
        m_finished({});
}

OpenPort::OpenPort(const DeviceEntry& device, std::function<void(const Result&)> finished)
    : m_device(device), m_finished(std::move(finished)) {}

void OpenPort::Run(BusContext& bus) {
    Result result;
    result.completed = true;
    try {
        bus.Reopen(m_device);
    } catch (const SerialError& error) {
        // On failure the port is left closed rather than in whatever state the failed opening left
        // it.
        bus.Port().Close();
        result.failure = error;
    }
    if (m_finished)
        m_finished(result);
}

void OpenPort::Dropped() noexcept {
    if (m_finished)
        m_finished({});
}

void ClosePort::Run(BusContext& bus) {
    // There is no callback; a failure to close is not caught here.
    bus.Port().Close();
}

} // namespace koravin
