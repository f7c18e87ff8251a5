#include "serial_error_text.h"

#include "texts.h"

#include "bus/port_failure_text.h"

#include "link/serial_error_hint.h"
#include "link/serial_port.h"

namespace koravin {

QString SerialErrorText(const SerialError& failure) {
    // A port on the network or a bad ports-folder entry: a text that names the port and what
    // went wrong there, the same as the command line's.
    if (failure.Failure().problem != PortProblem::None)
        return QString::fromStdString(
                   PortFailureText(failure.Failure(), failure.m_errorCode, CurrentLanguage())) +
               QLatin1Char('\n');
    QString text = QString::fromStdString(failure.GetErrorText());
    if (const int hint = SerialErrorHintText(failure.m_errorCode))
        text += LoadText(hint);
    return text;
}

} // namespace koravin
