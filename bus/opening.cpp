/*
 * Opening reopens the port with the device's settings and sends up to four requests in order: a
 * read of holding registers 0..4, then three device identification requests. Each reply is
 * evaluated and passed to replied with its first row. It stops at the first reply not accepted, at
 * a stop request, or at a port failure, and finished then receives the Result.
 */
#include "opening.h"

#include "bus_engine.h"

#include "link/register_map.h"

namespace koravin {

Opening::Opening(const DeviceEntry& device, Callbacks callbacks)
    : m_device(device), m_callbacks(std::move(callbacks)) {}

void Opening::Run(BusContext& bus) {
    struct Transaction {
        // a, b and c go to BuildRequest as they stand; first is the row given to EvaluateReply and
        // to replied.
        int function, a, b, c, first;
    };
    const Transaction transactions[] = {
        {FunctionCode::ReadHoldingRegisters, 0, 5, 0, 0},
        {FunctionCode::DeviceIdentification, kIdentificationRequests[0].readDeviceIdCode, 0,
         kIdentificationRequests[0].objectId, kIdentificationRequests[0].firstRow},
        {FunctionCode::DeviceIdentification, kIdentificationRequests[1].readDeviceIdCode, 0,
         kIdentificationRequests[1].objectId, kIdentificationRequests[1].firstRow},
        {FunctionCode::DeviceIdentification, kIdentificationRequests[2].readDeviceIdCode, 0,
         kIdentificationRequests[2].objectId, kIdentificationRequests[2].firstRow},
    };
    Result result;
    try {
        bus.Reopen(m_device);
        ByteFrame request;
        // completed is set only after Reopen succeeds, so a failed opening leaves it false as well
        // as setting failure.
        result.completed = true;
        for (const Transaction& t : transactions) {
            if (bus.StopRequested()) {
                result.completed = false;
                break;
            }
            ModbusMaster::BuildRequest(request, m_device.slaveAddress, t.function, t.a, t.b, t.c);
            const Exchange exchange = bus.Transact(request, false, kCommandAnswerWait);
            const ReplyEvaluation reply =
                EvaluateReply(exchange.status, exchange.response, t.first);
            result.status = reply.status;
            if (m_callbacks.replied)
                m_callbacks.replied(t.first, reply);
            // On a break, result.status keeps the status that was not accepted, and the check
            // below then closes the port.
            if (reply.status != ReplyStatus::Accepted)
                break;
        }
    } catch (const SerialError& failure) {
        result.failure = failure;
    }
    // The port stays open only when Reopen succeeded, no stop came, and all four replies were
    // accepted.
    if (!result.completed || result.failure || result.status != ReplyStatus::Accepted)
        bus.Port().Close();
    if (m_callbacks.finished)
        m_callbacks.finished(result);
}

// A dropped opening leaves the port as it was and reports completed false.
void Opening::Dropped() noexcept {
    if (m_callbacks.finished)
        m_callbacks.finished({});
}

} // namespace koravin
