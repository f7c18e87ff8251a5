// The trend window over a register list: following, panning, the language, gaps, the ring buffer
// tab, the picture export, and its place in the register window.
#include "register_window_fixture.h"

#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"
#include "device/trend/trend_plot.h"
#include "device/trend/trend_ring_buffer_plot.h"
#include "device/trend/trend_window.h"
#include "device/window/register_list_menu.h"

#include "app/flag_label.h"
#include "app/language.h"
#include "app/texts.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace koravin;
using namespace koravin::test;

namespace {

// Base time in milliseconds; reading k is placed at kStart + k * 1000, one second apart.
constexpr std::int64_t kStart = 1772438400000; // 2026-03-02 08:00:00 UTC
// The colour the plot's bottom pixel row takes under a failed reading.
const QColor kErrorMark(255, 120, 120);

// One title per list column, just its number, kListColumns in all.
QStringList Titles() {
    QStringList titles;
    for (int column = 0; column < kListColumns; ++column)
        titles.append(QString::number(column));
    return titles;
}

// A successful row for slave 1: registers 17, 18 and 19 hold the current and 22 holds 5000, the
// registers behind the four default curves whose legend legendAndTextsFollowTheLanguage checks.
RegisterRow Reading(std::int64_t time, std::uint16_t current) {
    RegisterRow row;
    row.SetTimeMs(time);
    row.SetSlave(1);
    for (const int address : {17, 18, 19})
        row.SetValue(address, current);
    row.SetValue(22, 5000);
    return row;
}

// Only a time and the NothingReceived status, with no values at all.
RegisterRow Failed(std::int64_t time) {
    RegisterRow row;
    row.SetTimeMs(time);
    row.SetError(ReplyStatus::NothingReceived);
    return row;
}

// A reading of the ring buffer whose entry n holds base + n.
RegisterRow RingReading(std::int64_t time, int index, int base) {
    // Register 25 holds the index and registers 27 on hold the entries; with index 20 and base
    // 200, entry 20 holds 220 and entry 21 holds 221.
    RegisterRow row;
    row.SetTimeMs(time);
    row.SetValue(25, static_cast<std::uint16_t>(index));
    for (int entry = 0; entry < kRingBufferEntries; ++entry)
        row.SetValue(27 + entry, static_cast<std::uint16_t>(base + entry));
    return row;
}

} // namespace

class TrendWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterListModel> list;
    std::unique_ptr<TrendWindow> window;

    TrendPlot& Plot() { return window->Plot(); }
    // Looks the button up by object name each time it is called.
    QPushButton* FollowButton() { return Control<QPushButton>(*window, "followButton"); }

    // Readings a second apart from reading first on.
    void AddReadings(int first, int count) {
        // Reading k carries 1000 + k; processEvents then lets pending events run so the plot has
        // caught up before the test looks at it.
        for (int k = first; k < first + count; ++k)
            list->InsertReading(Reading(kStart + k * 1000, static_cast<std::uint16_t>(1000 + k)));
        QCoreApplication::processEvents();
    }

