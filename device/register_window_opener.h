#pragma once

#include "app/device_window_opener.h"

namespace koravin {

// Runs the register window for the request modally and returns its modal result: 1 when the
// technician closed it, -1 when its opening failed (it is then never shown).
int OpenRegisterWindow(const DeviceWindowRequest& request, QProgressBar* mainProgress,
                       QWidget* parent);

} // namespace koravin
