// The traffic monitor under assistive technology.
//
// 1. The processor time the whole program takes while the monitor follows 35 transactions a
//    second, with accessibility on, a filter that shows only some rows (one slave's valid
//    replies), the focus on the table's newest row, and a screen reader attached: an AT-SPI
//    client in a process of its own, started before the program as a screen reader is, that
//    listens to every object and focus event (asking each event's object for its name, role and
//    states, as Orca does) and reads the cells of the newest rows: a thousand at first, then the
//    twenty newest once a second. Following and paused. Target: at most 5 % of a core.
// 2. In the program alone: the GUI thread's time for one refresh of the table (a transaction
//    leaving the top of a full ring, one coming at the bottom) after the cells of many rows were
//    read, for Qt's own accessible table (a plain QTableView) and for the monitor's.
//
//   dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately &
//       exec xvfb-run -a -s "-screen 0 1366x768x24" build/bench/app/bench_traffic_accessibility
//       [SECONDS] [RING] [FILLED] [--no-client]'
//
// SECONDS (30): each measurement's length; RING (100000): the ring's capacity; FILLED (RING):
// the transactions in it at the start (fewer: the ring fills meanwhile). --no-client: the same
// without the screen reader. Qt reports accessibility events only with a display and the
// accessibility bus, as above; the client needs python3-pyatspi.
#include "app/monitor/traffic_monitor_window.h"
#include "app/monitor/traffic_table_model.h"
#include "app/monitor/traffic_table_view.h"

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"
#include "link/modbus_master.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace koravin;
using namespace std::chrono_literals;

namespace {

// The screen reader. It registers its listeners before the program starts (a Qt program learns
// at its start which events anybody listens to), finds the program by its process id, reads the
// newest rows' cells, says "read", and goes on reading the twenty newest once a second.
const char* const kClient = R"(
import sys, time
import pyatspi
from gi.repository import GLib
pid = int(sys.argv[1])
heard = 0
def hear(event):
    global heard
    heard += 1
    try:
        source = event.source
        source.name
        source.getRole()
        source.getState()
    except Exception:
        pass
def table_of(node):
    if node.getRole() == pyatspi.ROLE_TABLE:
        return node
    for child in node:
        found = table_of(child) if child is not None else None
        if found is not None:
            return found
    return None
def read_newest(rows):
    cells = table.queryTable()
    count = cells.nRows
    for row in range(max(0, count - rows), count):
        for column in range(cells.nColumns):
            try:
                cell = cells.getAccessibleAt(row, column)
                cell.name
                cell.getState()
            except Exception:
                pass  # the row left meanwhile
    return True
def report():
    print(f"heard {heard}", flush=True)
    return True
pyatspi.Registry.registerEventListener(hear, "object:", "focus:")
print("listening", flush=True)
table = None
def find():
    global table
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            table = table_of(app)
    if table is None or table.queryTable().nRows == 0:
        return True
    read_newest(1000)
    print("read", flush=True)
    GLib.timeout_add(1000, read_newest, 20)
    GLib.timeout_add(1000, report)
    return False
GLib.timeout_add(500, find)
pyatspi.Registry.start()
)";

// Transactions of slaves 1 and 7 by turns, one in twelve without an answer.
TransactionRecord Transaction(int n) {
    TransactionRecord record;
    record.portNumber = 3;
    record.baudRate = 9600;
    const int slave = n % 2 == 0 ? 1 : 7;
    ModbusMaster::BuildRequest(record.request, slave, 3, 0, 4, 0);
    if (n % 12 != 4) {
        record.reply = {static_cast<std::uint8_t>(slave), 3, 8, 0, 1, 0, 3, 0, 0, 0x25,
                        static_cast<std::uint8_t>(n)};
        ModbusMaster::AppendCrc(record.reply);
    }
    record.written = std::chrono::steady_clock::now();
    record.read = record.written + 50ms;
    record.wallTime = std::chrono::system_clock::now();
    record.wait = 50ms;
    return record;
}

