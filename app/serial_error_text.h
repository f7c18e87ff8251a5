#pragma once

#include <QString>

namespace koravin {

class SerialError;

// The text a serial failure is shown with: the system's message and its line break, followed, in
// the calling thread's language, by a hint where the technician can act: for a port the user may
// not open (EACCES, EPERM) the dialout group; for a port that vanished while in use (EIO, ENXIO,
// ENODEV: an adapter pulled) or is not there to open (ENOENT) the adapter, and that the same COM
// number works again once it is back. A port on the network, or a ports-folder entry of a bad
// form, gets a text of its own that names the port and what went wrong there.
QString SerialErrorText(const SerialError& failure);

} // namespace koravin
