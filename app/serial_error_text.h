#pragma once

#include <QString>

namespace koravin {

class CSerialException;

// The text a serial failure is shown with: the system's message and its line break, and for a
// port the user may not open (EACCES, EPERM) a hint about the dialout group, in the calling
// thread's language.
QString SerialErrorText(const CSerialException& failure);

} // namespace koravin
