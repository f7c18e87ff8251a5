#include "serial_error_text.h"

#include "texts.h"

#include "link/serial_port.h"

#include <cerrno>

namespace koravin {

QString SerialErrorText(const SerialError& failure) {
    QString text = QString::fromStdString(failure.GetErrorText());
    if (failure.m_errorCode == EACCES || failure.m_errorCode == EPERM) {
        text += PrimaryLanguageOf(CurrentLanguage()) == kPrimaryGerman
                    ? QStringLiteral("Serielle Schnittstellen dürfen nur Mitglieder der Gruppe "
                                     "\"dialout\" öffnen: sudo usermod -aG dialout $USER, danach "
                                     "neu anmelden.")
                    : QStringLiteral("Only members of the group \"dialout\" may open serial "
                                     "ports: sudo usermod -aG dialout $USER, then log in again.");
    }
    return text;
}

} // namespace koravin
