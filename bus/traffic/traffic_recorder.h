#pragma once

#include "capture_file.h"
#include "traffic_capture.h"
#include "traffic_tap.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace koravin {

struct RecordingSettings {
    // The first file. When it reaches the size limit, the recording goes on in a new file whose
    // number stands before the suffix: traffic.pcap, traffic-002.pcap, traffic-003.pcap, ...
    // (a number whose file is there already is passed over).
    std::string path;
    CaptureFormat format = CaptureFormat::Pcap;
    std::uint64_t fileSizeLimit = 0; // bytes; 0: none
};

// How a recording stands.
struct RecordingProgress {
    bool running = false;
    std::uint64_t recorded = 0; // transactions written whole to the files there are
    std::uint64_t lost = 0;     // taken but not in a file: the queue was full, a failure or a
                                // stop ended the recording before they were written, or their
                                // file was removed
    std::uint64_t waiting = 0;  // taken and not written yet
    bool stalled = false;       // the program reading the pipe takes nothing at the moment
    int files = 0;              // files begun
    std::string file;           // the file written to now (or last)
    int error = 0;              // the errno of the failure that ended the recording, else 0
    std::string failedFile;     // the file it happened with
};

// A continuous recording of the traffic to files (pcap or JSON Lines), as long as the program
// runs: each transaction is handed to the system in one piece as soon as it is written, so
// after a crash the file holds every transaction up to the last whole one. Writing happens on a
// thread of the recorder's own, never on the bus's: Take only queues.
//
// The file may be a FIFO that a live view reads (tshark -r FIFO). A reader that stalls holds up
// nothing but the writer: what is taken meanwhile waits (up to kQueueLimit, then it is counted
// lost), and Progress says so. Stop takes effect within kStopGrace whatever the reader does.
//
// A failure (a folder that is read-only, full, or gone; a reader that has ended, EPIPE) ends the
// recording: the file is cut back to its last whole transaction, the handler is told, and nothing
// more is written; the bus goes on. A file removed while it is written counts as a failure
// (ENOENT), and what it held as lost.
class TrafficRecorder final : public TrafficSink {
public:
    // On the recorder's thread, once, when a failure ended the recording.
    using FailureHandler = std::function<void(const RecordingProgress&)>;

    // Creates the first file and writes its header. On a failure returns nothing and sets error
    // to its errno (nothing was created beyond a file that may be left empty).
    static std::shared_ptr<TrafficRecorder> Start(const RecordingSettings& settings, int& error,
                                                  FailureHandler onFailure = {});
    // Stops as Stop does.
    ~TrafficRecorder() override;
    TrafficRecorder(const TrafficRecorder&) = delete;
    TrafficRecorder& operator=(const TrafficRecorder&) = delete;

    // Queues the transaction, from any thread.
    void Take(std::uint64_t sequence, const TransactionRecord& record) override;
    // Writes what was taken before, waits until it is on the disk, and closes the file. Returns
    // 0 or the errno of a failure (also one that had ended the recording before). What a pipe's
    // reader has not taken within kStopGrace is left out and counted lost.
    int Stop();

    RecordingProgress Progress() const;

    // The name of the file with that number (1 is the path itself).
    static std::string NumberedPath(const std::string& path, int number);

    // At most this many transactions wait to be written; more are lost and counted.
    static constexpr std::size_t kQueueLimit = 100'000;
    // How long Stop lets a pipe's reader take what is still to be written.
    static constexpr std::chrono::milliseconds kStopGrace{50};

private:
    TrafficRecorder(RecordingSettings settings, FailureHandler onFailure);
    void Run(std::stop_token stop);
    // Writes one transaction, beginning a new file first where the limit says. 0 or errno;
    // ECANCELED when a stop ended the wait for a pipe's reader.
    int WriteEntry(TrafficEntry& entry);
    // Writes the bytes whole, waiting for a pipe's reader as long as no stop says otherwise.
    int WriteOut(std::string_view bytes);
    void SetStalled(bool stalled);
    int BeginNextFile();
    void Fail(int error);

    const RecordingSettings m_settings;
    const FailureHandler m_onFailure;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<TrafficEntry> m_queue;
    std::optional<std::chrono::steady_clock::time_point> m_lastWritten;
    RecordingProgress m_progress;
    std::size_t m_batchLeft = 0; // taken by the writer, not written yet
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopDeadline;

    // The writer's own: touched on its thread only (and before it starts).
    CaptureFile m_file;
    int m_fileNumber = 1;
    std::uint64_t m_entriesInFile = 0;
    bool m_fileRemoved = false;
    std::jthread m_thread; // last: it starts once everything else exists
};

} // namespace koravin
