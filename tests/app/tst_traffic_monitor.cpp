// The traffic monitor window over a ring of known transactions: the filters and their keeping
// across a restart, pause and following the newest, the colours and the bytes of a row, export of
// the rows shown, a recording whose folder goes, the language; and the program's engines
// recording into the one ring it shows.
#include "config_home.h"
#include "run_scan.h"
#include "scripted_desktop.h"

#include "tests/bus/fifo_reader.h"
#include "tests/bus/pcap_reader.h"

#include "app/bus_client.h"
#include "app/device_list_model.h"
#include "app/language.h"
#include "app/monitor/program_traffic.h"
#include "app/monitor/traffic_monitor_window.h"
#include "app/monitor/traffic_table_model.h"
#include "app/settings.h"
#include "app/simple_scan.h"
#include "app/texts.h"

#include "link/modbus_master.h"
#include "tests/sim/frames.h"
#include "tools/sim/simulated_ports.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtTest>

#include <QAccessible>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>

namespace koravin {

using namespace std::chrono_literals;

namespace {

// Desktop services that answer save dialogs with the paths a test gives, and record boxes.
class SavingDesktop final : public DesktopServices {
public:
    SavingDesktop() : m_previous(SetDesktopServices(this)) {}
    ~SavingDesktop() override { SetDesktopServices(m_previous); }
    int ShowMessage(const QString& text, const QString&, unsigned) override {
        boxes << text;
        return MessageResult::Ok;
    }
    QString GetSaveFileName(QWidget*, const FileDialogRequest& request) override {
        requests.push_back(request);
        if (paths.isEmpty())
            return {};
        return paths.takeFirst();
    }
    QString GetOpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
    bool OpenUrl(const QUrl&) override { return true; }
    ProgramStart StartDetached(const QString&, const QStringList&, const QString&) override {
        return {false, {}};
    }
    QStringList paths;
    QStringList boxes;
    std::vector<FileDialogRequest> requests;

private:
    DesktopServices* m_previous;
};

using sim::test::WithCrc;

// A transaction with slave, function and how it came back.
TransactionRecord Transaction(int slave, int function, TrafficOutcome outcome, int n) {
    TransactionRecord record;
    record.portNumber = 3;
    record.baudRate = 9600;
    ModbusMaster::BuildRequest(record.request, slave, function, 0, 4, 0);
    const auto s = static_cast<std::uint8_t>(slave);
    switch (outcome) {
    case TrafficOutcome::Valid:
        record.reply =
            function == 43
                ? WithCrc({s, 43, 14, 1, 0x83, 0, 0, 1, 0, 7, 'K', 'O', 'R', 'A', 'V', 'I', 'N'})
                : WithCrc({s, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, 0x80});
        break;
    case TrafficOutcome::Exception:
        record.reply = WithCrc({s, static_cast<std::uint8_t>(function | 0x80), 2});
        break;
    case TrafficOutcome::CrcError:
        record.reply = WithCrc({s, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, 0x80});
        record.reply.back() ^= 0xFF;
        break;
    default:
        break; // no answer
    }
    record.written = std::chrono::steady_clock::time_point(1s + n * 50ms);
    record.read = record.written + 40ms;
    record.wallTime = sim::kVirtualClockStart + n * 50ms;
    record.wait = 40ms;
    return record;
}

// Twelve transactions: slaves 1 and 7 by turns, each fourth an identification, a few without
// answer, one exception and one CRC error.
void Fill(TrafficRing& ring, int count, int from = 0) {
    for (int n = from; n < from + count; ++n) {
        const int slave = n % 2 == 0 ? 1 : 7;
        const int function = n % 4 == 3 ? 43 : 3;
        TrafficOutcome outcome = TrafficOutcome::Valid;
        if (n % 12 == 4)
            outcome = TrafficOutcome::NoAnswer;
        if (n % 12 == 5)
            outcome = TrafficOutcome::Exception;
        if (n % 12 == 6)
            outcome = TrafficOutcome::CrcError;
        ring.Take(Transaction(slave, function, outcome, n));
    }
}

QStringList Column(const TrafficTableModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

class TrafficMonitorTest : public QObject {
    Q_OBJECT

    TemporaryConfigHome m_configHome; // the filters are kept in the settings file

private slots:
    void init() {
        ApplyGuiLanguage(kGerman);
        OpenSettings()->remove(QStringLiteral("traffic")); // every test starts with no filter
    }

    void filtersNarrowTheRows() {
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 12);
        {
            TrafficMonitorWindow window(ring, tap);
            QCOMPARE(window.Model().rowCount(), 12);
            window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(7);
            QCOMPARE(Column(window.Model(), TrafficTableModel::Slave),
                     QStringList(6, QStringLiteral("7")));
            auto* function = window.findChild<QComboBox*>(QStringLiteral("functionFilter"));
            function->setCurrentIndex(function->findData(43));
            QCOMPARE(window.Model().rowCount(), 3); // n = 3, 7, 11
            function->setCurrentIndex(0);
            auto* outcome = window.findChild<QComboBox*>(QStringLiteral("outcomeFilter"));
            outcome->setCurrentIndex(outcome->findData(int(TrafficOutcome::Exception)));
            QCOMPARE(Column(window.Model(), TrafficTableModel::Outcome),
                     QStringList{QStringLiteral("Ausnahme 02: unzulässige Datenadresse")});
            outcome->setCurrentIndex(0);
            window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(0);
            // The text is looked for in the summary, the outcome and the bytes, in any case.
            auto* search = window.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
            search->setText(QStringLiteral("koravin"));
            QTRY_COMPARE(window.Model().rowCount(), 3);
            search->setText(QStringLiteral("07 83 02"));
            QTRY_COMPARE(window.Model().rowCount(), 1);
            search->setText(QStringLiteral("crc"));
            QTRY_COMPARE(Column(window.Model(), TrafficTableModel::Outcome),
                         QStringList{QStringLiteral("CRC-Fehler")});
            search->clear();
            QTRY_COMPARE(window.Model().rowCount(), 12);
        }
    }

    void theFiltersComeBackWithTheNextWindow() {
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 24);
        {
            TrafficMonitorWindow window(ring, tap);
            window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(7);
            auto* outcome = window.findChild<QComboBox*>(QStringLiteral("outcomeFilter"));
            outcome->setCurrentIndex(outcome->findData(int(TrafficOutcome::Valid)));
            auto* function = window.findChild<QComboBox*>(QStringLiteral("functionFilter"));
            function->setCurrentIndex(function->findData(43));
            window.findChild<QLineEdit*>(QStringLiteral("searchEdit"))
                ->setText(QStringLiteral("KORAVIN"));
            // Closed at once: the text typed last is kept too.
        }
        TrafficMonitorWindow again(ring, tap);
        QCOMPARE(again.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->value(), 7);
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("functionFilter"))->currentData(),
                 QVariant(43));
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("outcomeFilter"))->currentData(),
                 QVariant(int(TrafficOutcome::Valid)));
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("searchEdit"))->text(),
                 QStringLiteral("KORAVIN"));
        QCOMPARE(again.Model().rowCount(), 6);
    }

    void followsTheNewestUntilScrolledUpOrPaused() {
        TrafficRing ring;
        TrafficTap tap;
        TrafficMonitorWindow window(ring, tap);
        window.resize(900, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar& scroll = *window.Table().verticalScrollBar();
        Fill(ring, 300);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 300);
        QVERIFY(scroll.maximum() > 0);
        QCOMPARE(scroll.value(), scroll.maximum());

        // Scrolled up (the bar dragged): new rows come, the view stays where the technician put
        // it.
        scroll.setSliderPosition(10);
        Fill(ring, 50, 300);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 350);
        QCOMPARE(scroll.value(), 10);
        // Back at the end, it follows again.
        scroll.setSliderPosition(scroll.maximum());
        Fill(ring, 10, 350);
        window.Refresh();
        QCOMPARE(scroll.value(), scroll.maximum());

        // A row chosen above the newest is looked at: the view stays with it.
        window.Table().setCurrentIndex(window.Model().index(358, 0)); // in view
        const int chosen = scroll.value();
        Fill(ring, 5, 360);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 365);
        QCOMPARE(scroll.value(), chosen);
        scroll.setSliderPosition(scroll.maximum());

        // Paused: nothing new comes until the pause ends; then it is at the newest.
        auto* pause = window.findChild<QPushButton*>(QStringLiteral("pauseButton"));
        pause->click();
        Fill(ring, 40, 365);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 365);
        pause->click();
        QCOMPARE(window.Model().rowCount(), 405);
        QCOMPARE(scroll.value(), scroll.maximum());

        // What the ring drops leaves the top; "Leeren" empties it.
        ring.SetCapacity(100);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 100);
        QCOMPARE(window.Model().index(0, TrafficTableModel::Time).data().toString(),
                 QStringLiteral("08:00:15.250000")); // transaction 305
        window.findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
        QCOMPARE(window.Model().rowCount(), 0);
    }

    // With a full ring every refresh drops rows at the top: the view the technician chose
    // holds all the same, whether scrolled by the wheel or the bar, or held by a chosen row.
    void aFullRingDoesNotTakeTheViewAwayFromTheTechnician() {
        TrafficRing ring(300);
        TrafficTap tap;
        TrafficMonitorWindow window(ring, tap);
        window.resize(900, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView& table = window.Table();
        QScrollBar& scroll = *table.verticalScrollBar();
        int next = 0;
        const auto fill = [&](int count) {
            Fill(ring, count, next);
            next += count;
            window.Refresh();
        };
        // The first row the view shows whole (it scrolls by rows).
        const auto topTime = [&] {
            return window.Model().index(scroll.value(), TrafficTableModel::Time).data();
        };
        fill(300);
        QCOMPARE(scroll.value(), scroll.maximum());

        const std::function<void()> lookAway[] = {
            // One notch of the wheel up, just above the newest rows.
            [&] {
                QWheelEvent wheel(QPointF(50, 50), table.viewport()->mapToGlobal(QPointF(50, 50)),
                                  QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(table.viewport(), &wheel);
            },
            // The bar dragged a page up.
            [&] { scroll.setSliderPosition(scroll.value() - scroll.pageStep()); },
            // A click on a row in the middle of the view.
            [&] {
                QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                                  QPoint(20, table.viewport()->height() / 2));
            },
        };
        for (std::size_t k = 0; k < std::size(lookAway); ++k) {
            QTest::qWait(0);
            lookAway[k]();
            const QVariant shown = topTime();
            for (int refresh = 0; refresh < 5; ++refresh) {
                fill(7); // fewer than the rows below the view
                QCOMPARE(window.Model().rowCount(), 300);
                QVERIFY2(scroll.value() < scroll.maximum(), qPrintable(QString::number(k)));
                QCOMPARE(topTime(), shown);
            }
            // Back at the bottom by the bar, it follows again.
            scroll.setSliderPosition(scroll.maximum());
            fill(7);
            QCOMPARE(scroll.value(), scroll.maximum());
        }
    }

    void rowsAreColouredAndTheSelectedOneShownByteByByte() {
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 12);
        TrafficMonitorWindow window(ring, tap);
        const TrafficTableModel& model = window.Model();
        const auto background = [&](int row) {
            return model.index(row, TrafficTableModel::Summary).data(Qt::BackgroundRole);
        };
        QVERIFY(!background(0).isValid());                                         // valid
        QCOMPARE(background(4).value<QBrush>().color(), QColor(0xE4, 0xE4, 0xE4)); // no answer
        QCOMPARE(background(5).value<QBrush>().color(), QColor(0xFF, 0xD0, 0xD0)); // exception
        QCOMPARE(background(6).value<QBrush>().color(), QColor(0xFF, 0xD0, 0xD0)); // CRC error
        QCOMPARE(model.index(1, TrafficTableModel::Gap).data().toString(),
                 QStringLiteral("50.000"));
        QCOMPARE(model.index(1, TrafficTableModel::RoundTrip).data().toString(),
                 QStringLiteral("40.000"));
        QCOMPARE(model.index(0, TrafficTableModel::Summary).data().toString(),
                 QStringLiteral("Register 0-3 lesen (4): 1 3 0 9600"));

        auto* frames = window.findChild<QTextEdit*>(QStringLiteral("frameView"));
        window.Table().setCurrentIndex(model.index(5, 0));
        QString text = frames->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Antwort, 5 Bytes")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("07 83 02")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("CRC stimmt")), qPrintable(text));
        window.Table().setCurrentIndex(model.index(6, 0));
        text = frames->toPlainText();
        const ByteFrame right = Transaction(1, 3, TrafficOutcome::Valid, 6).reply;
        const QString verdict =
            QString::asprintf("CRC falsch, richtig w\u00e4re %02X %02X", right[11], right[12]);
        QVERIFY2(text.contains(verdict), qPrintable(text));
    }

    void exportsTheRowsShownOrTheWholeRingAsPcap() {
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 12);
        SavingDesktop desktop;
        QTemporaryDir folder;
        TrafficMonitorWindow window(ring, tap);
        window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(7);
        const QString shown = folder.filePath(QStringLiteral("shown.pcap"));
        const QString all = folder.filePath(QStringLiteral("all.pcap"));
        desktop.paths = {shown, all};
        window.Export(CaptureFormat::Pcap, true);
        window.Export(CaptureFormat::Pcap, false);
        QCOMPARE(desktop.requests.front().defaultSuffix, QStringLiteral("pcap"));
        // Each confirms what it wrote, where.
        QCOMPARE(desktop.boxes,
                 (QStringList{QStringLiteral("6 Transaktionen exportiert nach\n") + shown,
                              QStringLiteral("12 Transaktionen exportiert nach\n") + all}));

        const auto shownFile = test::ReadPcap(test::ReadWholeFile(shown.toStdString()));
        QVERIFY(shownFile.headerGood);
        QCOMPARE(shownFile.packets.size(), std::size_t{12}); // six requests, six replies
        for (const auto& packet : shownFile.packets)
            QCOMPARE(packet.payload[0], std::uint8_t{7});
        const auto allFile = test::ReadPcap(test::ReadWholeFile(all.toStdString()));
        QCOMPARE(allFile.packets.size(), std::size_t{23}); // one of the twelve got no answer
        window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(0);

        // A folder that is not there, or that may not be written: the file and the reason,
        // nothing claimed saved; a recording that cannot begin says so in the same words.
        const QString gone = folder.filePath(QStringLiteral("gone/all.csv"));
        // Read-only: a folder without write permission, or for root, who may write anyway, sysfs.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("read-only")));
        QFile::setPermissions(folder.filePath(QStringLiteral("read-only")),
                              QFile::ReadOwner | QFile::ExeOwner);
        const QString readOnly = ::geteuid() == 0
                                     ? QStringLiteral("/sys/koravin-traffic.pcap")
                                     : folder.filePath(QStringLiteral("read-only/traffic.pcap"));
        desktop.paths = {gone, readOnly};
        window.Export(CaptureFormat::Csv, false);
        QCOMPARE(desktop.boxes.back(), QStringLiteral("Der Export nach\n%1\nist misslungen: %2")
                                           .arg(gone, qt_error_string(ENOENT)));
        window.findChild<QPushButton*>(QStringLiteral("recordButton"))->click();
        QVERIFY(!window.IsRecording());
        QCOMPARE(desktop.boxes.back(),
                 QStringLiteral("Die Aufzeichnung nach\n%1\nkonnte nicht beginnen: %2")
                     .arg(readOnly, qt_error_string(EACCES)));
    }

    void aRecordingWhoseFolderGoesIsToldAndTheBusGoesOn() {
        TrafficRing ring;
        TrafficTap tap;
        SavingDesktop desktop;
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("captures")));
        TrafficMonitorWindow window(ring, tap);
        window.show();
        const QString path = folder.filePath(QStringLiteral("captures/traffic.pcap"));
        desktop.paths = {path};
        auto* record = window.findChild<QPushButton*>(QStringLiteral("recordButton"));
        record->click();
        QVERIFY(window.IsRecording());
        QVERIFY(record->isChecked());
        tap.Record(Transaction(1, 3, TrafficOutcome::Valid, 0));
        QTRY_VERIFY(window.findChild<QLabel*>(QStringLiteral("recordingStatus"))
                        ->text()
                        .endsWith(QStringLiteral("traffic.pcap, 1 Transaktionen")));

        QVERIFY(QDir(folder.filePath(QStringLiteral("captures"))).removeRecursively());
        tap.Record(Transaction(1, 3, TrafficOutcome::Valid, 1));
        QTRY_VERIFY(!window.IsRecording());
        QVERIFY(!record->isChecked());
        QCOMPARE(desktop.boxes.size(), qsizetype{1});
        // The transaction written went with the file: none is claimed recorded.
        QCOMPARE(desktop.boxes.front(),
                 QStringLiteral("Die Aufzeichnung nach\n%1\nist beendet: Die Datei oder ihr "
                                "Ordner wurde gelöscht.\n0 Transaktionen aufgezeichnet, 2 "
                                "nicht. Der Bus arbeitet weiter.")
                     .arg(path));
        // The tap goes on without the recording.
        tap.Record(Transaction(1, 3, TrafficOutcome::Valid, 2));
    }

    // A live view reading the recording through a FIFO: one that stops ends the recording with
    // a message and nothing else; one that stalls is shown, and stopping does not wait for it.
    void aLiveViewThatStopsOrStallsHurtsNothing() {
        TrafficRing ring;
        TrafficTap tap;
        SavingDesktop desktop;
        QTemporaryDir folder;
        const QString stops = folder.filePath(QStringLiteral("stops.jsonl"));
        const QString stalls = folder.filePath(QStringLiteral("stalls.pcap"));
        QCOMPARE(::mkfifo(QFile::encodeName(stops).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(stalls).constData(), 0600), 0);
        TrafficMonitorWindow window(ring, tap);
        window.show();
        auto* record = window.findChild<QPushButton*>(QStringLiteral("recordButton"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("recordingStatus"));
        // The reader must have the FIFO open before a recording can begin.
        const auto startRecording = [&](const QString& path) {
            for (int k = 0; k < 300 && !window.IsRecording(); ++k) {
                desktop.paths = {path};
                record->click();
                if (!window.IsRecording())
                    QTest::qWait(10);
            }
            desktop.boxes.clear();
            return window.IsRecording();
        };

        {
            const test::FifoReader reader({"head", "-c", "2000", stops.toStdString()});
            QVERIFY(startRecording(stops));
            for (int n = 0; n < 5000 && window.IsRecording(); ++n) {
                tap.Record(Transaction(1, 3, TrafficOutcome::Valid, n));
                QTest::qWait(1);
            }
            QVERIFY(!window.IsRecording());
            QVERIFY(!record->isChecked());
            QCOMPARE(desktop.boxes.size(), qsizetype{1});
            QVERIFY2(desktop.boxes.front().contains(
                         QStringLiteral("ist beendet: Das Programm, das die Aufzeichnung liest, "
                                        "hat aufgehört.")),
                     qPrintable(desktop.boxes.front()));
        }

        const test::FifoReader reader(test::FifoReader::Stalling(stalls.toStdString()));
        QVERIFY(startRecording(stalls));
        for (int n = 0; n < 3000; ++n)
            tap.Record(Transaction(1, 3, TrafficOutcome::Valid, n));
        QTRY_VERIFY2(status->text().contains(QStringLiteral("warten auf das lesende Programm")),
                     qPrintable(status->text()));
        record->click();
        QVERIFY(!window.IsRecording());
        QVERIFY(desktop.boxes.isEmpty());
    }

    // Assistive technology presses "record" by its toggle action, which does not click.
    void recordAnswersTheToggleActionOfAssistiveTechnology() {
        TrafficRing ring;
        TrafficTap tap;
        SavingDesktop desktop;
        QTemporaryDir folder;
        TrafficMonitorWindow window(ring, tap);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* record = window.findChild<QPushButton*>(QStringLiteral("recordButton"));
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(record);
        QVERIFY(button && button->actionInterface());
        desktop.paths = {folder.filePath(QStringLiteral("traffic.pcap"))};
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(desktop.requests.size(), std::size_t{1});
        QVERIFY(window.IsRecording());
        QTest::qWait(250); // the status refreshes meanwhile
        QVERIFY(record->isChecked());
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!window.IsRecording());
        QVERIFY(!record->isChecked());
    }

    // Assistive technology reads the table through an accessible table of its own: the cells
    // under their headers, numbered as the view's events number them; a cell read before names
    // its transaction while older ones leave the top of a full ring, and the cells of rows that
    // left go with them.
    void theTableAnswersAssistiveTechnology() {
        TrafficRing ring(20);
        TrafficTap tap;
        Fill(ring, 20);
        TrafficMonitorWindow window(ring, tap);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&window.Table());
        QVERIFY(table && table->tableInterface());
        QAccessibleTableInterface& cells = *table->tableInterface();
        const int columns = TrafficTableModel::ColumnCount;
        QCOMPARE(cells.rowCount(), 20);
        QCOMPARE(cells.columnCount(), columns);
        QCOMPARE(cells.columnDescription(TrafficTableModel::Outcome), QStringLiteral("Ergebnis"));
        QAccessibleInterface* exception = cells.cellAt(5, TrafficTableModel::Outcome);
        QCOMPARE(exception->text(QAccessible::Name),
                 QStringLiteral("Ausnahme 02: unzulässige Datenadresse"));
        const int number = (5 + 1) * (columns + 1) + TrafficTableModel::Outcome + 1;
        QCOMPARE(table->indexOfChild(exception), number);
        QCOMPARE(table->child(number), exception);
        QCOMPARE(
            exception->tableCellInterface()->columnHeaderCells().front()->text(QAccessible::Name),
            QStringLiteral("Ergebnis"));
        const QAccessible::Id oldest =
            QAccessible::uniqueId(cells.cellAt(0, TrafficTableModel::Time));

        Fill(ring, 3, 20);
        window.Refresh();
        QCOMPARE(exception->tableCellInterface()->rowIndex(), 2);
        QCOMPARE(table->indexOfChild(exception), number - 3 * (columns + 1));
        QCOMPARE(exception->text(QAccessible::Name),
                 QStringLiteral("Ausnahme 02: unzulässige Datenadresse"));
        QCOMPARE(QAccessible::accessibleInterface(oldest), nullptr);
        QCOMPARE(cells.rowCount(), 20);
        // Its action chooses its row, as a click does.
        exception->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(window.Table().currentIndex().row(), 2);
        QVERIFY(exception->state().focused);
    }

    void switchesTheLanguageOfItsTexts() {
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 6);
        TrafficMonitorWindow window(ring, tap);
        QCOMPARE(window.windowTitle(), QStringLiteral("Datenverkehr"));
        ApplyGuiLanguage(kUsEnglish);
        QCOMPARE(window.windowTitle(), QStringLiteral("bus traffic"));
        QCOMPARE(window.Model()
                     .headerData(TrafficTableModel::Outcome, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("outcome"));
        QCOMPARE(window.Model().index(4, TrafficTableModel::Outcome).data().toString(),
                 QStringLiteral("no answer"));
        QCOMPARE(window.Model().index(5, TrafficTableModel::Outcome).data().toString(),
                 QStringLiteral("exception 02: illegal data address"));
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("pauseButton"))->text(),
                 QStringLiteral("&pause"));
    }

    // A text filter finds what the words mean, whichever language the monitor shows: a switch
    // keeps the rows, and new rows in the other language match as the old ones did.
    void theTextFilterMeansTheSameInEitherLanguage() {
        ApplyGuiLanguage(kUsEnglish);
        TrafficRing ring;
        TrafficTap tap;
        Fill(ring, 12);
        TrafficMonitorWindow window(ring, tap);
        window.show();
        auto* search = window.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
        search->setText(QStringLiteral("valid"));
        QTRY_COMPARE(window.Model().rowCount(), 9); // not the no answer, exception, CRC error
        ApplyGuiLanguage(kGerman);
        QCOMPARE(window.Model().rowCount(), 9);
        Fill(ring, 12, 12);
        window.Refresh();
        QCOMPARE(window.Model().rowCount(), 18);
        QCOMPARE(Column(window.Model(), TrafficTableModel::Outcome).last(),
                 QStringLiteral("gültig"));
        search->setText(QStringLiteral("GÜLTIG"));
        QTRY_COMPARE(window.Model().rowCount(), 18);
        ApplyGuiLanguage(kUsEnglish);
        QCOMPARE(window.Model().rowCount(), 18);
        search->setText(QStringLiteral("crc_error"));
        QTRY_COMPARE(window.Model().rowCount(), 2);
    }

    // The filters' boxes take the width their texts need in the language switched to.
    void theFilterBoxesFitTheirTextsAfterASwitch() {
        ApplyGuiLanguage(kUsEnglish);
        TrafficRing ring;
        TrafficTap tap;
        TrafficMonitorWindow window(ring, tap);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ApplyGuiLanguage(kGerman);
        for (const char* name : {"functionFilter", "outcomeFilter"}) {
            auto* box = window.findChild<QComboBox*>(QLatin1String(name));
            QComboBox fresh;
            for (int k = 0; k < box->count(); ++k)
                fresh.addItem(box->itemText(k));
            QTRY_VERIFY2(box->width() >= fresh.sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(QLatin1String(name))
                                        .arg(box->width())
                                        .arg(fresh.sizeHint().width())));
        }
        // The labels name their boxes with a key of their own.
        for (const char* name : {"slaveLabel", "functionLabel", "outcomeLabel", "searchLabel"}) {
            auto* label = window.findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(label->text().contains(QLatin1Char('&')), name);
        }
    }

    void everyEngineOfTheProgramRecordsIntoItsOneRing() {
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(2, {9600, ParityCode::Even, StopBitsCode::One});
        ScriptedDesktop desktop;
        const auto before = ProgramTrafficRing().Held().end;
        DeviceListModel devices;
        QProgressBar progress;
        BusClient bus;
        SimpleScan scan(devices, progress, bus);
        QCOMPARE(RunScan(scan, {3, 9600, ParityCode::Even, StopBitsCode::One, 1, 3}), 1);
        const auto after = ProgramTrafficRing().Held().end;
        QCOMPARE(after - before, std::uint64_t{3});
        for (std::uint64_t n = before; n < after; ++n) {
            const auto entry = ProgramTrafficRing().Get(n);
            QVERIFY(entry);
            QCOMPARE(entry->summary.slave, static_cast<int>(n - before + 1));
            QCOMPARE(entry->summary.outcome,
                     n - before == 1 ? TrafficOutcome::Valid : TrafficOutcome::NoAnswer);
        }
    }
};

} // namespace koravin

QTEST_MAIN(koravin::TrafficMonitorTest)
#include "tst_traffic_monitor.moc"
