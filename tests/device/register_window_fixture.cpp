/*
 * Stands in for the desktop services while a ScriptedDesktop lives: its constructor installs it
 * and keeps the services before, its destructor puts those back. It records each message box, file
 * dialog, opened URL and program start, and answers from queues and fixed values a test sets
 * beforehand. RegisterWindowBench puts a simulated bus on kCom, opens a RegisterWindow for one
 * device and waits until it is neither busy nor updating. It drives cyclic readings by advancing
 * the bus's time a period at a time and waiting for each new row, and tells whether the window
 * still holds the port.
 */
#include "register_window_fixture.h"

#include "device/history/register_list_model.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace koravin::test {

ScriptedDesktop::ScriptedDesktop() : m_previous(SetDesktopServices(this)) {}

ScriptedDesktop::~ScriptedDesktop() {
    SetDesktopServices(m_previous);
}

// onMessage runs before the answer is chosen; with boxesTakeEvents a 50 ms event loop lets queued
// events run as they would under an open box. Queued answers are used in order, and Ok once the
// queue is empty.
int ScriptedDesktop::ShowMessage(const QString& text, const QString& caption, unsigned style) {
    messages.push_back({text, caption, style});
    if (onMessage)
        onMessage();
    if (boxesTakeEvents) {
        QEventLoop box;
        QTimer::singleShot(std::chrono::milliseconds(50), &box, &QEventLoop::quit);
        box.exec();
    }
    if (answers.empty())
        return MessageResult::Ok;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// The proposed name is kept for checks, and the same fixed saveFileName is returned each time.
QString ScriptedDesktop::GetSaveFileName(QWidget*, const FileDialogRequest& request) {
    offeredSaveName = request.proposedName;
    fileDialogs.push_back(request);
    return saveFileName;
}

// Queued names are used in order; once the queue is empty, the fixed openFileName is returned.
QString ScriptedDesktop::GetOpenFileName(QWidget*, const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (openFileNames.empty())
        return openFileName;
    QString name = openFileNames.front();
    openFileNames.pop_front();
    return name;
}

bool ScriptedDesktop::OpenUrl(const QUrl& url) {
    openedUrls.push_back(url);
    return desktopOpensUrls;
}

ProgramStart ScriptedDesktop::StartDetached(const QString& program, const QStringList& arguments,
                                            const QString& workingDirectory) {
    starts.push_back({program, arguments, workingDirectory});
    // Without onStart each start succeeds with an empty second value.
    return onStart ? onStart(starts.back()) : ProgramStart{true, {}};
}

RegisterWindowBench::RegisterWindowBench() {
    ports.AddBus(kCom);
}

sim::Device& RegisterWindowBench::AddDevice(int address, std::uint32_t baudRate, int parity,
                                            int stopBits, sim::DeviceOptions options) {
    return Bus().AddDevice(address, {baudRate, parity, stopBits}, 1, options);
}

std::unique_ptr<RegisterWindow> RegisterWindowBench::Open(int address, std::uint32_t baudRate,
                                                          int parity, int stopBits) {
    DeviceWindowRequest request;
    request.device = {address, kCom, static_cast<int>(baudRate), parity, stopBits};
    auto window = std::make_unique<RegisterWindow>(request, &mainProgress);
    window->StartOpening();
    // opened is true only if the window settled within 10 s and reports itself opened.
    opened = Settle(*window) && window->IsOpened();
    return window;
}

bool RegisterWindowBench::Settle(RegisterWindow& window) {
    return QTest::qWaitFor([&] { return !window.IsBusy() && !window.IsUpdating(); }, 10000);
}

// The port counts as held while kCom is not among the ports that can be opened.
bool RegisterWindowBench::PortHeld() {
    for (const PortInfo& port : ports.ListOpenablePorts())
        if (port.number == kCom)
            return false;
    return true;
}

bool RegisterWindowBench::PortReleased() {
    // A window lets its port go on its bus's thread: give it the time to.
    return QTest::qWaitFor([this] { return !PortHeld(); }, 2000);
}

// Each tick advances the bus by one cycle period and waits up to 10 s for a new row; false as soon
// as cyclic reading stops or no row comes.
bool RegisterWindowBench::Tick(RegisterWindow& window, int ticks) {
    for (int tick = 0; tick < ticks; ++tick) {
        if (!window.IsCyclicReading())
            return false;
        const int rows = window.RegisterList().rowCount();
        ports.Advance(window.CyclePeriod());
        if (!QTest::qWaitFor(
                [&] {
                    return window.RegisterList().rowCount() > rows || !window.IsCyclicReading();
                },
                10000))
            return false;
    }
    return true;
}

QStringList RegisterWindowBench::TakeMessages() {
    QStringList texts;
    for (const auto& message : desktop.messages)
        texts.append(message.text);
    // Clearing the list makes the next call return only the messages shown since.
    desktop.messages.clear();
    return texts;
}

} // namespace koravin::test
