#include "serial_error_text.h"

#include "texts.h"

#include "link/serial_error_hint.h"
#include "link/serial_port.h"

namespace koravin {

QString SerialErrorText(const SerialError& failure) {
    QString text = QString::fromStdString(failure.GetErrorText());
    if (const int hint = SerialErrorHintText(failure.m_errorCode))
        text += LoadText(hint);
    return text;
}

} // namespace koravin
