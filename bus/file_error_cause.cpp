/*
 * Maps an errno value to a FileError category through one switch. Several errno values share a
 * category, any value not listed becomes Generic, and EDQUOT is mapped only where the platform
 * defines it.
 */
#include "file_error_cause.h"

#include <cerrno>

namespace koravin {

int FileErrorCause(int errnoValue) noexcept {
    switch (errnoValue) {
    case 0:
        return FileError::None;
    case ENOENT:
        return FileError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FileError::BadPath;
    case EMFILE:
    case ENFILE:
        return FileError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError::AccessDenied;
    case EWOULDBLOCK:
        return FileError::SharingViolation;
    case EIO:
        return FileError::HardIO;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return FileError::DiskFull;
    default:
        return FileError::Generic;
    }
}

} // namespace koravin
