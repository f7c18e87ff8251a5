#pragma once

#include "bus/file_error_cause.h"

#include <QString>

namespace koravin {

// Text 10064 for a file that could not be opened or written: the file's name without its folder
// and the category of the system error.
QString FileFailureText(const QString& path, int errnoValue);

} // namespace koravin
