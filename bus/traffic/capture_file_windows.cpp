// The capture file on Windows: opened with no sharing through link/locked_file. A named pipe
// there is written with blocking writes (the system has no nonblocking write for a pipe opened
// as a file), so there is always room to wait for.
#include "capture_file.h"

#include <cerrno>

namespace koravin {

CaptureFile::CaptureFile() = default;

CaptureFile::~CaptureFile() {
    m_file.Close();
}

int CaptureFile::Create(const std::string& path, bool newOnly) {
    if (m_file.IsOpen())
        Close();
    // Not emptied yet: a file that another program holds keeps its content. A pipe without a
    // reader is refused (ENXIO) instead of waited for.
    const auto access = newOnly ? LockedFile::Access::WriteNew : LockedFile::Access::Write;
    int error = m_file.Open(path, access, {});
    if (error == 0 && m_file.IsPlainFile())
        error = m_file.Truncate(0);
    if (error != 0) {
        m_file.Close();
        return error;
    }
    m_size = 0;
    m_plain = m_file.IsPlainFile();
    return 0;
}

int CaptureFile::AppendSome(std::string_view& bytes) {
    if (!m_file.IsOpen())
        return EBADF;
    std::size_t written = 0;
    const int error = m_file.Write(bytes, written);
    m_size += written;
    bytes.remove_prefix(written);
    return error;
}

int CaptureFile::Append(std::string_view bytes, std::optional<std::chrono::milliseconds>) {
    return AppendSome(bytes);
}

int CaptureFile::WaitForRoom(std::optional<std::chrono::milliseconds>) {
    return m_file.IsOpen() ? 0 : EBADF;
}

void CaptureFile::Interrupt() {}

int CaptureFile::TruncateTo(std::uint64_t size) {
    if (!m_file.IsOpen())
        return EBADF;
    if (!m_plain || size >= m_size)
        return 0;
    if (const int error = m_file.Truncate(size))
        return error;
    m_size = size;
    return 0;
}

bool CaptureFile::IsOpen() const {
    return m_file.IsOpen();
}

bool CaptureFile::Removed() const {
    return m_plain && m_file.Removed();
}

int CaptureFile::Close() {
    if (!m_file.IsOpen())
        return 0;
    const int synced = m_plain ? m_file.Sync() : 0;
    const int closed = m_file.Close();
    return synced != 0 ? synced : closed;
}

} // namespace koravin
