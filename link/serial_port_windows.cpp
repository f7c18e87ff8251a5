// The serial port over the Win32 communications interface. Every Win32 serial detail sits in this
// file: the error code is taken right after the failing call and carried by SerialError.
#include "serial_port.h"

#include "line_settings.h"
#include "port_map.h"
#include "system_error_code.h"
#include "windows_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <windows.h>

namespace koravin {

namespace {

[[noreturn]] void RaiseLastError() {
    throw SerialError(static_cast<std::uint32_t>(GetLastError()));
}

HANDLE HandleOf(void* handle) {
    return static_cast<HANDLE>(handle);
}

// Read, write, exclusive (no sharing), only an existing device, synchronous.
HANDLE OpenDeviceFile(const std::string& path) {
    return CreateFileW(WideOfPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

std::optional<BYTE> ParityOf(int parity) {
    switch (parity) {
    case ParityCode::Even:
        return EVENPARITY;
    case ParityCode::Mark:
        return MARKPARITY;
    case ParityCode::None:
        return NOPARITY;
    case ParityCode::Odd:
        return ODDPARITY;
    case ParityCode::Space:
        return SPACEPARITY;
    default:
        return std::nullopt;
    }
}

std::optional<BYTE> StopBitsOf(int stopBits) {
    switch (stopBits) {
    case StopBitsCode::One:
        return ONESTOPBIT;
    case StopBitsCode::OneAndHalf:
        return ONE5STOPBITS;
    case StopBitsCode::Two:
        return TWOSTOPBITS;
    default:
        return std::nullopt;
    }
}

// Under Wine a COM port may be a Unix pseudo-terminal (a simulated bus): the Unix file behind it
// is /dev/pts/<n>. On Windows itself there is no such function and no such port.
bool IsPseudoTerminal(const std::string& devicePath) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixFileName = kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                                           GetProcAddress(kernel, "wine_get_unix_file_name")))
                                     : nullptr;
    if (!unixFileName)
        return false;
    char* name = unixFileName(WideOfPath(devicePath).c_str());
    if (!name)
        return false;
    const bool pty = std::strncmp(name, "/dev/pts/", 9) == 0;
    HeapFree(GetProcessHeap(), 0, name);
    return pty;
}

bool SameLine(const DCB& requested, const DCB& reported, bool withParity) {
    return requested.BaudRate == reported.BaudRate && requested.ByteSize == reported.ByteSize &&
           requested.StopBits == reported.StopBits &&
           (!withParity || requested.Parity == reported.Parity);
}

} // namespace

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) {
    Close(); // a port opened twice must not leak what it held
    const std::optional<std::string> path = DevicePathOfCom(portNumber);
    if (!path)
        throw SerialError(SystemCode::NotFound);
    OpenDevice(*path, baudRate, parity, stopBits);
}

void SerialPort::OpenDevice(const std::string& devicePath, std::uint32_t baudRate, int parity,
                            int stopBits) {
    Close();
    const HANDLE device = OpenDeviceFile(devicePath);
    if (device == INVALID_HANDLE_VALUE)
        RaiseLastError();
    m_handle = device;
    m_isPseudoTerminal = IsPseudoTerminal(devicePath);
    ApplyLineSettings(baudRate, parity, stopBits);
}

