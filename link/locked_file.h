#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace koravin {

// A file opened with no sharing: while it is held, no other program that asks for the same may
// open it (POSIX: an exclusive flock, which the tool, its update tool and its recorders all
// take; Windows: a share mode of none, which every program meets). Opening never waits: a pipe
// without a reader or writer is not waited for, and a file another holds is refused at once.
// Error values are errno values on every system, so that one table turns them into the
// file-error categories (bus/file_error_cause.h).
class LockedFile {
public:
    enum class Access : std::uint8_t {
        Read,     // an existing file
        Write,    // created when missing; its content stays until Truncate
        Append,   // created when missing; every write goes to the end
        WriteNew, // only a name that is not taken (EEXIST)
    };
    struct Rules {
        bool plainOnly = false;  // anything but a plain file is refused: a folder with EISDIR,
                                 // anything else (a device, a pipe) with EINVAL
        bool followLinks = true; // false: a link at the name is refused (ELOOP)
    };

    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens the file (the path in UTF-8 on Windows) and takes it for this program alone. 0, or
    // the errno of the failure: EWOULDBLOCK when another holds it; the file is closed then.
    int Open(const std::string& path, Access access, Rules rules);
    bool IsOpen() const noexcept;
    // A plain file, not a device or a pipe.
    bool IsPlainFile() const noexcept { return m_plain; }
    // The size of a plain file when it was opened.
    std::uint64_t SizeWhenOpened() const noexcept { return m_size; }

    // Reads up to size bytes at the position; `got` is 0 at the end. 0 or errno.
    int Read(char* buffer, std::size_t size, std::size_t& got);
    // Reads up to size bytes at offset (fewer only at the end). 0 or errno.
    int ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
    // Writes every byte, going on after a partial write; `written` counts the bytes that went
    // through, also before a failure. 0 or errno.
    int Write(std::string_view bytes, std::size_t& written);
    // Cuts a plain file to size and puts the position there. 0 or errno.
    int Truncate(std::uint64_t size);
    // Waits until the data written is on the disk. 0 or errno.
    int Sync();
    // Whether the file was removed while open.
    bool Removed() const noexcept;
    // Closes; 0 or the errno of a failure the close reports.
    int Close() noexcept;

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    bool m_plain = false;
    std::uint64_t m_size = 0;
};

} // namespace koravin
