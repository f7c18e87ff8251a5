#include "exclusive_file.h"

#include <cerrno>
#include <new>

namespace koravin {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

int ReadToEnd(LockedFile& file, std::string& contents) {
    std::size_t used = 0;
    try {
        // One read more than the size, so that a file still growing is read to its end too.
        contents.resize(static_cast<std::size_t>(file.SizeWhenOpened()) + kBufferSize);
        for (;;) {
            if (used == contents.size())
                contents.resize(contents.size() * 2);
            std::size_t got = 0;
            if (const int error = file.Read(contents.data() + used, contents.size() - used, got)) {
                contents.clear();
                return error;
            }
            if (got == 0)
                break;
            used += got;
        }
    } catch (const std::bad_alloc&) {
        contents = std::string();
        return ENOMEM;
    }
    contents.resize(used);
    return 0;
}

} // namespace

ExclusiveFile::~ExclusiveFile() {
    Close();
}

int ExclusiveFile::Create(const std::string& path) {
    Close();
    m_error = 0;
    // Emptied only once it is ours: a file that another holds must keep its content. Only a
    // plain file is saved to: a pipe or a device takes the bytes somewhere else, or never.
    int error = m_file.Open(path, LockedFile::Access::Write, {.plainOnly = true});
    if (error == 0)
        error = m_file.Truncate(0);
    if (error != 0) {
        m_file.Close();
        return error;
    }
    m_buffer.reserve(kBufferSize);
    return 0;
}

void ExclusiveFile::Write(std::string_view bytes) {
    if (!m_file.IsOpen() || m_error != 0)
        return;
    if (m_buffer.size() + bytes.size() > kBufferSize)
        Flush();
    if (bytes.size() >= kBufferSize) {
        m_buffer.append(bytes);
        Flush();
        return;
    }
    m_buffer.append(bytes);
}

void ExclusiveFile::Flush() {
    std::size_t written = 0;
    if (m_error == 0)
        m_error = m_file.Write(m_buffer, written);
    m_buffer.clear();
}

int ExclusiveFile::ReadAll(const std::string& path, std::string& contents) {
    contents.clear();
    LockedFile file;
    if (const int error = file.Open(path, LockedFile::Access::Read, {.plainOnly = true}))
        return error;
    return ReadToEnd(file, contents);
}

int ExclusiveFile::Close() {
    if (!m_file.IsOpen())
        return m_error;
    Flush();
    // A file counts as saved once it is on the disk: a full disk or a lost network share may only
    // show when the data is written out.
    if (m_error == 0)
        m_error = m_file.Sync();
    if (const int closed = m_file.Close(); closed != 0 && m_error == 0)
        m_error = closed;
    return m_error;
}

} // namespace koravin
