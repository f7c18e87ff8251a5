// The GUI thread's wait: painted windows, a busy cursor, dropped input, no timers.
#include "app/gui_thread_wait.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <thread>
#include <vector>

namespace koravin {

using namespace std::chrono_literals;

namespace {

class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A press and a release on the button's centre, queued as the window system queues them.
void PostClick(QWidget& button) {
    const QPointF centre = QRectF(button.rect()).center();
    const QPointF global = button.mapToGlobal(centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            &button,
            new QMouseEvent(type, centre, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
}

Qt::CursorShape OverrideCursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BitmapCursor; // BitmapCursor: none set
}

// The wait beneath the GUI thread's: records the time it is asked to pass and runs a probe.
struct RecordingWait {
    std::vector<std::chrono::milliseconds> slices;
    std::vector<std::thread::id> threads;
    std::function<void()> probe;
    WaitFunction previous;

    RecordingWait()
        : previous(SetWaitFunction([this](std::chrono::milliseconds duration) {
              slices.push_back(duration);
              threads.push_back(std::this_thread::get_id());
              if (probe)
                  probe();
          })) {}
    ~RecordingWait() { SetWaitFunction(std::move(previous)); }
};

} // namespace

class GuiThreadWaitTest : public QObject {
    Q_OBJECT

private slots:
    void waitServesTheWindowsButNoTimerAndNoInput_data() {
        QTest::addColumn<bool>("background");
        QTest::newRow("busy work") << false;
        QTest::newRow("background work") << true;
    }
    void waitServesTheWindowsButNoTimerAndNoInput() {
        QFETCH(bool, background);
        RecordingWait beneath;
        PaintCounter window;
        auto* button = new QPushButton(QStringLiteral("Beenden"), &window);
        (new QVBoxLayout(&window))->addWidget(button);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        QTimer tick;
        tick.setSingleShot(true);
        int ticks = 0;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });

        const GuiThreadWait guiWait;
        std::vector<Qt::CursorShape> cursors;
        bool closeBoxPressed = false;
        beneath.probe = [&] {
            cursors.push_back(OverrideCursor());
            // The window system's close box, pressed during the wait.
            if (!std::exchange(closeBoxPressed, true))
                window.windowHandle()->close();
        };
        {
            std::optional<BackgroundWork> work;
            if (background)
                work.emplace();
            PostClick(*button);
            window.update();
            const int paintsBefore = window.paints;
            tick.start(0);

            koravin::Wait(25ms);

            QCOMPARE(beneath.slices, (std::vector<std::chrono::milliseconds>{10ms, 10ms, 5ms}));
            QVERIFY(window.paints > paintsBefore);
            QCOMPARE(ticks, 0);
            QVERIFY(window.isVisible());
            // The busy cursor lasts from wait to wait until the GUI thread is back in its loop.
            QCOMPARE(cursors, std::vector<Qt::CursorShape>(3, background ? Qt::BitmapCursor
                                                                         : Qt::WaitCursor));
            QCOMPARE(OverrideCursor(), background ? Qt::BitmapCursor : Qt::WaitCursor);
        }
        // A window closed meanwhile closes when background work is done; busy work drops it.
        QCOMPARE(window.isVisible(), !background);
        QTRY_COMPARE(ticks, 1);
        QCOMPARE(OverrideCursor(), Qt::BitmapCursor);
        QCOMPARE(clicks, 0);

        // Outside a wait the input is the technician's again.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void waitsOfOtherThreadsOnlyPassTheirTime() {
        RecordingWait beneath;
        const GuiThreadWait guiWait;
        std::thread other([] { koravin::Wait(25ms); });
        other.join();
        QCOMPARE(beneath.slices, std::vector<std::chrono::milliseconds>{25ms});
        QVERIFY(beneath.threads.front() != std::this_thread::get_id());
        QCOMPARE(OverrideCursor(), Qt::BitmapCursor);
    }

    void aRealWaitLastsItsTime() {
        const GuiThreadWait guiWait; // over the real sleep
        QElapsedTimer timer;
        timer.start();
        koravin::Wait(35ms);
        QVERIFY2(timer.nsecsElapsed() >= 35'000'000, qPrintable(QString::number(timer.elapsed())));
    }

    void removingItRestoresTheWaitBeneath() {
        RecordingWait beneath;
        {
            const GuiThreadWait guiWait;
            koravin::Wait(5ms);
        }
        koravin::Wait(15ms);
        QCOMPARE(beneath.slices, (std::vector<std::chrono::milliseconds>{5ms, 15ms}));
        QCOMPARE(OverrideCursor(), Qt::BitmapCursor);
    }
};

} // namespace koravin

QTEST_MAIN(koravin::GuiThreadWaitTest)
#include "tst_gui_thread_wait.moc"
