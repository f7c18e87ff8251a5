#pragma once

#include "message_service.h"

#include "bus/scan_matrix.h"

#include <QDialog>

#include <array>
#include <chrono>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace Ui {
class ExtendedScanDialog;
}

namespace koravin {

class BusClient;
class DeviceListModel;
class ExtendedScan;
class SerialError;
struct DeviceEntry;
template <typename T> class PendingAnswer;

// The extended device scan: on one COM port, any of five baud rates, each with its own address
// range and any of three parities and two stop-bit settings. The dialog keeps the matrix
// consistent, frames invalid cells red, shows an estimate of the scan's duration, and runs the
// scan on its bus; every device found goes to the top of the main window's device list at
// once. While the scan runs only "Abbrechen" is enabled, and it asks the scan to stop; a port
// failure the scan waits on is shown in a box that leaves the dialog usable, and "Abbrechen"
// closes that box too.
class ExtendedScanDialog : public QDialog {
    Q_OBJECT
public:
    // The cells of a row that are checked and framed when invalid.
    enum class Cell { AddressRange, Parity, StopBits };
    static constexpr int kCellCount = 3;

    // devices: the main window's device list, which outlives the dialog.
    explicit ExtendedScanDialog(DeviceListModel& devices, QWidget* parent = nullptr);
    ~ExtendedScanDialog() override;

    // Without a port that can be opened, says so first; the dialog then opens with nothing ticked.
    int exec() override;

    bool IsScanning() const { return m_running; }
    // Whether a cell is framed red as invalid; Start refuses while any is.
    bool IsFlagged(int row, Cell cell) const;
    bool IsPortFramed() const { return m_portFramed; }
    // Where the red frame of a cell or of the port list runs, in the dialog's coordinates.
    QRect CellFrame(int row, Cell cell) const;
    QRect PortFrame() const;

public slots:
    // "Alles auswählen": every row ticked with 1..248 and every option; no frames.
    void SelectAll();
    // "Alles abwählen": every row cleared, its range empty; no frames.
    void DeselectAll();
    // Checks the choice, asks for confirmation with the estimate and starts the scan.
    void Start();
    // "Abbrechen", Esc and the close box: asks a running scan to stop, otherwise closes.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class FrameOverlay;
    struct RowControls {
        QCheckBox* baud = nullptr;
        QLineEdit* from = nullptr;
        QLineEdit* to = nullptr;
        std::array<QCheckBox*, 5> options{}; // even, no, odd, stop 1, stop 2
        QProgressBar* progress = nullptr;
    };

    void SetTexts();
    void ArrangeMatrix();
    void ListAvailablePorts();
    void ConnectCommands();

    void SetRowSelected(int row, bool on);
    // -1 for both empties and disables the range edits.
    void SetRowRange(int row, int from, int to);
    std::uint8_t RowMaskOf(int row) const;
    bool IsRowTicked(int row) const;

    void OnBaudBoxToggled(int row);
    void OnOptionBoxToggled(int row, Cell cell);
    // Every cell of every ticked row, as when each edit loses the focus.
    void CheckTickedRows();
    void CheckCell(int row, Cell cell);
    void ClearFlags(int row);

    // The estimate over the ticked rows; sets each counted row's progress bar to its passes.
    std::chrono::seconds EstimateDuration();
    void ShowEstimate();
    void EnableScanControls(bool on);
    void ResetProgressBars();
    ScanMatrix ReadMatrix() const;

    void StartScan(const ScanMatrix& matrix);
    void AddFoundDevice(const DeviceEntry& device);
    void StepProgress(int row);
    void ShowPortFailure(const SerialError& failure,
                         const std::shared_ptr<PendingAnswer<bool>>& answer);
    void CloseFailureBox();
    void OnScanFinished();

    std::unique_ptr<Ui::ExtendedScanDialog> m_ui;
    DeviceListModel& m_devices;
    std::array<RowControls, kScanRowCount> m_rows;
    FrameOverlay* m_frames = nullptr;
    std::array<std::array<bool, kCellCount>, kScanRowCount> m_invalidCells{};
    bool m_portFramed = false;
    bool m_settingRow = false; // the dialog itself ticks a row's boxes
    bool m_running = false;
    int m_rowsAtStart = 0;
    BusClient* m_bus;
    std::shared_ptr<ExtendedScan> m_scan; // while it runs
    MessageCloser m_closeFailureBox;      // the scan's port failure shown now, if any
};

} // namespace koravin
