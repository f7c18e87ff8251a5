#pragma once

#include "link/wait.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <vector>

namespace koravin {

// The wait of the GUI thread. The tool's bus work waits on the GUI thread (the simple scan, the
// register window's opening, reading and writing); while it waits, the windows stay painted, the
// cursor shows that the tool is busy, and user input is dropped: a click made during a scan must
// not run when the scan is over. No timer runs inside such a wait, so the cyclic reading's tick
// never starts a transaction inside another, and the order of bus operations stays as it was.
// Waits of other threads only pass their time.
//
// While it lives, it is the wait of the link (koravin::Wait); it passes time with the wait that
// was installed before it (the real sleep, or a test's virtual clock) in slices, serving the
// window system between them. Create it on the GUI thread once the application exists, after a
// test's virtual clock if there is one.
class GuiThreadWait final : public QObject {
    Q_OBJECT

public:
    GuiThreadWait();
    ~GuiThreadWait() override;

    // The longest stretch of a wait in which the windows are not served.
    static constexpr std::chrono::milliseconds kSlice{10};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BackgroundWork;

    void Wait(std::chrono::milliseconds duration);
    void PassTime(std::chrono::milliseconds duration);
    void ShowBusy();
    void EndBusy();
    void CloseDeferredWindows();

    WaitFunction m_previous;
    int m_depth = 0;        // > 0 while the GUI thread is in a wait
    int m_background = 0;   // > 0 while background work runs
    bool m_busy = false;    // the busy cursor is shown
    QTimer m_endOfBusyWork; // fires once the GUI thread serves its timers again
    std::vector<QPointer<QWindow>> m_deferredCloses;
};

// While it lives, the GUI thread's waits are those of background work: the cyclic reading's tick,
// which the technician did not start and works beside. They keep the windows painted and run no
// timer either, but leave the cursor as it is, and the technician's input waits until the tick is
// done instead of being dropped: a click on "Stop" must not be lost to a tick. A window that the
// window system closes meanwhile closes when the tick is done. Does nothing without a
// GuiThreadWait or off the GUI thread.
class BackgroundWork {
public:
    BackgroundWork();
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

private:
    GuiThreadWait* m_wait;
};

} // namespace koravin
