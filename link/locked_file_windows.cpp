// Files with no sharing on Windows: a share mode of none, which every program meets.
#include "locked_file.h"

#include "windows_text.h"

#include <algorithm>
#include <cerrno>

#include <windows.h>

namespace koravin {

namespace {

// Turns the thread's last Windows error into an errno value, so every method here reports failures
// the same way. It must run before another system call replaces that error.
int LastFileError() {
    return ErrnoOfFileError(GetLastError());
}

// m_handle is null while closed; null maps to INVALID_HANDLE_VALUE, so no null handle reaches a
// system call.
HANDLE HandleOf(void* handle) {
    return handle ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE;
}

} // namespace

LockedFile::~LockedFile() {
    Close();
}

int LockedFile::Open(const std::string& path, Access access, Rules rules) {
    // The old handle is released first, so after a failed Open the object is closed rather than
    // still holding the previous file.
    Close();
    const std::wstring name = WideOfPath(path);
    // A folder cannot be opened as a file; it is told apart before.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // When the attributes cannot be read, as for a file not yet made, these checks are skipped and
    // CreateFileW decides; Write and Append then create the file.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!rules.followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return ELOOP;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return EISDIR;
    }
    DWORD desired = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Write and Append open an existing file without cutting it, or create it. WriteNew fails when
    // the file exists, and Read needs it to exist.
    switch (access) {
    case Access::Read:
        break;
    case Access::Write:
        desired = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    case Access::Append:
        desired = FILE_APPEND_DATA | SYNCHRONIZE;
        disposition = OPEN_ALWAYS;
        break;
    case Access::WriteNew:
        desired = GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (rules.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // No sharing: while this handle is open, nobody else opens the file (ERROR_SHARING_VIOLATION).
    const HANDLE file = CreateFileW(name.c_str(), desired, 0, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastFileError();
    // Pipes and character devices are not FILE_TYPE_DISK: plainOnly refuses them, and otherwise
    // they are kept with size 0.
    const bool plain = GetFileType(file) == FILE_TYPE_DISK;
    if (rules.plainOnly && !plain) {
        CloseHandle(file);
        return EINVAL;
    }
    LARGE_INTEGER size{};
    if (plain && !GetFileSizeEx(file, &size)) {
        const int error = LastFileError();
        CloseHandle(file);
        return error;
    }
    m_handle = file;
    m_plain = plain;
    m_size = plain ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    return 0;
}

bool LockedFile::IsOpen() const noexcept {
    return m_handle != nullptr;
}

int LockedFile::Read(char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!m_handle)
        return EBADF;
    DWORD count = 0;
    // A single ReadFile call of at most 1 GiB, so the size fits a DWORD; got may be less than
    // size.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(HandleOf(m_handle), buffer, chunk, &count, nullptr)) {
        // A broken pipe or end of file counts as success with got 0, which is how the caller sees
        // the end of input.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return LastFileError();
    }
    got = count;
    return 0;
}

int LockedFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!m_handle)
        return EBADF;
    // Positioned reads repeat until size bytes are read or the file ends, so got below size means
    // the end was reached.
    while (got < size) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        // The 64-bit position is split into 32-bit halves: position 0x100000010 gives Offset 0x10
        // and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        if (!ReadFile(HandleOf(m_handle), buffer + got, chunk, &count, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return LastFileError();
        }
        if (count == 0)
            break; // a file cut short meanwhile ends where it ends
        got += count;
    }
    return 0;
}

int LockedFile::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (!m_handle)
        return EBADF;
    while (written < bytes.size()) {
        DWORD count = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        if (!WriteFile(HandleOf(m_handle), bytes.data() + written, chunk, &count, nullptr))
            return LastFileError();
        // A write that takes nothing would loop forever, so it becomes EIO, and written tells how
        // much went out.
        if (count == 0)
            return EIO;
        written += count;
    }
    return 0;
}

int LockedFile::Truncate(std::uint64_t size) {
    if (!m_handle)
        return EBADF;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    // Setting the end at size cuts a longer file or extends a shorter one; the file pointer is
    // left at size.
    if (!SetFilePointerEx(HandleOf(m_handle), position, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(HandleOf(m_handle)))
        return LastFileError();
    return 0;
}

int LockedFile::Sync() {
    if (!m_handle)
        return EBADF;
    return FlushFileBuffers(HandleOf(m_handle)) ? 0 : LastFileError();
}

bool LockedFile::Removed() const noexcept {
    FILE_STANDARD_INFO info{};
    // False while closed or when the query fails; true once the file is marked for deletion while
    // this handle still holds it.
    return m_handle &&
           GetFileInformationByHandleEx(HandleOf(m_handle), FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

int LockedFile::Close() noexcept {
    if (!m_handle)
        return 0;
    // The state is cleared even when CloseHandle fails, so the object is always closed afterwards
    // and the error is only reported.
    const int error = CloseHandle(HandleOf(m_handle)) ? 0 : LastFileError();
    m_handle = nullptr;
    m_plain = false;
    m_size = 0;
    return error;
}

} // namespace koravin
