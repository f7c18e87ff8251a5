#pragma once

#include "firmware_file.h"

#include <chrono>
#include <functional>
#include <string>

namespace koravin {
class SerialPort;
}

namespace koravin::update {

// How a transfer ended: success, or the message that says what went wrong (the log's last
// message, so without a colon).
struct TransferResult {
    bool succeeded = false;
    std::string message;
};

// Messages on the way, for the log.
using Report = std::function<void(const std::string& message)>;

// Messages come at least this often while the tool waits or sends, so that whoever watches the
// log sees it grow until the tool has finished.
constexpr std::chrono::milliseconds kReportInterval{400};
// How often the tool greets a bootloader that has not answered yet.
constexpr std::chrono::milliseconds kHelloInterval{250};

// Loads the firmware into the device that waits in its bootloader behind the open port: greets
// it until it answers (for at most `timeout`), announces the image, sends it block by block and
// has it checked. Each answer is awaited at most `timeout`. Raises SerialError from the port.
TransferResult TransferFirmware(SerialPort& port, const Firmware& firmware,
                                std::chrono::milliseconds timeout, const Report& report);

} // namespace koravin::update
