#pragma once

#include "link/locked_file.h"

#include <string>
#include <string_view>

namespace koravin {

// A file opened for writing that no other process may use while it is open (an exclusive lock;
// a lock held by another is reported as EWOULDBLOCK). Writes are buffered.
class ExclusiveFile {
public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Creates the file, or empties it when it exists, once no other holds it: a failure to open
    // or to lock it leaves its content as it was. Only plain files (or new names) are written:
    // a device or pipe gives EINVAL, a pipe without a reader ENXIO, never a wait. Returns 0 or
    // the errno of the failure.
    int Create(const std::string& path);
    // Appends bytes; the first failure is kept and later writes do nothing.
    void Write(std::string_view bytes);
    // Writes what is buffered, waits until the data is on the disk, and closes.
    // Returns 0 or the errno of the first failure.
    int Close();

    // Reads a whole file, holding the same lock meanwhile, so that a file another program holds
    // is refused. Only plain files are read: a folder gives EISDIR, a device or pipe EINVAL.
    // Returns 0 or the errno of the failure (ENOMEM for a file too large to hold).
    static int ReadAll(const std::string& path, std::string& contents);

private:
    void Flush();

    LockedFile m_file;
    int m_error = 0;
    std::string m_buffer;
};

} // namespace koravin
