/*
 * Converts between narrow strings and Windows wide strings with MultiByteToWideChar and
 * WideCharToMultiByte, and maps Windows file error codes onto errno values. Widened and Narrowed
 * each call the API twice: first without a buffer to learn the length, then to fill a string of
 * exactly that length. Paths go through the ANSI code page (CP_ACP), and wide text goes to UTF-8
 * through Utf8Of.
 */
#include "windows_text.h"

#include <cerrno>

#include <windows.h>

namespace koravin {

namespace {

std::wstring Widened(UINT codePage, const std::string& text) {
    // The API does not take an input length of zero, so an empty string returns before the call.
    if (text.empty())
        return {};
    // With an explicit length, the conversion covers exactly these bytes, embedded NULs included,
    // and the result gets no terminator.
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrowed(UINT codePage, const wchar_t* wide, std::size_t length) {
    // An empty input returns at once here too, for the same reason as in Widened.
    if (length == 0)
        return {};
    const int size = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(codePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, wide, size, text.data(), bytes, nullptr, nullptr);
    return text;
}

} // namespace

std::wstring WideOfPath(const std::string& path) {
    return Widened(CP_ACP, path);
}

std::string PathOfWide(const std::wstring& wide) {
    return Narrowed(CP_ACP, wide.data(), wide.size());
}

std::string Utf8Of(const wchar_t* wide, std::size_t length) {
    return Narrowed(CP_UTF8, wide, length);
}

// Several Windows codes share one errno. ERROR_SUCCESS gives 0, and any code not listed gives
// EINVAL.
int ErrnoOfFileError(std::uint32_t systemCode) noexcept {
    switch (systemCode) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    // A sharing or lock violation means the file is held elsewhere, not missing, so it maps to
    // EWOULDBLOCK.
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return EIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

} // namespace koravin