private slots:
    // Every test gets a fresh list and window in German; the window is shown and exposed so that
    // its geometry and painting are real.
    void init() {
        ApplyGuiLanguage(kGerman);
        SetStartLanguage(kGerman);
        list = std::make_unique<RegisterListModel>(Titles());
        window = std::make_unique<TrendWindow>(*list, nullptr);
        window->resize(900, 560);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first because it was built over *list and would otherwise outlive it.
    void cleanup() {
        window.reset();
        list.reset();
    }

    void followsNewReadingsUntilPanned() {
        AddReadings(0, 60);
        // The list keeps the newest reading in row 0.
        const auto newest = [&] { return static_cast<double>(list->Row(0).TimeMs()); };
        const auto expectFollowing = [&] {
            const TrendPlot::Span shown = Plot().VisibleSpan();
            QVERIFY(Plot().IsFollowing());
            QVERIFY(FollowButton()->isChecked());
            QVERIFY(shown.end >= newest());
            // Following means the right edge is at or just past the newest reading, by less than
            // 5% of the span; over a 60 s span it may be at most 3 s past it.
            QVERIFY(shown.end - newest() < 0.05 * (shown.end - shown.begin));
        };
        expectFollowing();
        // With 60 readings the first view starts at or before the first one.
        QVERIFY(Plot().VisibleSpan().begin <= static_cast<double>(kStart));

        // Zooming in while following keeps the newest reading at the right edge.
        const QPoint middle = Plot().PlotArea().center();
        // An angle delta of 480 is four wheel steps of 120; the zoom must narrow the span below 30
        // s.
        QWheelEvent wheel(middle, Plot().mapToGlobal(middle), {}, QPoint(0, 480), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Plot(), &wheel);
        const double zoomed = Plot().VisibleSpan().end - Plot().VisibleSpan().begin;
        QVERIFY(zoomed < 30000);
        AddReadings(60, 10);
        expectFollowing();
        // New readings shift the view but keep the zoomed width exactly.
        QCOMPARE(Plot().VisibleSpan().end - Plot().VisibleSpan().begin, zoomed);

        // Dragging the curves stops following; new readings leave the view where it is.
        QTest::mousePress(&Plot(), Qt::LeftButton, {}, middle);
        QTest::mouseMove(&Plot(), middle + QPoint(120, 0));
        QTest::mouseRelease(&Plot(), Qt::LeftButton, {}, middle + QPoint(120, 0));
        QVERIFY(!Plot().IsFollowing());
        QVERIFY(!FollowButton()->isChecked());
        const TrendPlot::Span panned = Plot().VisibleSpan();
        QVERIFY(panned.end < newest());
        AddReadings(70, 10);
        // Exact comparison: readings that arrive after panning must not move the view at all.
        QCOMPARE(Plot().VisibleSpan().begin, panned.begin);
        QCOMPARE(Plot().VisibleSpan().end, panned.end);

        // The button brings the view back to the newest reading, with the span it had.
        QTest::mouseClick(FollowButton(), Qt::LeftButton);
        expectFollowing();
        // Following again keeps the width of the panned view.
        QCOMPARE(Plot().VisibleSpan().end - Plot().VisibleSpan().begin, panned.end - panned.begin);
        // The keyboard pans as well, and End follows again.
        Plot().setFocus();
        QTest::keyClick(&Plot(), Qt::Key_Left);
        QVERIFY(!Plot().IsFollowing());
        QTest::keyClick(&Plot(), Qt::Key_End);
        expectFollowing();
    }

    void legendAndTextsFollowTheLanguage() {
        const QStringList german = {
            QStringLiteral("Stromwert [mA]"), QStringLiteral("Gleitender Mittelwert 200ms [mA]"),
            QStringLiteral("Gleitender Mittelwert 1s [mA]"), QStringLiteral("Frequenz [Hz]")};
        QCOMPARE(Plot().LegendTitles(), german);
        QCOMPARE(window->windowTitle(), QStringLiteral("KORAVIN Modbus - Verlauf"));

        // The flag of the trend window switches the whole tool.
        QTest::mouseDClick(Control<FlagLabel>(*window, "flagLabel"), Qt::LeftButton);
        QCOMPARE(int(CurrentLanguage()), int(kUsEnglish));
        QCOMPARE(Plot().LegendTitles(), (QStringList{QStringLiteral("current [mA]"),
                                                     QStringLiteral("moving average 200ms [mA]"),
                                                     QStringLiteral("moving average 1s [mA]"),
                                                     QStringLiteral("frequency [Hz]")}));
        QCOMPARE(FollowButton()->text(), QStringLiteral("follow newest"));
        QCOMPARE(Control<QTabWidget>(*window, "tabs")->tabText(1),
                 QStringLiteral("circular buffer"));
        QVERIFY(!Control<FlagLabel>(*window, "flagLabel")->ShowsGermanFlag());

        // A register added now, from the menu, and everything back in German.
        QAction* counter = nullptr;
        // The menu action of register 23 is found by its data.
        for (QAction* action : window->RegisterMenu().actions())
            if (action->data().toInt() == 23)
                counter = action;
        QVERIFY(counter && !counter->isChecked());
        QCOMPARE(counter->text(), QStringLiteral("[23] cycle counter"));
        // The added curve takes the name in the current language; the switch back renames both its
        // legend entry and its menu text.
        counter->trigger();
        QCOMPARE(Plot().LegendTitles().last(), QStringLiteral("cycle counter"));
        QTest::mouseDClick(Control<FlagLabel>(*window, "flagLabel"), Qt::LeftButton);
        QCOMPARE(Plot().LegendTitles(), german + QStringList{QStringLiteral("Periodenzähler")});
        QCOMPARE(counter->text(), QStringLiteral("[23] Periodenzähler"));
    }

    void failedReadingsAreGapsNotZeros() {
        // 100 readings at 1000 mA, 50 failed ones, 100 more: the curve stops and starts again.
        for (const int address : {18, 19, 22})
            Plot().RemoveRegister(address);
        for (int k = 0; k < 250; ++k)
            list->InsertReading(k >= 100 && k < 150 ? Failed(kStart + k * 1000)
                                                    : Reading(kStart + k * 1000, 1000));
        QCoreApplication::processEvents();
        const QImage picture = Plot().Picture();
        const QRect plot = Plot().PlotArea();
        const TrendPlot::Span shown = Plot().VisibleSpan();
        // Linear map from time to pixel: if the span ran from kStart to kStart + 250000 over 500
        // px, reading 50 would land 100 px right of the left edge.
        const auto xOf = [&](int reading) {
            return plot.left() + static_cast<int>((kStart + reading * 1000 - shown.begin) *
                                                  plot.width() / (shown.end - shown.begin));
        };
        // The curve's blue, also where smoothing blends it with the white behind it.
        const auto curveIn = [&](int x) {
            for (int y = plot.top(); y <= plot.bottom(); ++y) {
                const QColor pixel = picture.pixelColor(x, y);
                // Blue must exceed red by more than 60, which accepts the curve blended with
                // white; pure white gives 0.
                if (pixel.blue() - pixel.red() > 60)
                    return true;
            }
            return false;
        };
        QVERIFY(curveIn(xOf(50)));
        QVERIFY(curveIn(xOf(200)));
        // Readings 105, 125 and 145 lie inside the failed run 100 to 149, so there is no curve
        // there but the error mark sits on the bottom row; reading 50 has no mark.
        for (const int reading : {105, 125, 145}) {
            QVERIFY2(!curveIn(xOf(reading)), qPrintable(QString::number(reading)));
            QCOMPARE(picture.pixelColor(xOf(reading), plot.bottom()), kErrorMark);
        }
        QVERIFY(picture.pixelColor(xOf(50), plot.bottom()) != kErrorMark);
    }

    // New readings while following repaint a strip at the newest end, and what the plot shows is
    // after each what a picture painted afresh over the same rows and span shows.
    void aNewReadingRepaintsOnlyItsColumnsAsAFreshPictureWould() {
        // A reading fails when k % 37 == 5, and past 400 also when k % 4 == 3: for example 5, 42,
        // 403, 407.
        const auto reading = [](int k) {
            return k % 37 == 5 || (k > 400 && k % 4 == 3)
                       ? Failed(kStart + k * 1000)
                       : Reading(kStart + k * 1000, static_cast<std::uint16_t>(1000 + k % 50));
        };
        for (int k = 0; k < 400; ++k)
            list->InsertReading(reading(k));
        QCoreApplication::processEvents();

        // Records each paint rectangle; returning false lets the paint itself go ahead.
        struct PaintedAreas : QObject {
            std::vector<QRect> areas;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    areas.push_back(static_cast<QPaintEvent*>(event)->rect());
                return false;
            }
        } painted;
        Plot().installEventFilter(&painted);
        for (int k = 400; k < 420; ++k) {
            list->InsertReading(reading(k));
            QCoreApplication::processEvents();
        }
        Plot().removeEventFilter(&painted);
        // Repaints come at the screen's pace, each for the readings since the last. The view moves
        // on (a whole repaint) only when the newest reading reaches the right edge, every eighth
        // reading or so here.
        const auto strips = std::ranges::count_if(
            painted.areas, [&](const QRect& area) { return area.width() < Plot().width() / 4; });
        const auto whole = static_cast<long>(painted.areas.size()) - strips;
        QVERIFY2(strips >= 1 && strips >= whole,
                 qPrintable(QStringLiteral("%1 strips, %2 whole").arg(strips).arg(whole)));

        for (int k = 420; k < 440; ++k) {
            list->InsertReading(reading(k));
            QCoreApplication::processEvents();
            // The reference: a window of its own, painted once.
            TrendWindow fresh(*list, nullptr);
            fresh.resize(window->size());
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            // The span is set after show, once the fresh plot has its size.
            fresh.Plot().ShowSpan(Plot().VisibleSpan());
            QCOMPARE(fresh.Plot().size(), Plot().size());
            QVERIFY2(fresh.Plot().Picture() == Plot().Picture(),
                     qPrintable(QStringLiteral("after reading %1").arg(k)));
        }
    }

    void ringBufferTabShowsTheNewestReadingThatHoldsIt() {
        QVERIFY(!window->RingBuffer().Curve());
        list->InsertReading(RingReading(kStart, 10, 100));
        list->InsertReading(RingReading(kStart + 1000, 20, 200));
        list->InsertReading(Failed(kStart + 2000));
        list->InsertReading(Reading(kStart + 3000, 1000));
        QCoreApplication::processEvents();
        const auto curve = window->RingBuffer().Curve();
        QVERIFY(curve);
        // The failed row and the plain reading hold no ring buffer, so the second ring reading
        // (index 20, base 200) is used: it ends with entry 20 = 220 and starts just after it with
        // entry 21 = 221.
        QCOMPARE(int(curve->samples.back()), 220);
        QCOMPARE(int(curve->samples.front()), 221);

        // Rows deleted: the trend looks through what is left.
        list->RemoveRows({2});
        QCoreApplication::processEvents();
        QCOMPARE(int(window->RingBuffer().Curve()->samples.back()), 110);
        list->Clear();
        QCoreApplication::processEvents();
        // With no row holding a ring buffer, there is no curve.
        QVERIFY(!window->RingBuffer().Curve());
    }

    void exportsTheVisiblePicture() {
        ScriptedDesktop desktop;
        QTemporaryDir dir;
        AddReadings(0, 30);
        // A name given without an extension is saved with .png added, as the image path below
        // shows.
        desktop.saveFileName = dir.filePath(QStringLiteral("trend"));
        window->ExportPicture();
        QVERIFY(desktop.offeredSaveName.endsWith(QStringLiteral("_KORAVIN_Trend.png")));
        const QImage saved(dir.filePath(QStringLiteral("trend.png")));
        QCOMPARE(saved.size(), Plot().size());
        QCOMPARE(saved.pixelColor(Plot().PlotArea().center()),
                 Plot().Picture().pixelColor(Plot().PlotArea().center()));
        QCOMPARE(desktop.messages.size(), 1U);
        // A successful save is reported by a single message, text 10208.
        QCOMPARE(desktop.messages[0].text, LoadText(10208));

        // The open tab is what is saved.
        Control<QTabWidget>(*window, "tabs")->setCurrentIndex(1);
        desktop.saveFileName = dir.filePath(QStringLiteral("ring.png"));
        window->ExportPicture();
        // With tab 1 open, the ring buffer's picture is saved at that widget's size.
        QCOMPARE(QImage(desktop.saveFileName).size(), window->RingBuffer().size());

        const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.png"));
        desktop.saveFileName = missing;
        window->ExportPicture();
        // A folder that does not exist yields the ENOENT failure text in the WarningOk style.
        QCOMPARE(desktop.messages.back().text, FileFailureText(missing, ENOENT));
        QCOMPARE(desktop.messages.back().style, unsigned(MessageStyle::WarningOk));
    }

    void registerWindowOpensOneTrendThatFollowsItsReadings() {
        // Drops the window made by init so that the register window's own trend is the only one.
        window.reset();
        RegisterWindowBench bench;
        bench.AddDevice(1, 115200);
        auto registers = bench.Open(1, 115200);
        QVERIFY(bench.opened);
        registers->show();
        QVERIFY(!registers->Trend());

        registers->findChild<QAction*>(QStringLiteral("actionShowTrend"))->trigger();
        TrendWindow* trend = registers->Trend();
        QVERIFY(trend && trend->isVisible());
        QVERIFY(trend->isWindow());
        registers->RunListCommand(ListCommand::ShowTrend);
        // The list command returns the same trend window that the action opened; no second one is
        // made.
        QCOMPARE(registers->Trend(), trend);

        // A cyclic reading of every register: its rows reach the trend as they come.
        Control<QCheckBox>(*registers, "cyclicCheck")->setChecked(true);
        registers->OnReadButton();
        // Each tick must bring a cyclic reading of every register into the list.
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(bench.Tick(*registers));
        QCoreApplication::processEvents();
        const RegisterRow& newest = registers->RegisterList().Row(0);
        QCOMPARE(trend->Plot().VisibleSpan().end >= static_cast<double>(newest.TimeMs()), true);
        const auto curve = trend->RingBuffer().Curve();
        QVERIFY(curve);
        // The ring curve ends with the newest row's entry at its own index: register 27 plus the
        // value of register 25.
        QCOMPARE(curve->samples.back(), newest.Value(27 + newest.Value(25)));

        // Both windows follow a language switch; the trend closes with its register window.
        ApplyGuiLanguage(kUsEnglish);
        QCOMPARE(Control<QPushButton>(*registers, "readButton")->text(), LoadText(10030));
        QCOMPARE(registers->findChild<QAction*>(QStringLiteral("actionShowTrend"))->text(),
                 QStringLiteral("show trend"));
        QCOMPARE(trend->Plot().LegendTitles().first(), QStringLiteral("current [mA]"));
        QTest::mouseClick(Control<QPushButton>(*registers, "closeButton"), Qt::LeftButton);
        // Closing the register window hides its trend as well.
        QVERIFY(!trend->isVisible());
    }
};

QTEST_MAIN(TrendWindowTest)
#include "tst_trend_window.moc"
