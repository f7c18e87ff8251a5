/*
 * Opens the per-user INI settings under organisation "koravin", application "koravin-modbus".
 */
#include "settings.h"

namespace koravin {

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("koravin"), QStringLiteral("koravin-modbus"));
}

} // namespace koravin
