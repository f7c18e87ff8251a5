#pragma once

#include "device_window_opener.h"
#include "focus_keeper.h"
#include "texts.h"

#include <QDialog>
#include <QLocale>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTableView;

namespace Ui {
class MainWindow;
}

namespace koravin {

class BusClient;
class DeviceListModel;
class SimpleScan;

// The main window: the device list with the line settings each device answered with and a
// coloured status, the scans, the register window by a double click on a row, the firmware update
// and About from the menu, and the language switch by a double click on the flag. Closing it ends
// the program.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    // The opener runs the register window; the system locale gives the start language.
    explicit MainWindow(DeviceWindowOpener openDeviceWindow,
                        const QLocale& systemLocale = QLocale::system(), QWidget* parent = nullptr);
    ~MainWindow() override;

    LanguageId StartLanguage() const { return m_startLanguage; }
    DeviceListModel& Devices() { return *m_devices; }
    QTableView& DeviceList();
    QProgressBar& Progress();
    // The bus works for the technician (a simple scan runs).
    bool IsBusy() const;
    SimpleScan& Scan() { return *m_scan; }

public slots:
    // Button "Gerätesuchlauf starten": the connection settings, then the simple scan.
    void RunSimpleScan();
    // The extended scan's button: its dialog, modal; the scan itself fills the device list.
    void RunExtendedScan();
    // Switches between the start language and the other one (double click on the flag).
    void ToggleLanguage();
    // Runs the register window for that row and shows its result on that device's row; row -1
    // does nothing.
    void OpenDeviceWindow(int row, bool updateMode);
    // The list's commands; none changes the list while a device's window works.
    void DeleteAllRows();
    void DeleteMarkedRows();
    // Opens the first selected row's register window for the firmware update.
    void UpdateMarkedDevice();
    // The firmware update from the menu: the connection settings in Update mode, then the register
    // window updating that device.
    void UpdateFirmware();
    void ShowAbout();
    // Sixteen sample rows in every status (hidden button "Test").
    void InsertSampleRows();

protected:
    // A language switched from another window (the trend's flag) reaches this one too.
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Not while a device's window is open: that window ends first.
    void done(int result) override;

private:
    void CreateMenuBar();
    void SetUpKeyboard();
    void SetTexts();
    void ShowListMenu(const QPoint& globalPosition);
    void ShowBusy(bool busy);
    DeviceWindowResult RunDeviceWindow(const DeviceWindowRequest& request);

    std::unique_ptr<Ui::MainWindow> m_ui;
    DeviceWindowOpener m_openDeviceWindow;
    DeviceListModel* m_devices;
    BusClient* m_bus = nullptr;
    bool m_deviceWindowOpen = false; // a device's register window runs
    FocusKeeper m_focus;
    std::unique_ptr<SimpleScan> m_scan;
    LanguageId m_startLanguage;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_infoMenu = nullptr;
    QAction* m_updateFirmwareAction = nullptr;
    QAction* m_trafficAction = nullptr;
    QAction* m_aboutAction = nullptr;
};

} // namespace koravin
