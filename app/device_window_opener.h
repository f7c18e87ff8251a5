#pragma once

#include "device_entry.h"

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

// Runs the register window modally and returns its modal result (1, -1, -2 or another value).
// The window steps the main window's progress bar while it opens.
using DeviceWindowOpener =
    std::function<int(const DeviceWindowRequest&, QProgressBar* mainProgress, QWidget* parent)>;

} // namespace koravin
