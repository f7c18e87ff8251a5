#pragma once

namespace koravin {

// The file-error categories shown as the error code when a file cannot be opened or written.
namespace FileError {
constexpr int None = 0;
constexpr int Generic = 1;
constexpr int FileNotFound = 2;
constexpr int BadPath = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidFile = 6;
constexpr int RemoveCurrentDir = 7;
constexpr int DirectoryFull = 8;
constexpr int BadSeek = 9;
constexpr int HardIO = 10;
constexpr int SharingViolation = 11;
constexpr int LockViolation = 12;
constexpr int DiskFull = 13;
constexpr int EndOfFile = 14;
} // namespace FileError

// The category of a system error (errno) of opening, locking or writing a file. A lock held by
// another process (EWOULDBLOCK from flock) is a sharing violation.
int FileErrorCause(int errnoValue) noexcept;

} // namespace koravin
