#pragma once

#include <cstdint>

#ifndef _WIN32
#include <cerrno>
#endif

namespace koravin {

// The system's error codes that the ports raise and tell apart themselves, in the domain a
// SerialError carries: errno values on POSIX, the system's error codes (GetLastError,
// WSAGetLastError) on Windows, so that the system's message for them is the right one.
namespace SystemCode {
#ifdef _WIN32
inline constexpr std::uint32_t NotFound = 2;                 // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t AccessDenied = 5;             // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t BadHandle = 6;                // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t InvalidArgument = 87;         // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t IoFailure = 1117;             // ERROR_IO_DEVICE
inline constexpr std::uint32_t NoSuchDevice = 1167;          // ERROR_DEVICE_NOT_CONNECTED
inline constexpr std::uint32_t TimedOut = 10060;             // WSAETIMEDOUT
inline constexpr std::uint32_t ProtocolNotSupported = 10043; // WSAEPROTONOSUPPORT
// A port that another program holds: Windows says "access denied".
inline constexpr std::uint32_t Busy = 5;
#else
inline constexpr std::uint32_t NotFound = ENOENT;
inline constexpr std::uint32_t AccessDenied = EACCES;
inline constexpr std::uint32_t BadHandle = EBADF;
inline constexpr std::uint32_t InvalidArgument = EINVAL;
inline constexpr std::uint32_t IoFailure = EIO;
inline constexpr std::uint32_t NoSuchDevice = ENXIO;
inline constexpr std::uint32_t TimedOut = ETIMEDOUT;
inline constexpr std::uint32_t ProtocolNotSupported = EPROTONOSUPPORT;
// A port that another program holds.
inline constexpr std::uint32_t Busy = EBUSY;
#endif
} // namespace SystemCode

} // namespace koravin
