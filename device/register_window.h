#pragma once

#include "bus_session.h"
#include "settings_values.h"

#include "app/device_window_opener.h"
#include "link/byte_frame.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QMenu;
class QMenuBar;
class QProgressBar;

namespace Ui {
class RegisterWindow;
}

namespace koravin {

class RegisterListModel;
class TrendWindow;

// The register window: one device's settings, identification and registers. It owns its port;
// every way out closes the port and stops the cyclic reading. Its modal result is 1 when the
// technician closed it (or an update-only run ended normally), -1 when the opening failed and -2
// when a firmware update left the device in its update mode.
class RegisterWindow : public QDialog {
    Q_OBJECT

public:
    RegisterWindow(const DeviceWindowRequest& request, QProgressBar* mainProgress,
                   QWidget* parent = nullptr);
    ~RegisterWindow() override;

    // The opening sequence: texts and lists, then the port and the four transactions that read
    // the settings and the identification. False when the window ended during it (the modal
    // result is then set and the window is never shown).
    bool RunOpeningSequence();
    // The opening's preparation of texts and lists, before any bus transaction.
    void PrepareControls();
    // The designed size where it fits into the screen's available area, else what fits, the
    // register list giving way; never below the size at which the controls stop overlapping.
    void FitToScreen(const QRect& available);

    // Reads the reply to request (compared with it) and shows it: registers 0..4 in the write
    // controls, identification objects from row first on, and with addRow a new top row of the
    // register list. Returns the status (1 accepted). Raises SerialError from the port.
    int EvaluateResponse(const ByteFrame& request, int first, bool addRow);
    // The message box for a failed status.
    void ShowResponseError(int status);

    // Reading: the start/stop button, one tick of the cyclic reading, and stopping it.
    void OnReadButton();
    void OnCycleTick();
    void StopCyclicReading();
    bool IsCyclicReading() const { return m_cycleTimer.isActive(); }
    std::chrono::milliseconds CyclePeriod() const { return m_cycleTimer.intervalAsDuration(); }

    // "Apply changes": writes the five settings and follows the device to them.
    void OnApplyChanges();

    // The configuration menu's commands: the window's settings saved to a file, loaded back.
    void SaveConfiguration();
    void LoadConfiguration();

    // Menu "Gerät": restarts the device; loads new firmware into it through the update tool.
    // In update-only mode the opening sequence runs the update at once, and it ends the window.
    void RestartDevice();
    void RunFirmwareUpdate();

    // The register list's context menu commands.
    void RunListCommand(int command);
    void SaveRegisterList(bool selectedOnly);
    void SetReserveColumnsHidden(bool hide);
    // Shows the context menu and returns the chosen action; tests replace QMenu::exec.
    using PopupRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    void SetPopupRunner(PopupRunner runner) { m_popupRunner = std::move(runner); }

    // The live trend of the register list: one window, opened again by each call, closed with
    // this one.
    void ShowTrend();
    TrendWindow* Trend() const { return m_trendWindow; }

    const BusSession& Session() const { return m_session; }
    RegisterListModel& RegisterList() { return *m_model; }

protected:
    void reject() override;
    // A language switched in the trend window: the window's texts follow.
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ArrangeInDialogUnits();
    QSize DesignedSize() const;
    void CreateMenu();
    void SetTexts();
    void NameControls();
    void SetUpKeyboard();
    void FillLists();
    void CreateRegisterColumns();
    bool RunOpeningTransactions();
    // The opening's transactions: the settings into the write controls, the identification into
    // the device information. Returns the first status that is not 1, else 1. Raises SerialError.
    int ReadDeviceInformation(bool stepMainProgress);
    // After a successful update: the identification read again and shown, or why not.
    void ShowDeviceInformationAgain();
    void ResetMainProgress();
    void StepMainProgress();
    // Closes the port, stops the cyclic reading and ends the window with this result.
    void EndWindow(int result);
    // Asks text 10070 and closes on OK.
    void ConfirmClose();

    QString MismatchText() const;
    void SetStopBitsRadio(int index);
    SettingsValues SettingsOfControls();
    void ShowSettings(const SettingsValues& values);
    void StartCyclicReading(int start, int count);
    void SingleReading(int start, int count);
    void EnableReadInputs(bool enable);
    int HeadingWidth(const QString& heading) const;
    // The register list's titles in the current language.
    void RetitleRegisterColumns();
    void FitErrorColumn(int row);

    std::unique_ptr<Ui::RegisterWindow> m_ui;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_configurationMenu = nullptr;
    QMenu* m_deviceMenu = nullptr;
    QAction* m_trendAction = nullptr;
    TrendWindow* m_trendWindow = nullptr;
    QButtonGroup* m_stopBitsGroup = nullptr;
    RegisterListModel* m_model = nullptr;
    QProgressBar* m_mainProgress;
    PopupRunner m_popupRunner;

    DeviceWindowRequest m_request;
    BusSession m_session;
    int m_stopBitRadio = 0;
    std::optional<std::uint8_t> m_lastErrorCode; // byte 2 of the last mismatching reply
    ByteFrame m_payload;

    QTimer m_cycleTimer;
    ByteFrame m_cycleRequest; // built once when a cyclic reading starts
    int m_cycleStart = 0;
    int m_widestErrorText = 0; // the width of the longest error text shown so far
};

} // namespace koravin
