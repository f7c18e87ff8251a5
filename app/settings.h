#pragma once

#include <QSettings>

#include <memory>

namespace koravin {

// What the tool remembers between runs (the last port used, the update tools the technician
// confirmed): one file, $XDG_CONFIG_HOME/koravin/koravin-modbus.ini (~/.config/koravin/...),
// beside the ports folder. Tests point XDG_CONFIG_HOME at a folder of their own.
std::unique_ptr<QSettings> OpenSettings();

} // namespace koravin
