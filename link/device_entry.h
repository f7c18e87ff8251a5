#pragma once

namespace koravin {

// A device as the device list shows it and the register window opens it.
struct DeviceEntry {
    int slaveAddress = 0;
    int portNumber = 0;
    int baudRate = 0;
    int parity = 0;   // ParityCode
    int stopBits = 0; // StopBitsCode
};

} // namespace koravin
