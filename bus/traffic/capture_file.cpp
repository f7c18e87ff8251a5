#include "capture_file.h"

#include <cerrno>

namespace koravin {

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
    return 0;
}

int CaptureFile::Append(std::string_view bytes) {
    if (!m_file.IsOpen())
        return EBADF;
    std::size_t written = 0;
    const int error = m_file.Write(bytes, written);
    m_size += written;
    return error;
}

int CaptureFile::TruncateTo(std::uint64_t size) {
    if (!m_file.IsOpen())
        return EBADF;
    if (!m_file.IsPlainFile() || size >= m_size)
        return 0;
    if (const int error = m_file.Truncate(size))
        return error;
    m_size = size;
    return 0;
}

bool CaptureFile::Removed() const {
    return m_file.IsPlainFile() && m_file.Removed();
}

int CaptureFile::Close() {
    if (!m_file.IsOpen())
        return 0;
    const int synced = m_file.IsPlainFile() ? m_file.Sync() : 0;
    const int closed = m_file.Close();
    return synced != 0 ? synced : closed;
}

} // namespace koravin
