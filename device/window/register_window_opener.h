#pragma once

#include "app/device_window_opener.h"

namespace koravin {

// Runs the register window for the request modally and returns its modal result (1 when the
// technician closed it, -1 when its opening failed and it was never shown) and its device.
DeviceWindowResult OpenRegisterWindow(const DeviceWindowRequest& request,
                                      QProgressBar* mainProgress, QWidget* parent);

} // namespace koravin
