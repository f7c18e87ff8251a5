#pragma once

#include "link/locked_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace koravin {

// A file that traffic is written to, held with no sharing (link/locked_file.h) while it is open.
// Append hands every byte to the system before it returns, with no buffer of its own, so that
// whatever was appended survives a crash of the program.
class CaptureFile {
public:
    CaptureFile() = default;
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Creates the file or empties the one there once no other program holds it (a file another
    // holds keeps its content: EWOULDBLOCK); with newOnly, only a name that is not taken
    // (EEXIST). Returns 0 or the errno of the failure.
    int Create(const std::string& path, bool newOnly = false);
    // Writes all the bytes, going on after a partial write. Returns 0 or the errno of the
    // failure; the bytes that went through before it stay (TruncateTo takes them back).
    int Append(std::string_view bytes);
    // Cuts the file back to that size (the end of its last whole entry). 0 or errno.
    int TruncateTo(std::uint64_t size);
    // The bytes in the file.
    std::uint64_t Size() const { return m_size; }
    // A plain file (not a device or pipe): only those have a size worth limiting.
    bool IsPlainFile() const { return m_file.IsPlainFile(); }
    // Whether the file was removed while open (its folder too): what is appended then is lost
    // once the file is closed.
    bool Removed() const;
    // Waits until a plain file's data is on the disk, then closes. 0 or the errno of a failure.
    int Close();
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    LockedFile m_file;
    std::uint64_t m_size = 0;
};

} // namespace koravin
