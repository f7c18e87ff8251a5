#include "serial_error_text.h"

#include "texts.h"

#include "link/serial_port.h"

#include <cerrno>

namespace koravin {

namespace {

QString HintFor(std::uint32_t code, bool german) {
    switch (code) {
    case EACCES:
    case EPERM:
        return german ? QStringLiteral("Serielle Schnittstellen dürfen nur Mitglieder der Gruppe "
                                       "\"dialout\" öffnen: sudo usermod -aG dialout $USER, danach "
                                       "neu anmelden.")
                      : QStringLiteral("Only members of the group \"dialout\" may open serial "
                                       "ports: sudo usermod -aG dialout $USER, then log in again.");
    case EIO:
    case ENXIO:
    case ENODEV:
        return german ? QStringLiteral("Die Verbindung zur Schnittstelle ist abgerissen: Ist der "
                                       "Adapter abgezogen? Sobald er wieder steckt, geht es unter "
                                       "derselben COM-Nummer weiter.")
                      : QStringLiteral("The connection to the port was lost: was the adapter "
                                       "unplugged? Once it is back, the same COM number works "
                                       "again.");
    case ENOENT:
        return german ? QStringLiteral("Diese Schnittstelle ist zurzeit nicht vorhanden: Ist der "
                                       "Adapter eingesteckt?")
                      : QStringLiteral("This port is not there at the moment: is the adapter "
                                       "plugged in?");
    default:
        return {};
    }
}

} // namespace

QString SerialErrorText(const SerialError& failure) {
    return QString::fromStdString(failure.GetErrorText()) +
           HintFor(failure.m_errorCode, PrimaryLanguageOf(CurrentLanguage()) == kPrimaryGerman);
}

} // namespace koravin
