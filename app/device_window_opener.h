#pragma once

#include "link/device_entry.h"

#include <functional>

class QProgressBar;
class QWidget;

namespace koravin {

// What the main window hands the register window.
struct DeviceWindowRequest {
    DeviceEntry device;
    bool updateOnly = false;       // run the firmware update at once
    bool closeAfterUpdate = false; // end the window when the update is done
    int updateBaudRate = -1;       // baud rate for the update, -1 when not chosen
};

// How the register window ended: its modal result (1, -1, -2 or another value) and the device's
// settings as the window last used them (changed when the device confirmed new settings).
struct DeviceWindowResult {
    int result = 0;
    DeviceEntry device;
};

// Runs the register window modally. The window steps the main window's progress bar while it
// opens.
using DeviceWindowOpener = std::function<DeviceWindowResult(
    const DeviceWindowRequest&, QProgressBar* mainProgress, QWidget* parent)>;

} // namespace koravin
