/*
 * Converts between the write block's control values, the ten-byte payload that writes settings
 * registers 0..4 as big-endian words, and the DeviceEntry the window talks to the device with.
 * SettingsPayload builds the payload. Once the device confirms it, ApplyConfirmedPayload reads the
 * low bytes back into the device entry and the conversion factor. SettingsOfDevice turns a device
 * entry back into control values.
 */
#include "settings_values.h"

#include "link/register_map.h"

namespace koravin {

namespace {
// The high byte goes first and only the low 16 bits of value are kept: 300 becomes 0x01, 0x2C.
void AppendWord(ByteFrame& frame, int value) {
    frame.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}
} // namespace

ByteFrame SettingsPayload(const SettingsValues& values) {
    ByteFrame payload;
    payload.reserve(10);
    AppendWord(payload, values.slaveAddress);
    // The lists and the radio pair contribute only their low byte (255 for no selection).
    payload.push_back(0);
    // A selection of -1 is sent as 255.
    payload.push_back(static_cast<std::uint8_t>(values.baudIndex & 0xFF));
    payload.push_back(0);
    payload.push_back(static_cast<std::uint8_t>(values.parityIndex & 0xFF));
    payload.push_back(0);
    // The radio values 0 and 1 become the stop-bit counts 1 and 2; -1 (none checked) becomes 0.
    payload.push_back(static_cast<std::uint8_t>((values.stopBitsRadio + 1) & 0xFF));
    AppendWord(payload, values.conversionFactor);
    return payload;
}

void ApplyConfirmedPayload(const ByteFrame& payload, DeviceEntry& device, int& conversionFactor) {
    // A shorter payload changes nothing, neither the device nor the factor.
    if (payload.size() < 10)
        return;
    // Only the low byte of each word is read back, and the slave address is taken without a
    // lookup.
    device.slaveAddress = payload[1];
    if (const auto baudRate = BaudRateOfIndex(payload[3]))
        device.baudRate = static_cast<int>(*baudRate);
    if (const auto parity = ParityCodeOfIndex(payload[5]))
        device.parity = *parity;
    if (const auto stopBits = StopBitsCodeOfValue(payload[7]))
        device.stopBits = *stopBits;
    // Only the low byte is kept, so a factor of 300 reads back as 44.
    conversionFactor = payload[9];
}

SettingsValues SettingsOfDevice(const DeviceEntry& device, int conversionFactor,
                                const SettingsValues& current) {
    SettingsValues values = current;
    values.slaveAddress = device.slaveAddress;
    // A baud rate of 0 or less skips the lookup and keeps current's index.
    if (device.baudRate > 0)
        if (const auto index = BaudIndexOf(static_cast<std::uint32_t>(device.baudRate)))
            values.baudIndex = *index;
    if (const auto index = ParityIndexOf(device.parity))
        values.parityIndex = *index;
    if (const auto stopBits = StopBitsValueOf(device.stopBits))
        values.stopBitsRadio = *stopBits - 1;
    values.conversionFactor = conversionFactor;
    return values;
}

} // namespace koravin
