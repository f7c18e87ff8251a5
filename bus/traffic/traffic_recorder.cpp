/*
 * Runs a recording with one producer side and one writer thread. Take, from any thread, copies
 * each transaction into a bounded queue under the mutex and wakes the writer. Run swaps the whole
 * queue into a local batch and writes the entries one by one outside the lock, decoding each only
 * then. WriteEntry moves on to numbered files at the size limit and cuts a file back after a
 * failed write, while WriteOut waits for a stalled pipe. Stop sets a deadline, wakes and
 * interrupts the writer, joins it and closes the file; Progress reads the counters under the same
 * mutex.
 */
#include "traffic_recorder.h"

#include <cerrno>
#include <cstdio>

namespace koravin {

// The file is created and its header written before any progress is set or the thread starts, so a
// recorder that is returned always has a running writer.
std::shared_ptr<TrafficRecorder> TrafficRecorder::Start(const RecordingSettings& settings,
                                                        int& error, FailureHandler onFailure) {
    std::shared_ptr<TrafficRecorder> recorder(new TrafficRecorder(settings, std::move(onFailure)));
    CaptureFile& file = recorder->m_file;
    error = file.Create(settings.path);
    // The header is small enough for any pipe to take at once.
    if (error == 0)
        error = file.Append(CaptureHeader(settings.format), kStopGrace);
    // The failing path closes what may have been created; the caller learns the cause from error,
    // since the result is null.
    if (error != 0) {
        file.Close();
        return nullptr;
    }
    {
        const std::lock_guard lock(recorder->m_mutex);
        recorder->m_progress.running = true;
        recorder->m_progress.files = 1;
        recorder->m_progress.file = settings.path;
    }
    // The thread gets a raw pointer, not the shared_ptr, so it does not keep the recorder alive;
    // the destructor's Stop joins it before the members go.
    TrafficRecorder* writer = recorder.get();
    recorder->m_thread = std::jthread([writer](std::stop_token stop) { writer->Run(stop); });
    return recorder;
}

TrafficRecorder::TrafficRecorder(RecordingSettings settings, FailureHandler onFailure)
    : m_settings(std::move(settings)), m_onFailure(std::move(onFailure)) {}

TrafficRecorder::~TrafficRecorder() {
    Stop();
}

// traffic.pcap with number 2 becomes traffic-002.pcap. A dot in a folder name or at the start of
// the file name is not a suffix: logs.d/.cap becomes logs.d/.cap-002, and number 1000 gives -1000.
std::string TrafficRecorder::NumberedPath(const std::string& path, int number) {
    if (number <= 1)
        return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", number);
    return path.substr(0, dot) + suffix + path.substr(dot);
}

void TrafficRecorder::Take(std::uint64_t sequence, const TransactionRecord& record) {
    {
        const std::lock_guard lock(m_mutex);
        // After a failure ended the recording, each later transaction is still counted lost; once
        // a stop has begun, it is not.
        if (m_progress.error != 0 && !m_stopping)
            ++m_progress.lost; // a failure ended the recording: taken, never written
        if (!m_progress.running || m_stopping)
            return;
        // The time is kept even when the queue is full, so the next entry's gap measures from this
        // transaction even if this one is lost.
        const auto previous = m_lastWritten;
        m_lastWritten = record.written;
        if (m_queue.size() >= kQueueLimit) {
            ++m_progress.lost;
            return;
        }
        // Decoded on the writer's thread: the bus's only copies.
        m_queue.push_back({sequence, record, {}, previous});
    }
    m_wake.notify_one();
}

void TrafficRecorder::Run(std::stop_token stop) {
    std::deque<TrafficEntry> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // The jthread's stop token also ends the wait. While stopping, the queue is drained
            // before returning, so everything taken before Stop is written.
            m_wake.wait(lock, stop, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return; // stopping, and everything taken is written
            batch.swap(m_queue);
            // m_batchLeft lets Progress count the swapped-out entries as waiting while the queue
            // itself is empty.
            m_batchLeft = batch.size();
        }
        for (TrafficEntry& entry : batch) {
            const int error = WriteEntry(entry);
            {
                const std::lock_guard lock(m_mutex);
                if (error == 0) {
                    ++m_progress.recorded;
                    --m_batchLeft;
                    continue;
                }
                // What was not written is lost, and with a file that was removed, what it held.
                m_progress.lost += m_batchLeft + m_queue.size();
                m_queue.clear();
                m_batchLeft = 0;
                if (m_fileRemoved) {
                    m_progress.lost += m_entriesInFile;
                    m_progress.recorded -= m_entriesInFile;
                }
            }
            // A stop while a pipe's reader took nothing ends the recording as a stop does.
            if (error != ECANCELED)
                Fail(error);
            // The thread ends after the first failed write, whether or not Fail reported it.
            return;
        }
        batch.clear();
    }
}