// The client's process and the lines it prints.
class Client {
public:
    bool Start() {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        const std::string pid = std::to_string(::getpid());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", "-c", kClient, pid.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        return m_pid > 0 && WaitFor("listening", 20s);
    }
    ~Client() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    // Runs the program's event loop until the client prints a line starting with what.
    bool WaitFor(const char* what, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (qApp)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            pollfd ready{m_out, POLLIN, 0};
            if (::poll(&ready, 1, qApp ? 0 : 20) == 1) {
                char buffer[256];
                const ssize_t n = ::read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                m_lines.append(buffer, std::size_t(n));
            }
            for (std::size_t end; (end = m_lines.find('\n')) != std::string::npos;) {
                const std::string line = m_lines.substr(0, end);
                m_lines.erase(0, end + 1);
                if (line.rfind("heard", 0) == 0)
                    m_heard = line;
                if (line.rfind(what, 0) == 0)
                    return true;
            }
        }
        return false;
    }
    const std::string& Heard() const { return m_heard; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_lines;
    std::string m_heard = "heard nothing";
};

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the duration and returns the share of one core the program used.
double CoreShare(std::chrono::seconds duration) {
    const double before = ProcessorSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(duration, qApp, &QApplication::quit);
    QApplication::exec();
    return (ProcessorSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

// The GUI thread's time for a refresh of a table over a full ring after the cells of readRows
// rows were read in the program (as a bridge reads them for a screen reader), in microseconds.
double RefreshAfterReading(std::unique_ptr<QTableView> view, int capacity, int readRows) {
    TrafficRing ring(static_cast<std::size_t>(capacity));
    int next = 0;
    for (; next < capacity; ++next)
        ring.Take(Transaction(next));
    TrafficTableModel model(ring);
    view->setModel(&model);
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->resize(1366, 300);
    view->show();
    QApplication::processEvents();
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(view.get())->tableInterface();
    std::size_t read = 0;
    for (int row = model.rowCount() - std::min(readRows, model.rowCount()); row < model.rowCount();
         ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            read += table->cellAt(row, column)->text(QAccessible::Name).size();
    constexpr int kRefreshes = 200;
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < kRefreshes; ++k) {
        ring.Take(Transaction(next++));
        model.Refresh();
        view->scrollToBottom();
        QApplication::processEvents();
    }
    const double micros = double(timer.nsecsElapsed()) / 1e3 / kRefreshes;
    return read > 0 ? micros : -1;
}

} // namespace

int main(int argc, char** argv) {
    const bool withClient = std::strcmp(argv[argc - 1], "--no-client") != 0;
    const int arguments = withClient ? argc : argc - 1;
    const std::chrono::seconds phase(arguments > 1 ? std::atoi(argv[1]) : 30);
    const int capacity = arguments > 2 ? std::atoi(argv[2]) : 100'000;
    const int filled = arguments > 3 ? std::atoi(argv[3]) : capacity;

    Client client;
    if (withClient && !client.Start()) {
        std::fprintf(stderr, "the AT-SPI client did not start (python3-pyatspi, the "
                             "accessibility bus: see the comment at the top)\n");
        return 1;
    }
    // The bridge reports events without a screen reader announcing itself.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);

    TrafficRing ring(static_cast<std::size_t>(capacity));
    TrafficTap tap;
    int next = 0;
    for (; next < filled; ++next)
        ring.Take(Transaction(next));
    TrafficMonitorWindow window(ring, tap);
    window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(7);
    auto* outcome = window.findChild<QComboBox*>(QStringLiteral("outcomeFilter"));
    outcome->setCurrentIndex(outcome->findData(int(TrafficOutcome::Valid)));
    window.resize(1366, 384);
    window.show();
    window.activateWindow();
    // The technician's focus is on the newest row: the view goes on following.
    window.Table().setFocus();
    window.Table().setCurrentIndex(window.Model().index(window.Model().rowCount() - 1, 0));
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         !QAccessible::isActive() && std::chrono::steady_clock::now() < until;)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "accessibility is not active: run it with a display and the "
                             "accessibility bus (see the comment at the top)\n");
        return 1;
    }

    // The bus: 35 transactions a second on a thread of its own, as an engine makes them.
    std::atomic<bool> running = true;
    std::thread bus([&, first = next] {
        auto due = std::chrono::steady_clock::now();
        for (int n = first; running; ++n) {
            due += std::chrono::microseconds(1'000'000 / 35);
            std::this_thread::sleep_until(due);
            ring.Take(Transaction(n));
        }
    });

    QElapsedTimer reading;
    reading.start();
    if (withClient && !client.WaitFor("read", 300s)) {
        std::fprintf(stderr, "the AT-SPI client found no table to read\n");
        running = false;
        bus.join();
        return 1;
    }
    const double readSeconds = double(reading.elapsed()) / 1000;
    CoreShare(10s); // a screen reader's first look at the window passes
    const double following = CoreShare(phase);
    const int shown = window.Model().rowCount();
    window.findChild<QPushButton*>(QStringLiteral("pauseButton"))->click();
    const double paused = CoreShare(phase);
    running = false;
    bus.join();
    if (withClient)
        client.WaitFor("heard", 5s);

    std::printf("traffic monitor, 35 transactions/s into a ring of %d (%d at the start), filter "
                "slave 7 and valid (%d rows shown), %s, %lld s each:\n",
                capacity, filled, shown,
                withClient ? "an AT-SPI client attached" : "no AT-SPI client",
                static_cast<long long>(phase.count()));
    std::printf("  %-12s %6.2f %% of a core%s\n", "following", 100 * following,
                withClient ? "   (target <= 5 %)" : "");
    std::printf("  %-12s %6.2f %% of a core\n", "paused", 100 * paused);
    if (withClient)
        std::printf("  (the client read the cells of 1,000 rows in %.1f s, then 20 rows a "
                    "second; it %s events)\n",
                    readSeconds, client.Heard().c_str());

    constexpr int kReadRows = 5'000;
    std::printf("one refresh of a full ring of %d (a row out, a row in) after the cells of %d "
                "rows were read, GUI thread:\n",
                capacity, kReadRows);
    std::printf("  %-28s %10.1f us\n", "Qt's own accessible table",
                RefreshAfterReading(std::make_unique<QTableView>(), capacity, kReadRows));
    std::printf("  %-28s %10.1f us\n", "the monitor's",
                RefreshAfterReading(std::make_unique<TrafficTableView>(), capacity, kReadRows));
    return 0;
}
