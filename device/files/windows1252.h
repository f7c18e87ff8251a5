#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace koravin {

// The text in the Windows-1252 code page, one byte a character; characters the code page lacks
// become '?'. (Qt 6.4's converters have no Windows-1252.)
std::string ToWindows1252(QStringView text);

// Bytes in the Windows-1252 code page as text; the five bytes the code page leaves undefined
// stay the control characters of the same value.
QString FromWindows1252(std::string_view bytes);

} // namespace koravin