int TrafficRecorder::WriteEntry(TrafficEntry& entry) {
    const TransactionRecord& record = entry.record;
    // Decoding is done here, on the writer's thread, so that Take stays short.
    entry.summary = DecodeTransaction(record.request, record.reply, record.portError);
    std::string bytes;
    AppendCapture(bytes, m_settings.format, entry);
    // A new file is begun only for a plain file with a limit that already holds an entry. An entry
    // larger than the limit is therefore still written to a fresh file, and no new files are begun
    // in a loop. With a limit of 1000, a file of 900 bytes and an entry of 150, a new file begins.
    const bool full = m_settings.fileSizeLimit > 0 && m_file.IsPlainFile() && m_entriesInFile > 0 &&
                      m_file.Size() + bytes.size() > m_settings.fileSizeLimit;
    if (full) {
        if (const int error = BeginNextFile(); error != 0)
            return error;
    }
    // The size before the write is the point the file is cut back to if the write fails part way.
    const std::uint64_t whole = m_file.Size();
    int error = WriteOut(bytes);
    // A removal is noticed only after a write that succeeded, and is reported as ENOENT.
    if (error == 0 && m_file.Removed()) {
        m_fileRemoved = true;
        error = ENOENT;
    }
    if (error != 0) {
        // The file ends with its last whole transaction, as far as the system lets us.
        m_file.TruncateTo(whole);
        return error;
    }
    ++m_entriesInFile;
    return 0;
}

int TrafficRecorder::WriteOut(std::string_view bytes) {
    for (;;) {
        // Only EAGAIN loops; any other result, success included, is returned as it is.
        int error = m_file.AppendSome(bytes);
        if (error != EAGAIN)
            return error;
        // The reader of the pipe takes nothing for now: wait for it, but after a stop no
        // longer than the stop's grace.
        std::optional<std::chrono::milliseconds> timeout;
        {
            const std::lock_guard lock(m_mutex);
            m_progress.stalled = true;
            if (m_stopping)
                timeout = std::max(std::chrono::milliseconds(0),
                                   std::chrono::ceil<std::chrono::milliseconds>(
                                       m_stopDeadline - std::chrono::steady_clock::now()));
        }
        // Without a stop the timeout is empty. After a stop, the wait lasts until the stop's
        // deadline: 20 ms left of the grace gives 20 ms, and a deadline already passed gives 0.
        error = m_file.WaitForRoom(timeout);
        SetStalled(false);
        // An EAGAIN from the wait means the time ran out. It is returned as ECANCELED, so Run ends
        // without calling Fail.
        if (error == EAGAIN)
            return ECANCELED;
        if (error != 0 && error != EINTR) // interrupted by Stop: look again, with its grace
            return error;
    }
}

void TrafficRecorder::SetStalled(bool stalled) {
    const std::lock_guard lock(m_mutex);
    m_progress.stalled = stalled;
}

int TrafficRecorder::BeginNextFile() {
    // If the full file fails to close, the recording ends before any new file is made.
    if (const int error = m_file.Close(); error != 0)
        return error;
    for (;;) {
        const std::string path = NumberedPath(m_settings.path, ++m_fileNumber);
        int error = m_file.Create(path, true);
        // A number whose file is there already is passed over, and the next one is tried.
        if (error == EEXIST)
            continue;
        {
            const std::lock_guard lock(m_mutex);
            // The path is set even when creating it failed, so that Fail's failedFile names it.
            m_progress.file = path;
            if (error == 0)
                ++m_progress.files;
        }
        if (error == 0)
            error = m_file.Append(CaptureHeader(m_settings.format));
        m_entriesInFile = 0;
        return error;
    }
}

void TrafficRecorder::Fail(int error) {
    RecordingProgress progress;
    {
        const std::lock_guard lock(m_mutex);
        m_progress.running = false;
        m_progress.stalled = false;
        m_progress.error = error;
        m_progress.failedFile = m_progress.file;
        progress = m_progress;
    }
    // The handler gets a copy and runs after the lock is released, so it may call Progress without
    // blocking on the mutex.
    m_file.Close();
    if (m_onFailure)
        m_onFailure(progress);
}

int TrafficRecorder::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        // A second Stop, such as the destructor's, keeps the first deadline, so the grace is never
        // extended.
        if (!m_stopping)
            m_stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Interrupt is for a writer blocked in WaitForRoom; an EINTR there makes WriteOut try again,
    // now with the stop's timeout.
    m_file.Interrupt();
    if (m_thread.joinable())
        m_thread.join();
    const int closed = m_file.Close();
    const std::lock_guard lock(m_mutex);
    // A close error counts only while the recording was running, so a failure that had already
    // ended it keeps its own errno.
    if (m_progress.running && closed != 0) {
        m_progress.error = closed;
        m_progress.failedFile = m_progress.file;
    }
    m_progress.running = false;
    m_progress.stalled = false;
    return m_progress.error;
}

RecordingProgress TrafficRecorder::Progress() const {
    const std::lock_guard lock(m_mutex);
    RecordingProgress progress = m_progress;
    // waiting counts the queued entries and the swapped-out ones not written yet.
    progress.waiting = m_queue.size() + m_batchLeft;
    return progress;
}

} // namespace koravin
