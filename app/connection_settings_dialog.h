#pragma once

#include "link/line_settings.h"

#include <QDialog>
#include <QString>

#include <memory>

class QButtonGroup;

namespace Ui {
class ConnectionSettingsDialog;
}

namespace koravin {

// What the connection settings dialog hands back, as the technician chose it. The texts are
// read by the number-text rule.
struct ConnectionSettings {
    QString comPort;  // "COM<n> (<device>)" as listed; empty when none is chosen
    QString baudRate; // empty when none is chosen
    QString slaveFrom = QStringLiteral("1");
    QString slaveTo = QStringLiteral("248");
    int parity = ParityCode::Even;
    int stopBits = StopBitsCode::One;
    QString updateBaudRate = QStringLiteral("460800");

    // The COM number: the port text without its first three characters, read as a number.
    int PortNumber() const;
    int BaudRate() const;
    int FirstAddress() const;
    int LastAddress() const;
    int UpdateBaudRate() const;
};

// Asks for the serial connection of a bus operation: COM port (only those that can be opened
// now), baud rate, parity, stop bits and a slave address range. In Update mode it asks for the
// one device's address and its present baud rate, and for the baud rate of the update.
class ConnectionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Normal, Update };

    explicit ConnectionSettingsDialog(Mode mode, QWidget* parent = nullptr);
    ~ConnectionSettingsDialog() override;

    // Without an openable port the dialog says so and ends as cancelled at once.
    int exec() override;
    bool HasPorts() const;
    // The choice; meaningful after the dialog ended with Accepted.
    const ConnectionSettings& Settings() const { return m_settings; }

public slots:
    // The defaults, also behind "Standard": the only port listed, else the one last chosen with
    // OK if it is listed, else none; 9600 baud, even parity, one stop bit, addresses 1 to 248,
    // update at 460800 baud.
    void ApplyDefaults();
    void accept() override;

private:
    void SetTexts();
    void ListAvailablePorts();
    // The index of the port to preselect, -1 for none.
    int PreselectedPort() const;
    void ReadControls();
    void WriteControls();

    std::unique_ptr<Ui::ConnectionSettingsDialog> m_ui;
    QButtonGroup* m_parityGroup;
    QButtonGroup* m_stopBitsGroup;
    Mode m_mode;
    ConnectionSettings m_settings;
};

} // namespace koravin
