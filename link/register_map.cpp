/*
 * Maps holding-register addresses to their title texts, list columns, units and cell text. It
 * converts the settings registers' indexes to baud rates, parity codes and stop-bit codes, and
 * back. It also splits a device identification reply into its object values. Each lookup returns
 * nullopt for an address or code outside its table.
 */
#include "register_map.h"

#include <cstdio>

namespace koravin {

std::optional<int> RegisterTitleText(int address) {
    // For example, address 20 gives 10045 + 4 = 10049. Address 4 gives 10043, addresses 5..15 the
    // reserve text, and 27..76 the ring buffer text.
    if (address < kFirstColumnRegister || address >= kRegisterCount)
        return std::nullopt;
    if (address >= kRingBufferFirst)
        return kRingBufferTitleText;
    if (address == 4)
        return 10043; // conversion factor
    if (address <= 15)
        return kReserveTitleText;
    // 16 status .. 26 last read index: texts 10045..10055 in address order.
    return 10045 + (address - 16);
}

std::optional<int> RingBufferEntry(int address) {
    if (address < kRingBufferFirst || address >= kRegisterCount)
        return std::nullopt;
    return address - kRingBufferFirst;
}

std::optional<int> RegisterColumn(int address) {
    if (address < kFirstColumnRegister || address >= kRegisterCount)
        return std::nullopt;
    // Address 4, the first register with a column, gets column 3.
    return address - 1;
}

std::string_view RegisterUnit(int address) {
    // The currents, their two moving averages and the ring buffer in mA; the frequency in Hz.
    if ((address >= 17 && address <= 19) || RingBufferEntry(address))
        return "mA";
    if (address == kFrequencyRegister)
        return "Hz";
    return {};
}

std::size_t FormatRegisterValue(int address, std::uint16_t value, char* buffer) {
    // Whole and hundredths as integers: "%.2f" would follow the C locale, which the GUI sets
    // from the environment, and write "50,00" on a German system.
    const unsigned number = value;
    // A frequency of 5000 gives '50.00' and 5 gives '0.05'. The longest results, '655.35' and
    // '65535', fit in the 16 characters.
    const int length = address == kFrequencyRegister
                           ? std::snprintf(buffer, 16, "%u.%02u", number / 100U, number % 100U)
                           : std::snprintf(buffer, 16, "%u", number);
    // A snprintf error gives length 0, which makes an empty string.
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::string FormatRegisterValue(int address, std::uint16_t value) {
    char buffer[16];
    return std::string(buffer, FormatRegisterValue(address, value, buffer));
}

std::optional<std::uint32_t> BaudRateOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kBaudRates.size()))
        return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(index)];
}

std::optional<int> BaudIndexOf(std::uint32_t baudRate) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == baudRate)
            return static_cast<int>(i);
    return std::nullopt;
}

namespace {
// Register 2 index -> ParityCode: none, even, odd.
constexpr std::array<int, 3> kParityCodes = {2, 0, 3};
} // namespace

std::optional<int> ParityCodeOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kParityCodes.size()))
        return std::nullopt;
    return kParityCodes[static_cast<std::size_t>(index)];
}

std::optional<int> ParityIndexOf(int parityCode) {
    for (std::size_t i = 0; i < kParityCodes.size(); ++i)
        if (kParityCodes[i] == parityCode)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> StopBitsCodeOfValue(int value) {
    if (value == 1)
        return 0;
    if (value == 2)
        return 2;
    return std::nullopt;
}

std::optional<int> StopBitsValueOf(int stopBitsCode) {
    if (stopBitsCode == 0)
        return 1;
    if (stopBitsCode == 2)
        return 2;
    return std::nullopt;
}

DeviceIdentification ParseDeviceIdentification(const ByteFrame& response) {
    DeviceIdentification result;
    const std::size_t n = response.size();
    if (n <= 9) {
        result.malformed = true;
        return result;
    }
    // Byte 7 holds the object count and byte 9 the first object's length; that object's value
    // starts at byte 10.
    const int count = response[7];
    std::size_t pos = 10;
    std::size_t length = response[9];
    for (int k = 0; k < count; ++k) {
        if (pos + length > n) {
            result.malformed = true;
            break;
        }
        const auto first = response.begin() + static_cast<std::ptrdiff_t>(pos);
        result.objects.emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
        // Each next value comes after an id byte and a length byte. With lengths of 3, the first
        // value takes bytes 10..12, byte 14 holds the next length, and the next value starts at
        // 15.
        pos += length + 2;
        if (k + 1 < count) {
            // The next length byte itself must lie inside the reply.
            if (pos - 1 >= n) {
                result.malformed = true;
                break;
            }
            length = response[pos - 1];
        }
    }
    return result;
}

} // namespace koravin
