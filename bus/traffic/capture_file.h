#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace koravin {

// A file that traffic is written to, held exclusively (flock) while it is open. What is appended
// goes to the system before Append returns, with no buffer of its own, so that it survives a
// crash of the program.
//
// A pipe (a FIFO that a live view such as tshark reads) or a device is written without ever
// blocking: when it takes no more, the writer waits for room with WaitForRoom, which another
// thread can cut short with Interrupt. A reader that has gone makes a write fail with EPIPE,
// never with the signal SIGPIPE, whatever the program does with that signal.
class CaptureFile {
public:
    CaptureFile();
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Creates the file or empties the one there once no other program holds it (a file another
    // holds keeps its content: EWOULDBLOCK); with newOnly, only a name that is not taken
    // (EEXIST). A FIFO that no program reads is refused (ENXIO). Returns 0 or the errno.
    int Create(const std::string& path, bool newOnly = false);
    // Writes as much of bytes as the file takes now and removes it from bytes: 0 when all went,
    // EAGAIN when a pipe or device takes no more for now (bytes holds the rest), or the errno of
    // a failure (what went through before it stays; TruncateTo takes it back).
    int AppendSome(std::string_view& bytes);
    // Writes all the bytes, waiting for room in a pipe for at most stallLimit at a time (none:
    // as long as it takes). 0, ETIMEDOUT when the reader took nothing for that long, or errno.
    int Append(std::string_view bytes,
               std::optional<std::chrono::milliseconds> stallLimit = std::nullopt);
    // Waits until the pipe or device takes bytes again, Interrupt is called, or the timeout
    // passes (none: no limit). 0 when there is room; EINTR when interrupted, EAGAIN when timed
    // out; EPIPE when nobody reads any more; another errno on a failure.
    int WaitForRoom(std::optional<std::chrono::milliseconds> timeout);
    // Cuts a WaitForRoom short, from any thread; one that comes later returns at once.
    void Interrupt();

    // Cuts the file back to that size (the end of its last whole entry). 0 or errno.
    int TruncateTo(std::uint64_t size);
    // The bytes in the file.
    std::uint64_t Size() const { return m_size; }
    // A plain file (not a device or pipe): only those have a size worth limiting.
    bool IsPlainFile() const { return m_plain; }
    // Whether the file was removed while open (its folder too): what is appended then is lost
    // once the file is closed.
    bool Removed() const;
    // Waits until a plain file's data is on the disk, then closes. 0 or the errno of a failure.
    int Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_plain = false;
    // The pipe through which Interrupt wakes WaitForRoom.
    int m_interruptRead = -1;
    int m_interruptWrite = -1;
};

} // namespace koravin