void SerialPort::ApplyLineSettings(std::uint32_t baudRate, int parity, int stopBits) {
    DCB reported{};
    reported.DCBlength = sizeof reported;
    if (!GetCommState(HandleOf(m_handle), &reported))
        RaiseLastError();
    DCB requested = reported;
    requested.BaudRate = baudRate;
    requested.ByteSize = 8;
    if (const auto code = ParityOf(parity))
        requested.Parity = *code;
    if (const auto code = StopBitsOf(stopBits))
        requested.StopBits = *code;
    requested.fOutxCtsFlow = FALSE;
    requested.fOutxDsrFlow = FALSE;
    requested.fDsrSensitivity = FALSE;
    requested.fOutX = FALSE;
    requested.fInX = FALSE;
    if (!SetCommState(HandleOf(m_handle), &requested)) {
        const DWORD error = GetLastError();
        // A pseudo-terminal under Wine cannot keep the parity-enable bit: Wine sees it missing
        // after writing the line and refuses (ERROR_INVALID_PARAMETER) before it has written the
        // flow control. Written again with the parity the pty reports, everything is taken; a
        // last write puts the requested parity's bits back (odd stays odd), and what reads back
        // counts without the parity.
        DCB now{};
        now.DCBlength = sizeof now;
        if (error != ERROR_INVALID_PARAMETER || !m_isPseudoTerminal ||
            !GetCommState(HandleOf(m_handle), &now))
            throw SerialError(static_cast<std::uint32_t>(error));
        DCB keepingParity = requested;
        keepingParity.Parity = now.Parity;
        if (!SetCommState(HandleOf(m_handle), &keepingParity))
            RaiseLastError();
        if (requested.Parity != now.Parity)
            SetCommState(HandleOf(m_handle), &requested);
        if (!GetCommState(HandleOf(m_handle), &now))
            RaiseLastError();
        if (!SameLine(requested, now, false))
            throw SerialError(static_cast<std::uint32_t>(error));
    }
    // A read returns at once with what is there: ReadByte is only called for waiting bytes.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(HandleOf(m_handle), &timeouts))
        RaiseLastError();
}

void SerialPort::Close() noexcept {
    if (!m_handle)
        return;
    CloseHandle(HandleOf(m_handle));
    m_handle = nullptr;
    m_isPseudoTerminal = false;
    m_received.clear();
    m_nextReceived = 0;
}

bool SerialPort::IsOpen() const noexcept {
    return m_handle != nullptr;
}

void SerialPort::RaiseIfClosed() const {
    if (!m_handle)
        throw SerialError(SystemCode::BadHandle);
}

void SerialPort::Write(const ByteFrame& frame) {
    RaiseIfClosed();
    std::size_t written = 0;
    while (written < frame.size()) {
        DWORD count = 0;
        if (!WriteFile(HandleOf(m_handle), frame.data() + written,
                       static_cast<DWORD>(frame.size() - written), &count, nullptr))
            RaiseLastError();
        if (count == 0)
            throw SerialError(SystemCode::IoFailure);
        written += count;
    }
}

void SerialPort::PurgeInput() {
    RaiseIfClosed();
    m_received.clear();
    m_nextReceived = 0;
    if (!PurgeComm(HandleOf(m_handle), PURGE_RXCLEAR))
        RaiseLastError();
}

std::uint32_t SerialPort::GetInputQueueLength() {
    RaiseIfClosed();
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(HandleOf(m_handle), &errors, &status))
        RaiseLastError();
    return status.cbInQue + static_cast<std::uint32_t>(m_received.size() - m_nextReceived);
}

std::uint8_t SerialPort::ReadByte() {
    RaiseIfClosed();
    if (m_nextReceived == m_received.size()) {
        // Everything that is waiting, at once (the time-outs make a read return with what is
        // there): under Wine each read of a serial port asks the Wine server for its time-outs.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(HandleOf(m_handle), &errors, &status))
            RaiseLastError();
        m_received.assign(std::max<DWORD>(status.cbInQue, 1), '\0');
        m_nextReceived = 0;
        DWORD count = 0;
        if (!ReadFile(HandleOf(m_handle), m_received.data(), static_cast<DWORD>(m_received.size()),
                      &count, nullptr)) {
            m_received.clear();
            RaiseLastError();
        }
        m_received.resize(count);
        if (count == 0)
            throw SerialError(SystemCode::IoFailure); // nothing there although the queue said so
    }
    return static_cast<std::uint8_t>(m_received[m_nextReceived++]);
}

bool SerialPort::CanOpen(const std::string& devicePath) noexcept {
    // Opening takes the port for this program alone, which fails while another holds it.
    const HANDLE device = OpenDeviceFile(devicePath);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(device);
    return true;
}

} // namespace koravin
