#include "serial_error_text.h"

#include "texts.h"

#include "link/serial_error_hint.h"
#include "link/serial_port.h"

namespace koravin {

namespace {

QString SystemText(std::uint32_t code) {
    return QString::fromStdString(SystemMessageOf(code));
}

QString SettingName(PortSetting setting) {
    switch (setting) {
    case PortSetting::BaudRate:
        return LoadText(10004);
    case PortSetting::Parity:
        return LoadText(10005);
    case PortSetting::StopBits:
        return LoadText(10006);
    case PortSetting::DataBits:
        return LoadText(10347);
    case PortSetting::Purge:
        return LoadText(10348);
    case PortSetting::None:
        break;
    }
    return LoadText(10349);
}

// What went wrong with a port on the network or a ports-folder entry, naming the port.
QString PortFailureText(const PortFailure& failure, std::uint32_t code) {
    const QString port = QString::fromStdString(failure.port);
    switch (failure.problem) {
    case PortProblem::BadEntry:
        return LoadText(10340).arg(port, QString::fromStdString(failure.text));
    case PortProblem::HostNotFound:
        return LoadText(10341).arg(port, QString::fromStdString(failure.text));
    case PortProblem::Unreachable:
        return LoadText(10342).arg(port, SystemText(code));
    case PortProblem::NotRfc2217:
        return LoadText(10343).arg(port);
    case PortProblem::NoAnswer:
        return LoadText(10344).arg(port, SettingName(failure.setting));
    case PortProblem::SettingRefused:
        return LoadText(10345).arg(port, SettingName(failure.setting),
                                   QString::fromStdString(failure.requested),
                                   QString::fromStdString(failure.answered));
    case PortProblem::ConnectionLost:
        return LoadText(10346).arg(port, failure.cause != 0
                                             ? SystemText(static_cast<std::uint32_t>(failure.cause))
                                             : LoadText(10350));
    case PortProblem::NotModbusTcp:
        return LoadText(10450).arg(port);
    case PortProblem::RequestsOnly:
        return LoadText(10451).arg(port);
    case PortProblem::None:
        break;
    }
    return {};
}

} // namespace

QString SerialErrorText(const SerialError& failure) {
    if (failure.Failure().problem != PortProblem::None)
        return PortFailureText(failure.Failure(), failure.m_errorCode) + QLatin1Char('\n');
    QString text = QString::fromStdString(failure.GetErrorText());
    if (const int hint = SerialErrorHintText(failure.m_errorCode))
        text += LoadText(hint);
    return text;
}

} // namespace koravin
