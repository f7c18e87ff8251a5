#include "gui_thread_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <thread>

namespace koravin {

namespace {

GuiThreadWait* g_installed = nullptr;

// Events by which the technician acts: they are dropped (or, in background work, left for later)
// while the GUI thread waits. Entering and leaving a widget with the mouse changes nothing but
// its look and keeps the hover state right.
bool IsUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return false;
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        return event.isInputEvent();
    }
}

} // namespace

GuiThreadWait::GuiThreadWait() {
    m_endOfBusyWork.setSingleShot(true);
    m_endOfBusyWork.setInterval(0);
    connect(&m_endOfBusyWork, &QTimer::timeout, this, &GuiThreadWait::EndBusy);
    QCoreApplication::instance()->installEventFilter(this);
    m_previous = SetWaitFunction([this](std::chrono::milliseconds duration) { Wait(duration); });
    g_installed = this;
}

GuiThreadWait::~GuiThreadWait() {
    g_installed = nullptr;
    SetWaitFunction(std::move(m_previous));
    EndBusy();
}

void GuiThreadWait::PassTime(std::chrono::milliseconds duration) {
    if (m_previous)
        m_previous(duration);
    else
        std::this_thread::sleep_for(duration);
}

void GuiThreadWait::Wait(std::chrono::milliseconds duration) {
    // Another thread, or a wait started by something the window system delivered meanwhile.
    if (QThread::currentThread() != thread() || m_depth > 0) {
        PassTime(duration);
        return;
    }
    ++m_depth;
    if (m_background == 0)
        ShowBusy();
    // Timers are left out: the next tick of a cyclic reading comes after this transaction. In
    // background work the window system keeps the technician's input for later; otherwise it
    // is delivered, and the filter drops it.
    QEventLoop::ProcessEventsFlags flags = QEventLoop::X11ExcludeTimers;
    if (m_background > 0)
        flags |= QEventLoop::ExcludeUserInputEvents;
    if (m_previous) {
        // A test's clock: its time passes exactly, slice by slice.
        auto remaining = duration;
        do {
            QCoreApplication::processEvents(flags);
            const auto slice = std::min(remaining, kSlice);
            m_previous(slice);
            remaining -= slice;
        } while (remaining.count() > 0);
    } else {
        // Real time: the slices end at fixed points from the start, so the time spent serving
        // the windows and the sleeps' lateness do not add up over the wait.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + duration;
        Clock::time_point next = start;
        do {
            QCoreApplication::processEvents(flags);
            next = std::min(next + kSlice, end);
            std::this_thread::sleep_until(next);
        } while (next < end);
    }
    --m_depth;
}

void GuiThreadWait::ShowBusy() {
    if (!m_busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_busy = true;
    }
    // The busy work goes on from wait to wait; it is over once the GUI thread serves its timers
    // again: back in its event loop, or in a message box the work shows.
    m_endOfBusyWork.start();
}

void GuiThreadWait::EndBusy() {
    if (!m_busy)
        return;
    m_busy = false;
    QGuiApplication::restoreOverrideCursor();
}

void GuiThreadWait::CloseDeferredWindows() {
    for (const QPointer<QWindow>& window : std::exchange(m_deferredCloses, {}))
        if (window)
            window->close();
}

bool GuiThreadWait::eventFilter(QObject* watched, QEvent* event) {
    if (m_depth == 0)
        return false;
    // The window system's close box: dropped like a click on "Beenden", or in background work
    // carried out when the work is done.
    if (event->type() == QEvent::Close && event->spontaneous()) {
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            if (m_background > 0 && std::find(m_deferredCloses.begin(), m_deferredCloses.end(),
                                              window) == m_deferredCloses.end())
                m_deferredCloses.emplace_back(window);
            event->ignore();
            return true;
        }
        return false;
    }
    if (IsUserInput(*event)) {
        event->ignore();
        return true;
    }
    return false;
}

BackgroundWork::BackgroundWork()
    : m_wait(g_installed && QThread::currentThread() == g_installed->thread() ? g_installed
                                                                              : nullptr) {
    if (m_wait)
        ++m_wait->m_background;
}

BackgroundWork::~BackgroundWork() {
    if (m_wait && m_wait == g_installed && --m_wait->m_background == 0)
        m_wait->CloseDeferredWindows();
}

} // namespace koravin
