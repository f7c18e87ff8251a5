#pragma once

#include "app/device_window_opener.h"
#include "app/focus_keeper.h"
#include "bus/read_timing.h"
#include "bus/reply_evaluation.h"
#include "bus/settings_values.h"
#include "link/byte_frame.h"
#include "link/device_entry.h"

#include <QDialog>
#include <QStringList>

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

class BusClient;
class CyclicReading;
class FirmwareUpdate;
class RegisterListModel;
class SerialError;
class TrendWindow;
struct RegisterReading;
struct UpdateRun;

// The register window: one device's settings, identification and registers. Its bus (its own port
// on a thread of its own) does every transaction; the window shows what comes back, and while a
// transaction the technician started runs it shows that it is busy and starts no other. Every way
// out stops the cyclic reading and lets the port go. Its modal result is 1 when the technician
// closed it (or an update-only run ended normally), -1 when the opening failed and -2 when a
// firmware update left the device in its update mode.
class RegisterWindow : public QDialog {
    Q_OBJECT

public:
    RegisterWindow(const DeviceWindowRequest& request, QProgressBar* mainProgress,
                   QWidget* parent = nullptr);
    ~RegisterWindow() override;

    // Starts the opening (texts and lists, then the port and the four transactions that read the
    // settings and the identification) and runs the window modally. The window shows itself once
    // the opening has succeeded; when it fails, the window ends with -1 and is never shown. In
    // update-only mode the firmware update runs instead, and it ends the window.
    int exec() override;
    // The opening alone, for those that do not run the window modally: opened() follows.
    void StartOpening();
    bool IsOpened() const { return m_opened; }
    // The window has ended (done() was called), also before it ran modally.
    bool HasEnded() const { return m_ended; }
    // A transaction the technician started runs.
    bool IsBusy() const;
    // A firmware update runs (it may be waiting for the technician).
    bool IsUpdating() const { return m_update != nullptr; }
    // The opening's preparation of texts and lists, before any bus transaction.
    void PrepareControls();
    // For pictures of the window: the controls prepared, and the window shown as after an
    // opening, without a device.
    void PrepareForPicture();
    // The designed size where it fits into the screen's available area, else what fits, the
    // register list giving way; never below the size at which the controls stop overlapping.
    void FitToScreen(const QRect& available);

    // Shows a reply: registers 0..4 in the write controls, identification objects from row first
    // on, and for a reading a new top row of the register list.
    void ShowReply(const ReplyEvaluation& reply, int first);
    void AddReading(const RegisterReading& reading);
    // The message box for a failed status.
    void ShowResponseError(ReplyStatus status);

    // Reading: the start/stop button, and stopping the cyclic reading.
    void OnReadButton();
    void StopCyclicReading();
    bool IsCyclicReading() const { return m_cycle != nullptr; }
    std::chrono::milliseconds CyclePeriod() const { return m_cyclePeriod; }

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

    // The device as the window talks to it now (a confirmed write changes it).
    const DeviceEntry& Device() const { return m_device; }
    int ConversionFactor() const { return m_conversionFactor; }
    const ReadTiming& Timing() const { return m_timing; }
    RegisterListModel& RegisterList() { return *m_model; }

    // The window shows itself only once its opening has succeeded.
    void setVisible(bool visible) override;

signals:
    // The opening has succeeded: the window shows the device.
    void opened();

protected:
    void reject() override;
    void done(int result) override;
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
    // The opening's transactions on the window's bus (the port opened first): the settings into
    // the write controls, the identification into the device information. finished runs with
    // the status of the last transaction, or the port's failure.
    void ReadDeviceInformation(bool stepMainProgress,
                               std::function<void(ReplyStatus, const SerialError*)> finished);
    void OnOpened(ReplyStatus status, const SerialError* failure);
    void ResetMainProgress();
    void StepMainProgress();
    // Stops the cyclic reading and ends the window with this result; the port goes with it.
    void EndWindow(int result);
    // Asks text 10070 and closes on OK.
    void ConfirmClose();
    // Whether a close asked for now waits: bus work the technician started, or a firmware update,
    // is under way.
    bool PutsOffClosing() const;
    // Carries out the close asked for while the window was not free, once it is.
    void CloseIfAskedMeanwhile();
    void ShowBusy(bool busy);

    QString MismatchText() const;
    void SetStopBitsRadio(int index);
    SettingsValues SettingsOfControls();
    void ShowSettings(const SettingsValues& values);
    void StartCyclicReading(int start, int count);
    void StartSingleReading(int start, int count);
    void EnableReadInputs(bool enable);
    void OnFirmwareUpdateFinished(const UpdateRun& run);
    // After the update: the port again (and what the device reports now, after a success), then
    // the cyclic reading goes on if the update stopped it.
    void ReturnAfterUpdate(bool succeeded, bool portFailedBefore);
    int HeadingWidth(const QString& heading) const;
    // The register list's titles in the current language.
    void RetitleRegisterColumns();
    void FitErrorColumn(int row);

    std::unique_ptr<Ui::RegisterWindow> m_ui;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_configurationMenu = nullptr;
    QMenu* m_deviceMenu = nullptr;
    QAction* m_trendAction = nullptr;
    QAction* m_trafficAction = nullptr;
    TrendWindow* m_trendWindow = nullptr;
    QButtonGroup* m_stopBitsGroup = nullptr;
    RegisterListModel* m_model = nullptr;
    QProgressBar* m_mainProgress;
    PopupRunner m_popupRunner;

    DeviceWindowRequest m_request;
    BusClient* m_bus;
    DeviceEntry m_device;       // as the window talks to the device now
    int m_conversionFactor = 0; // the device's, as last read or written
    ReadTiming m_timing;        // chosen by the device's baud rate once it is opened
    bool m_opened = false;      // the opening succeeded
    bool m_ended = false;       // done() was called
    bool m_busyCursor = false;  // the window's busy cursor is shown
    // A close the technician asked for while the bus worked, carried out once it is done.
    enum class CloseRequest { None, Close, Confirm };
    CloseRequest m_closeWhenFree = CloseRequest::None;
    FocusKeeper m_focus; // the focus goes back to a control enabled again
    int m_stopBitRadio = 0;
    std::optional<std::uint8_t> m_lastErrorCode; // byte 2 of the last mismatching reply

    std::shared_ptr<CyclicReading> m_cycle; // the running cyclic reading
    std::chrono::milliseconds m_cyclePeriod{0};
    FirmwareUpdate* m_update = nullptr; // while a firmware update runs
    bool m_resumeCyclic = false;        // the update stopped a cyclic reading
    int m_widestErrorText = 0;          // the width of the longest error text shown so far
};

} // namespace koravin
