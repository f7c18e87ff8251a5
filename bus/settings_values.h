#pragma once

#include "link/byte_frame.h"
#include "link/device_entry.h"

namespace koravin {

// The write block's five values as its controls hold them (settings registers 0..4).
struct SettingsValues {
    int slaveAddress = 0;
    int baudIndex = -1;     // baud rate list selection, -1 for none
    int parityIndex = -1;   // parity list selection (0 none, 1 even, 2 odd), -1 for none
    int stopBitsRadio = -1; // 0 for "1", 1 for "2", -1 for none checked
    int conversionFactor = 0;
};

// The slave addresses a device can take. A write of any other address is refused before it is
// sent: the window would follow the device to the address's low byte and talk to nobody.
constexpr int kLowestSlaveAddress = 1;
constexpr int kHighestSlaveAddress = 248;
constexpr bool IsSlaveAddress(int address) {
    return address >= kLowestSlaveAddress && address <= kHighestSlaveAddress;
}

// The ten data bytes that write registers 0..4; each value is sent as it is, unchecked.
ByteFrame SettingsPayload(const SettingsValues& values);

// After the device confirmed the payload: the settings the window talks to it with from now on.
// Encodings without a meaning leave that setting as it was.
void ApplyConfirmedPayload(const ByteFrame& payload, DeviceEntry& device, int& conversionFactor);

// The values that show the settings the window uses (after a refused write); a setting without
// an encoding leaves the value of current.
SettingsValues SettingsOfDevice(const DeviceEntry& device, int conversionFactor,
                                const SettingsValues& current);

} // namespace koravin
