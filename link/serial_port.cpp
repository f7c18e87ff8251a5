// Placeholder until the termios implementation lands.
#include "serial_port.h"
#include <cerrno>
namespace koravin {
bool CSerialException::GetErrorMessage(char* buffer, unsigned maxLength,
                                       unsigned* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    if (maxLength)
        buffer[0] = 0;
    return false;
}
std::string CSerialException::GetErrorText() const {
    return {};
}
CSerialPort::~CSerialPort() {
    Close();
}
void CSerialPort::Open(int, std::uint32_t, int, int) {
    throw CSerialException(ENOSYS);
}
void CSerialPort::Close() noexcept {}
bool CSerialPort::IsOpen() const noexcept {
    return false;
}
void CSerialPort::Write(const ByteFrame&) {
    throw CSerialException(ENOSYS);
}
void CSerialPort::PurgeInput() {
    throw CSerialException(ENOSYS);
}
std::uint32_t CSerialPort::GetInputQueueLength() {
    throw CSerialException(ENOSYS);
}
std::uint8_t CSerialPort::ReadByte() {
    throw CSerialException(ENOSYS);
}
void CSerialPort::ApplyLineSettings(std::uint32_t, int, int) {}
} // namespace koravin
