#pragma once

#include "cli_texts.h"
#include "options.h"

#include "bus/bus_engine.h"
#include "bus/traffic/traffic_recorder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace koravin::cli {

// The traffic of a run as --trace and --capture ask for it: a line per transaction as the traffic
// monitor shows it (on stderr, through the main thread), and every transaction recorded to a
// file by the monitor's recorder (pcap, JSON Lines or CSV by the file's suffix).
class TrafficOutput {
public:
    // message: hands a text for stderr to the main thread; called on the engines' threads and on
    // the recorder's.
    TrafficOutput(const Invocation& invocation, const Texts& texts,
                  std::function<void(std::string)> message);
    ~TrafficOutput();
    TrafficOutput(const TrafficOutput&) = delete;
    TrafficOutput& operator=(const TrafficOutput&) = delete;

    // Whether the engines need an observer at all.
    bool Active() const {
        return m_invocation.trace != Trace::Off || !m_invocation.capture.empty();
    }
    // Creates the capture's file and writes its header. 0, or the message why not.
    std::string StartCapture();
    // The observer for the engine of the port with that index.
    BusEngine::TransactionObserver Observer(std::size_t port);
    // Writes what was taken, waits until it is on the disk and closes the file: the message of a
    // failure (none when it was told already while the run went on), and whether one happened.
    bool StopCapture(std::string& message);

private:
    void Take(std::size_t port, const TransactionRecord& record);
    std::string FailureText(const RecordingProgress& progress) const;

    const Invocation& m_invocation;
    const Texts& m_texts;
    std::function<void(std::string)> m_message;
    std::shared_ptr<TrafficRecorder> m_recorder;
    bool m_failureTold = false; // guarded by m_mutex

    std::mutex m_mutex; // engines record side by side
    std::uint64_t m_sequence = 0;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> m_lastWritten;
};

} // namespace koravin::cli
