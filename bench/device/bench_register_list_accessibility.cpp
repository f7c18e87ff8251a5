// The register list under assistive technology: the time to insert a reading at the top of a
// shown list of many rows, with a client attached beside the same without one. The client is
// in-process, as a bridge is: an update handler that asks every accessibility event for its
// object, and a screen reader's reading of every cell of the first rows (name, state, place).
// The target: an insertion with the client attached costs at most twice one without.
//
//   dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately &
//       exec xvfb-run -a build/bench/device/bench_register_list_accessibility [ROWS]
//       [READ ROWS] [INSERTS] [--qt-table]'
//
// ROWS (100000): the list's length; READ ROWS (200): rows whose cells the client reads; INSERTS
// (1000): readings inserted and timed. --qt-table: the same on a plain QTableView, whose
// accessible table is Qt's own (slow beyond a few rows read: start with READ ROWS 5).
// Qt reports accessibility events only with a display and the accessibility bus, as above.
#include "device/history/register_list_model.h"
#include "device/history/register_list_view.h"

#include "link/register_map.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace koravin;
using Clock = std::chrono::steady_clock;

namespace {

RegisterRow Reading(int i) {
    RegisterRow row;
    row.SetTime(1772438400 + i / 10);
    row.SetSlave(1);
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, static_cast<std::uint16_t>((i * 7 + address * 131) & 0xFFFF));
    return row;
}

long g_events = 0;
std::size_t g_read = 0; // characters the client read, so that no read is left out

// What a bridge does with each event: it finds the object, and for a cell reads its state.
void Bridge(QAccessibleEvent* event) {
    ++g_events;
    if (QAccessibleInterface* object = event->accessibleInterface()) {
        g_read += object->text(QAccessible::Name).size();
        (void)object->state();
    }
}

// A screen reader walking the first rows: each cell's name, state and place on the screen.
void ReadCells(QTableView& view, int rows) {
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(&view)->tableInterface();
    rows = std::min(rows, table->rowCount());
    for (int column = 0; column < table->columnCount(); ++column)
        g_read += table->columnDescription(column).size();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            g_read += cell->text(QAccessible::Name).size();
            (void)cell->state();
            (void)cell->rect();
        }
}

struct Costs {
    double insert; // inserting the reading: the model, the view, accessibility (us)
    double loop;   // the event loop's pass after it: layout and painting (us)
};

// The cost of a reading inserted at the top, the event loop run after each as the cyclic
// reading's timer does, averaged over inserts.
Costs InsertCosts(RegisterListModel& model, int& next, int inserts) {
    Clock::duration insert{}, loop{};
    for (int i = 0; i < inserts; ++i) {
        const Clock::time_point start = Clock::now();
        model.InsertReading(Reading(next++));
        const Clock::time_point inserted = Clock::now();
        QApplication::processEvents();
        insert += inserted - start;
        loop += Clock::now() - inserted;
    }
    return {std::chrono::duration<double, std::micro>(insert).count() / inserts,
            std::chrono::duration<double, std::micro>(loop).count() / inserts};
}

} // namespace

int main(int argc, char** argv) {
    // The bridge reports events without a screen reader running; the update handler below takes
    // them in its place.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const bool qtTable = argc > 1 && std::strcmp(argv[argc - 1], "--qt-table") == 0;
    const int arguments = qtTable ? argc - 1 : argc;
    const int rows = arguments > 1 ? std::atoi(argv[1]) : 100000;
    const int readRows = arguments > 2 ? std::atoi(argv[2]) : 200;
    const int inserts = arguments > 3 ? std::atoi(argv[3]) : 1000;

    RegisterListModel model(RegisterColumnTitles());
    std::unique_ptr<QTableView> view =
        qtTable ? std::make_unique<QTableView>() : std::make_unique<RegisterListView>();
    // As in the register window.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setModel(&model);
    view->resize(1000, 700);
    view->show();
    int next = 0;
    while (next < rows)
        model.InsertReading(Reading(next++));
    view->setCurrentIndex(model.index(0, 0));
    // The bridge becomes active once the event loop has run.
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
         !QAccessible::isActive() && Clock::now() < until;)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "accessibility is not active: run it with a display and the "
                             "accessibility bus (see the comment at the top)\n");
        return 1;
    }

    // Without a client the bridge has no listener and drops the events.
    const Costs without = InsertCosts(model, next, inserts);

    QAccessible::installUpdateHandler(Bridge);
    const Clock::time_point start = Clock::now();
    ReadCells(*view, readRows);
    const double readSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Costs with = InsertCosts(model, next, inserts);
    // The reader reads the list again after the inserts: the cells it read are where they were.
    ReadCells(*view, readRows);

    std::printf("%s, %d rows, cells of %d rows read in %.3f s, %d readings inserted:\n",
                qtTable ? "Qt's accessible table" : "register list's accessible table", rows,
                readRows, readSeconds, inserts);
    std::printf("%-18s %12s %12s\n", "us per reading", "insert", "event loop");
    std::printf("%-18s %12.1f %12.1f\n", "without a client", without.insert, without.loop);
    std::printf("%-18s %12.1f %12.1f   (%ld events, %zu characters read)\n", "with a client",
                with.insert, with.loop, g_events, g_read);
    std::printf("%-18s %12.2f %12.2f   (target for the insert: <= 2)\n", "ratio",
                with.insert / without.insert, with.loop / without.loop);
    return 0;
}
