#pragma once

#include "bus/traffic/traffic_capture.h"
#include "bus/traffic/traffic_recorder.h"

#include "app/tool_window.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class QAction;
class QMenu;
class QTableView;

namespace Ui {
class TrafficMonitorWindow;
}

namespace koravin {

class TrafficRing;
class TrafficTableModel;
class TrafficTap;

// The traffic monitor: every transaction of the ring, oldest at the top, following the newest
// until the technician scrolls up or pauses; the selected one's request and reply byte by byte;
// filters by slave, function, outcome and text that the settings file keeps; export of the rows
// or the whole ring as CSV, JSON Lines or pcap; a continuous recording to files. Closing it only
// hides it: a recording goes on.
class TrafficMonitorWindow : public ToolWindow {
    Q_OBJECT
public:
    TrafficMonitorWindow(TrafficRing& ring, TrafficTap& tap, QWidget* parent = nullptr);
    ~TrafficMonitorWindow() override;

    TrafficTableModel& Model() { return *m_model; }
    QTableView& Table();
    // Shows the window above the one that asked for it, and usable while that one is modal
    // (the register window); a dialog or box that window opens blocks it.
    void ShowOver(QWidget* over);

    // Asks for a file and writes the rows shown (filteredOnly) or the whole ring to it.
    void Export(CaptureFormat format, bool filteredOnly);
    // Asks for a file and records to it from now on; stops the recording running.
    void StartRecording();
    void StopRecording();
    bool IsRecording() const { return m_recorder != nullptr; }
    // Takes the ring's new transactions (the window does so ten times a second while shown).
    void Refresh();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SetTexts() override;
    void Place(const QRect& available, const QSize& frame) override;
    // Stands over that window: its owner for the window manager, so that it stays above it.
    void StandOver(QWidget* asking);
    // Places it where it stood over a window of that kind the last time, or else beside the
    // window's controls along the bottom of the screen.
    void PlaceOver(QWidget* over, const QRect& available, const QSize& frame);
    // Remembers where it stands, for the kind of window it was placed over.
    void KeepPlacement();
    // A window's kind, as placements are remembered by it: its class.
    static QString KindOf(const QWidget* window);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FillChoices();
    void LoadSettings();
    void ApplyFilter();
    void ShowSelected();
    // A failure ended the recording with that number.
    void RecordingFailed(int recording, const RecordingProgress& progress);
    void ShowRecordingFailure(const RecordingProgress& progress);
    void ShowRecordingState();

    std::unique_ptr<Ui::TrafficMonitorWindow> m_ui;
    TrafficRing& m_ring;
    TrafficTap& m_tap;
    TrafficTableModel* m_model;
    QMenu* m_exportMenu = nullptr;
    QAction* m_filteredOnly = nullptr;
    QAction* m_exportActions[3] = {};
    std::shared_ptr<TrafficRecorder> m_recorder;
    int m_recordings = 0; // recordings started, to tell a failure of an old one
    QTimer m_refresh;
    QTimer m_filterDelay; // the text filter applies once typing rests
    bool m_following = true;
    bool m_refreshing = false; // the model takes the ring's changes
    QPointer<QWidget> m_over;  // the window it stands over
    QString m_placedFor;       // the kind of window it was placed over last
    bool m_shown = false;      // it has been shown (and placed) once
};

// The one traffic monitor of the tool, over the window that asks for it (the main window's menu
// "Einstellungen", the register window's menu); made with the first call.
void ShowTrafficMonitor(QWidget* parent);

} // namespace koravin
