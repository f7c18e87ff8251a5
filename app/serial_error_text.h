#pragma once

#include <QString>

namespace koravin {

class SerialError;

// The text a serial failure is shown with: the system's message and its line break, and for a
// port the user may not open (EACCES, EPERM) a hint about the dialout group, in the calling
// thread's language.
QString SerialErrorText(const SerialError& failure);

} // namespace koravin
