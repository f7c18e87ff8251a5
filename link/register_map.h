#pragma once

#include "byte_frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koravin {

// What the tool knows of the device's data: 77 holding registers, each an unsigned 16-bit value.
constexpr int kRegisterCount = 77;
constexpr int kFirstColumnRegister = 4; // registers 0..3 only feed the settings controls
constexpr int kFrequencyRegister = 22;  // hundredths of a hertz
constexpr int kRingBufferFirst = 27;    // ring buffer entry n is at 27 + n
constexpr int kRingBufferEntries = 50;
constexpr int kUpdateRegister = 256;  // command: enter the firmware update mode
constexpr int kRestartRegister = 257; // command: restart
constexpr int kRingBufferTitleText = 10056;
constexpr int kReserveTitleText = 10044;

// The title text number of a register with a column (4..76); none for 0..3 and above 76. For
// the ring buffer (27..76) the title is built as "%s[%i][mA]" from the text and RingBufferEntry.
std::optional<int> RegisterTitleText(int address);
// The entry number of a ring buffer register, or none.
std::optional<int> RingBufferEntry(int address);
// The column of a register in the register list (its address minus 1), or none.
std::optional<int> RegisterColumn(int address);

// The unit of a register's value as FormatRegisterValue writes it ("mA", "Hz"), empty for a
// register whose value is a plain number.
std::string_view RegisterUnit(int address);

// The cell text of a register value: the frequency in hertz with two decimals and a point
// ("50.00"), whatever the locale; any other register in decimal.
std::string FormatRegisterValue(int address, std::uint16_t value);
// The same into a buffer of at least 16 characters, without allocating; returns the length.
std::size_t FormatRegisterValue(int address, std::uint16_t value, char* buffer);

// Settings registers 0..4 and their encodings.
constexpr std::array<std::uint32_t, 5> kBaudRates = {4800, 9600, 19200, 57600, 115200};
std::optional<std::uint32_t> BaudRateOfIndex(int index);
std::optional<int> BaudIndexOf(std::uint32_t baudRate);
// Register 2 (0 none, 1 even, 2 odd) and the ParityCode.
std::optional<int> ParityCodeOfIndex(int index);
std::optional<int> ParityIndexOf(int parityCode);
// Register 3 (number of stop bits, 1 or 2) and the StopBitsCode.
std::optional<int> StopBitsCodeOfValue(int value);
std::optional<int> StopBitsValueOf(int stopBitsCode);

// Device identification (function 43, MEI type 14): one request per category.
struct IdentificationRequest {
    int readDeviceIdCode;
    int objectId;
    int firstRow; // row of the information list that the first object fills
};
constexpr std::array<IdentificationRequest, 3> kIdentificationRequests = {{
    {1, 0, 0},
    {2, 3, 3},
    {3, 128, 6},
}};
constexpr int kIdentificationRows = 9;
constexpr int kIdentificationFirstLabelText = 10031; // labels 10031..10039, one a row

struct DeviceIdentification {
    std::vector<std::string> objects; // the object values in the order they appear
    bool malformed = false;           // too short, or a length ran past the reply
};

// Parses a function-43 reply that ReadResponse accepted. Never reads past the reply: an object
// whose length runs past the end stops parsing with the objects found so far, and the reply
// counts as malformed. A reply of 9 bytes or fewer is malformed with no objects. The object ids
// and the more-follows and next-object-id bytes are not looked at.
DeviceIdentification ParseDeviceIdentification(const ByteFrame& response);

} // namespace koravin
