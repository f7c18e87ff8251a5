/*
 * Turns the bus engines' transaction records into trace lines and capture entries. Each engine's
 * observer calls Take on that engine's thread. Under one mutex, Take draws a shared sequence
 * number, passes the record to the recorder and builds a trace entry against the port's previous
 * write time. The trace line is formatted outside the lock and handed to the message callback.
 * StartCapture must run before the first record for that record to be captured, and StopCapture
 * reports a failure only if the recorder's callback has not told it already.
 */
#include "traffic_output.h"

#include "bus/traffic/traffic_text.h"

#include "link/port_failure.h"

namespace koravin::cli {

TrafficOutput::TrafficOutput(const Invocation& invocation, const Texts& texts,
                             std::function<void(std::string)> message)
    : m_invocation(invocation), m_texts(texts), m_message(std::move(message)),
      m_lastWritten(invocation.ports.size()) {}

TrafficOutput::~TrafficOutput() {
    // Stops the recorder when StopCapture was never reached; the error it returns is not looked at
    // here.
    if (m_recorder)
        m_recorder->Stop();
}

std::string TrafficOutput::StartCapture() {
    if (m_invocation.capture.empty())
        return {};
    int error = 0;
    m_recorder = TrafficRecorder::Start({m_invocation.capture, m_invocation.captureFormat, 0},
                                        error, [this](const RecordingProgress& progress) {
                                            // A failure while the run goes on (a full disk): told
                                            // at once, the bus goes on.
                                            {
                                                const std::lock_guard lock(m_mutex);
                                                // The flag is set before the message goes out, so
                                                // StopCapture, which reads it under the same lock,
                                                // does not tell the same failure twice.
                                                m_failureTold = true;
                                            }
                                            m_message(FailureText(progress));
                                        });
    if (!m_recorder)
        return m_texts.Filled(
            10408, {m_invocation.capture, SystemMessageOf(static_cast<std::uint32_t>(error))});
    return {};
}

BusEngine::TransactionObserver TrafficOutput::Observer(std::size_t port) {
    return [this, port](const TransactionRecord& record) { Take(port, record); };
}

void TrafficOutput::Take(std::size_t port, const TransactionRecord& record) {
    TrafficEntry entry;
    {
        // The capture and the trace number each transaction alike, in the order they came.
        const std::lock_guard lock(m_mutex);
        const std::uint64_t sequence = ++m_sequence;
        if (m_recorder)
            m_recorder->Take(sequence, record);
        // With the trace off the sequence number is still drawn, so the capture's numbers stay
        // consecutive.
        if (m_invocation.trace == Trace::Off)
            return;
        entry = MakeTrafficEntry(sequence, record, m_lastWritten[port]);
        m_lastWritten[port] = record.written;
    }
    const PortArgument& argument = m_invocation.ports[port];
    m_message(TraceLine(entry, {argument.name, m_invocation.trace == Trace::Bytes,
                                argument.parsed.latency + m_invocation.extraWait}));
}

bool TrafficOutput::StopCapture(std::string& message) {
    if (!m_recorder)
        return false;
    const int error = m_recorder->Stop();
    if (error == 0)
        return false;
    const std::lock_guard lock(m_mutex);
    if (!m_failureTold)
        message = FailureText(m_recorder->Progress());
    return true;
}

std::string TrafficOutput::FailureText(const RecordingProgress& progress) const {
    return m_texts.Filled(10409,
                          {progress.failedFile.empty() ? m_invocation.capture : progress.failedFile,
                           SystemMessageOf(static_cast<std::uint32_t>(progress.error)),
                           std::to_string(progress.recorded), std::to_string(progress.lost)});
}

} // namespace koravin::cli
