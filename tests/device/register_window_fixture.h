#pragma once

#include "device/window/register_window.h"

#include "app/message_service.h"
#include "link/line_settings.h"
#include "tools/sim/simulated_ports.h"

#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace koravin::test {

// Message boxes and file dialogs without a screen: records every box and answers from a script.
class ScriptedDesktop : public DesktopServices {
public:
    struct Message {
        QString text;
        QString caption;
        unsigned style;
    };

    ScriptedDesktop();
    ~ScriptedDesktop() override;

    // A program start as the update asks for it.
    struct Start {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    int ShowMessage(const QString& text, const QString& caption, unsigned style) override;
    QString GetSaveFileName(QWidget* parent, const FileDialogRequest& request) override;
    QString GetOpenFileName(QWidget* parent, const FileDialogRequest& request) override;
    bool OpenUrl(const QUrl& url) override;
    ProgramStart StartDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) override;

    std::vector<Message> messages;
    std::deque<int> answers;         // for the next boxes; Ok when empty
    QString saveFileName;            // what the save dialog returns (empty: cancelled)
    QString offeredSaveName;         // the default name the save dialog was given
    std::function<void()> onMessage; // runs inside each box
    // Each box takes the events that come while it is open, for a moment, as a real one runs its
    // own event loop: what the program queued before it (timers, posted calls) runs inside it.
    bool boxesTakeEvents = false;
    QString openFileName;                       // what the open dialog returns (empty: cancelled)
    std::deque<QString> openFileNames;          // taken first, one per open dialog, if any
    std::vector<FileDialogRequest> fileDialogs; // every file dialog's request, in order
    std::vector<QUrl> openedUrls;               // handed to the desktop
    bool desktopOpensUrls = true;               // false: the desktop has no program for them
    std::vector<Start> starts;                  // programs asked to start
    std::function<ProgramStart(const Start&)> onStart; // the scripted tool; started when empty

private:
    DesktopServices* m_previous;
};

// A simulated bus on COM 3 with scripted desktop services and the main window's progress bar.
struct RegisterWindowBench {
    static constexpr int kCom = 3;

    RegisterWindowBench();

    sim::Device& AddDevice(int address, std::uint32_t baudRate = 9600,
                           int parity = ParityCode::Even, int stopBits = StopBitsCode::One,
                           sim::DeviceOptions options = {});
    // The window for this device, after its opening (whose outcome is opened).
    std::unique_ptr<RegisterWindow> Open(int address, std::uint32_t baudRate = 9600,
                                         int parity = ParityCode::Even,
                                         int stopBits = StopBitsCode::One);
    // Waits until the bus work the technician started in the window has ended and what it
    // reported is shown: the bus works on its own thread, in virtual time, while the test waits
    // in real time (at most 10 s; false then).
    static bool Settle(RegisterWindow& window);
    // The running cyclic reading's next ticks: virtual time goes on by a period each, and each
    // reading is shown (or the reading ends). False when they did not come within 10 s.
    bool Tick(RegisterWindow& window, int ticks = 1);
    // Whether a port holds the bus's COM now (the window's, once its bus work has settled).
    bool PortHeld();
    // Whether the port is let go within 2 s (an ended window closes it on its bus's thread).
    bool PortReleased();
    sim::Bus& Bus() { return *ports.BusOf(kCom); }
    // The texts of the boxes shown so far, and forgets them.
    QStringList TakeMessages();

    sim::SimulatedPorts ports;
    ScriptedDesktop desktop;
    QProgressBar mainProgress;
    bool opened = false;
};

// A control of the window by its object name.
template <typename T> T* Control(QWidget& window, const char* name) {
    return window.findChild<T*>(QLatin1String(name));
}

} // namespace koravin::test
