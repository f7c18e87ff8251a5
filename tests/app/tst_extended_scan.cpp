// The extended scan: its matrix dialog, and its worker on the in-process simulated bus with the
// virtual clock, which the worker advances from its own thread.
#include "modal_driver.h"
#include "scripted_desktop.h"

#include "app/device_list_model.h"
#include "app/extended_scan_dialog.h"
#include "app/main_window.h"
#include "app/serial_error_text.h"
#include "app/texts.h"

#include "link/modbus_master.h"
#include "tools/sim/simulated_ports.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>

namespace koravin {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using sim::LineSettings;
using Cell = ExtendedScanDialog::Cell;

namespace {

constexpr int k4800 = 0;
constexpr int k9600 = 1;
constexpr int k19200 = 2;
constexpr int k57600 = 3;
constexpr int k115200 = 4;

// The option boxes of a row, in their order on screen.
enum Option { Even, NoParity, Odd, OneStop, TwoStop };
const char* const kOptionNames[] = {"evenBox", "noParityBox", "oddBox", "oneStopBox", "twoStopBox"};

QStringList Column(const DeviceListModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

// The bus as the worker used it: opens with their line settings, closes, and probes.
struct PortEvent {
    enum Kind { Open, Close, Write } kind;
    LineSettings line;
    int address = 0;
};

// Wraps the simulated ports so that a test sees every open, close and write of the worker, and
// can act at a chosen write (on the worker's thread, before the write goes out).
class RecordingPorts final : public PortProvider {
public:
    explicit RecordingPorts(sim::SimulatedPorts& inner)
        : m_inner(inner), m_previous(SetPortProvider(this)) {}
    ~RecordingPorts() override { SetPortProvider(m_previous); }

    std::unique_ptr<SerialPort> CreatePort() override;
    std::vector<PortInfo> ListOpenablePorts() override { return m_inner.ListOpenablePorts(); }

    std::vector<PortEvent> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void Record(const PortEvent& event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        }
        if (event.kind == PortEvent::Write && beforeWrite)
            beforeWrite(event);
    }

    std::function<void(const PortEvent&)> beforeWrite;

private:
    sim::SimulatedPorts& m_inner;
    PortProvider* m_previous;
    std::mutex m_mutex;
    std::vector<PortEvent> m_events;
};

class RecordingPort final : public SerialPort {
public:
    RecordingPort(RecordingPorts& owner, std::unique_ptr<SerialPort> inner)
        : m_owner(owner), m_inner(std::move(inner)) {}
    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override {
        m_line = {baudRate, parity, stopBits};
        m_owner.Record({PortEvent::Open, m_line});
        m_inner->Open(portNumber, baudRate, parity, stopBits);
    }
    void Close() noexcept override {
        if (m_inner->IsOpen())
            m_owner.Record({PortEvent::Close, m_line});
        m_inner->Close();
    }
    bool IsOpen() const noexcept override { return m_inner->IsOpen(); }
    void Write(const ByteFrame& frame) override {
        m_owner.Record({PortEvent::Write, m_line, frame.at(0)});
        m_inner->Write(frame);
    }
    void PurgeInput() override { m_inner->PurgeInput(); }
    std::uint32_t GetInputQueueLength() override { return m_inner->GetInputQueueLength(); }
    std::uint8_t ReadByte() override { return m_inner->ReadByte(); }

private:
    RecordingPorts& m_owner;
    std::unique_ptr<SerialPort> m_inner;
    LineSettings m_line;
};

std::unique_ptr<SerialPort> RecordingPorts::CreatePort() {
    return std::make_unique<RecordingPort>(*this, m_inner.CreatePort());
}

// The dialog over a device list, with the simulated bus on COM3 and scripted message boxes.
class ScanDialogFixture {
public:
    explicit ScanDialogFixture(bool withBus = true) {
        if (withBus)
            bus = &ports.AddBus(3);
        dialog = std::make_unique<ExtendedScanDialog>(devices);
        dialog->show();
        // Focus changes reach the edits only in the active window.
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog.get()))
            qFatal("the dialog did not become active");
    }

    QCheckBox& Baud(int row) { return Child<QCheckBox>(u"baudBox%1"_qs.arg(row)); }
    QLineEdit& From(int row) { return Child<QLineEdit>(u"fromEdit%1"_qs.arg(row)); }
    QLineEdit& To(int row) { return Child<QLineEdit>(u"toEdit%1"_qs.arg(row)); }
    QCheckBox& Box(int row, Option option) {
        return Child<QCheckBox>(QLatin1String(kOptionNames[option]) + QString::number(row));
    }
    QProgressBar& Bar(int row) { return Child<QProgressBar>(u"progressBar%1"_qs.arg(row)); }
    QComboBox& Ports() { return Child<QComboBox>(u"comPortCombo"_qs); }
    QString Estimate() { return Child<QLabel>(u"estimateLabel"_qs).text(); }
    QPushButton& Button(const QString& name) { return Child<QPushButton>(name); }

    void ChoosePort(int comNumber) {
        Ports().setCurrentIndex(Ports().findText(u"COM%1 (sim:COM%1)"_qs.arg(comNumber)));
    }
    // Only these rows ticked, each with the given range and options.
    void TickOnly(const std::vector<int>& rows, int first, int last,
                  const std::vector<Option>& options) {
        Button(u"deselectAllButton"_qs).click();
        for (const int row : rows) {
            Baud(row).click();
            for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop}) {
                if (std::ranges::find(options, option) == options.end())
                    Box(row, option).click();
            }
            SetRange(row, first, last);
        }
    }
    // Types a range and leaves the edits, as the technician does.
    void SetRange(int row, int first, int last) {
        Type(From(row), QString::number(first));
        Type(To(row), QString::number(last));
    }
    void Type(QLineEdit& edit, const QString& text) {
        edit.setFocus();
        edit.clear();
        QTest::keyClicks(&edit, text);
        Button(u"cancelButton"_qs).setFocus(); // the edit loses the focus
    }
    // Start, confirmed (the scripted box answers OK), and the scan to its end.
    void Scan() {
        Button(u"startButton"_qs).click();
        QVERIFY(dialog->IsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsScanning(), 20000);
    }
    // Whether the dialog shows the red frame at a place: its left edge and its top edge.
    bool FramedAt(const QRect& frame) {
        const QImage image = dialog->grab().toImage();
        const auto red = [&](QPoint point) {
            return image.pixelColor(point * image.devicePixelRatio()) == QColor(255, 0, 0);
        };
        return red({frame.left(), frame.center().y()}) && red({frame.left() + 1, frame.top()});
    }

    ScriptedDesktop desktop;
    sim::SimulatedPorts ports;
    sim::Bus* bus = nullptr;
    DeviceListModel devices;
    std::unique_ptr<ExtendedScanDialog> dialog;

private:
    template <typename Widget> Widget& Child(const QString& name) {
        auto* widget = dialog->findChild<Widget*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return *widget;
    }
};

// How often the port was opened, and written to.
long long Count(const std::vector<PortEvent>& events, PortEvent::Kind kind) {
    return std::ranges::count_if(events,
                                 [&](const PortEvent& event) { return event.kind == kind; });
}

// The addresses probed, in order, and how often each was.
std::map<int, int> ProbesPerAddress(const sim::Bus& bus) {
    std::map<int, int> probes;
    for (const ByteFrame& request : bus.RequestLog())
        ++probes[request.at(0)];
    return probes;
}

} // namespace

class ExtendedScanTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetCurrentLanguage(kUsEnglish); }

    void opensWithEveryRowTickedAndNoPortChosen() {
        ScanDialogFixture f;
        for (int row = 0; row < 5; ++row) {
            QVERIFY(f.Baud(row).isChecked() && f.Baud(row).isEnabled());
            QCOMPARE(f.From(row).text(), u"1"_qs);
            QCOMPARE(f.To(row).text(), u"248"_qs);
            for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop})
                QVERIFY(f.Box(row, option).isChecked() && f.Box(row, option).isEnabled());
            // Each bar is ready for its six passes over 248 addresses.
            QCOMPARE(f.Bar(row).maximum(), 6 * 248);
            QCOMPARE(f.Bar(row).value(), 0);
        }
        QCOMPARE(f.Estimate(), u"estimated time: 09:20 min"_qs);
        QCOMPARE(f.Ports().count(), 1);
        QCOMPARE(f.Ports().currentIndex(), -1);

        // Start without a port frames the port list and asks for one.
        QVERIFY(!f.FramedAt(f.dialog->PortFrame()));
        f.Button(u"startButton"_qs).click();
        QCOMPARE(f.desktop.boxes.size(), std::size_t{1});
        QCOMPARE(f.desktop.boxes[0].text, LoadText(10107));
        QCOMPARE(f.desktop.boxes[0].style, 0x30U);
        QVERIFY(f.dialog->IsPortFramed());
        QVERIFY(f.FramedAt(f.dialog->PortFrame()));

        // With a port the frame goes and the confirmation names the estimate; Cancel starts
        // nothing.
        f.ChoosePort(3);
        f.desktop.answers = {MessageResult::Cancel};
        f.Button(u"startButton"_qs).click();
        QVERIFY(!f.dialog->IsPortFramed());
        QVERIFY(!f.FramedAt(f.dialog->PortFrame()));
        QCOMPARE(f.desktop.boxes.size(), std::size_t{2});
        QCOMPARE(f.desktop.boxes[1].text, LoadText(10099).replace(u"%s"_qs, u"09:20"_qs));
        QCOMPARE(f.desktop.boxes[1].style, 0x41U);
        QVERIFY(!f.dialog->IsScanning());
        QVERIFY(f.bus->RequestLog().empty());
    }

    void withoutPortsItSaysSoAndOpensWithNothingTicked() {
        ScanDialogFixture f(false);
        QCOMPARE(f.Ports().count(), 0);
        for (int row = 0; row < 5; ++row) {
            QVERIFY(!f.Baud(row).isChecked());
            QVERIFY(!f.From(row).isEnabled() && f.From(row).text().isEmpty());
            QVERIFY(!f.Box(row, Even).isChecked() && !f.Box(row, Even).isEnabled());
        }
        f.dialog->hide();
        WhenModalShows([&](QWidget* modal) {
            // The box came first; the dialog then stays open.
            QCOMPARE(modal, f.dialog.get());
            f.dialog->reject();
        });
        f.dialog->exec();
        QCOMPARE(f.desktop.boxes.size(), std::size_t{1});
        QCOMPARE(f.desktop.boxes[0].text, LoadText(10017));
    }

    void untickingARowClearsItAndTickingRestoresIt() {
        ScanDialogFixture f;
        // A framed parity cell in the row first.
        for (const Option option : {Even, NoParity, Odd})
            f.Box(k19200, option).click();
        QVERIFY(f.dialog->IsFlagged(k19200, Cell::Parity));

        f.Baud(k19200).click();
        QVERIFY(f.From(k19200).text().isEmpty() && !f.From(k19200).isEnabled());
        QVERIFY(f.To(k19200).text().isEmpty() && !f.To(k19200).isEnabled());
        for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop})
            QVERIFY(!f.Box(k19200, option).isChecked() && !f.Box(k19200, option).isEnabled());
        QVERIFY(!f.dialog->IsFlagged(k19200, Cell::Parity));
        QVERIFY(!f.FramedAt(f.dialog->CellFrame(k19200, Cell::Parity)));
        // The other rows count on: 4 rows of 6 passes.
        QCOMPARE(f.Estimate(), u"estimated time: 07:26 min"_qs);

        f.Baud(k19200).click();
        QCOMPARE(f.From(k19200).text(), u"1"_qs);
        QCOMPARE(f.To(k19200).text(), u"248"_qs);
        for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop})
            QVERIFY(f.Box(k19200, option).isChecked() && f.Box(k19200, option).isEnabled());
        QCOMPARE(f.Estimate(), u"estimated time: 09:20 min"_qs);
    }

    void optionCellsAreFramedWhenEmpty_data() {
        QTest::addColumn<QList<int>>("clicks"); // option boxes of the 9600 row, all ticked first
        QTest::addColumn<bool>("parityFramed");
        QTest::addColumn<bool>("stopFramed");
        QTest::newRow("two parities off") << QList<int>{Even, Odd} << false << false;
        QTest::newRow("every parity off") << QList<int>{Even, NoParity, Odd} << true << false;
        QTest::newRow("one parity back")
            << QList<int>{Even, NoParity, Odd, NoParity} << false << false;
        QTest::newRow("a second parity back")
            << QList<int>{Even, NoParity, Odd, NoParity, Odd} << false << false;
        QTest::newRow("both stops off") << QList<int>{OneStop, TwoStop} << false << true;
        QTest::newRow("both stops off, two back")
            << QList<int>{OneStop, TwoStop, TwoStop} << false << false;
        QTest::newRow("both cells empty")
            << QList<int>{OneStop, Even, TwoStop, NoParity, Odd} << true << true;
    }
    void optionCellsAreFramedWhenEmpty() {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, parityFramed);
        QFETCH(bool, stopFramed);
        ScanDialogFixture f;
        for (const int option : clicks)
            f.Box(k9600, static_cast<Option>(option)).click();
        QCOMPARE(f.dialog->IsFlagged(k9600, Cell::Parity), parityFramed);
        QCOMPARE(f.dialog->IsFlagged(k9600, Cell::StopBits), stopFramed);
        // The frames come from the flags: a repaint keeps them, and no other row has any.
        f.dialog->repaint();
        QCOMPARE(f.FramedAt(f.dialog->CellFrame(k9600, Cell::Parity)), parityFramed);
        QCOMPARE(f.FramedAt(f.dialog->CellFrame(k9600, Cell::StopBits)), stopFramed);
        QVERIFY(!f.FramedAt(f.dialog->CellFrame(k4800, Cell::Parity)));

        f.ChoosePort(3);
        f.desktop.answers = {MessageResult::Cancel};
        f.Button(u"startButton"_qs).click();
        QCOMPARE(f.desktop.boxes.size(), std::size_t{1});
        QCOMPARE(f.desktop.boxes[0].text, LoadText(parityFramed || stopFramed ? 10105 : 10099)
                                              .replace(u"%s"_qs, f.Estimate().mid(16, 5)));

        // Select all takes every frame away.
        f.Button(u"selectAllButton"_qs).click();
        QVERIFY(!f.dialog->IsFlagged(k9600, Cell::Parity));
        QVERIFY(!f.FramedAt(f.dialog->CellFrame(k9600, Cell::Parity)));
        QVERIFY(!f.FramedAt(f.dialog->CellFrame(k9600, Cell::StopBits)));
    }

    void addressRangesAreCheckedWhenAnEditLosesTheFocus_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("estimate"); // with only this row ticked, one pass
        QTest::newRow("reversed") << u"10"_qs << u"5"_qs << true << u"00:00"_qs;
        QTest::newRow("address 0") << u"0"_qs << u"5"_qs << true << u"00:00"_qs;
        QTest::newRow("249") << u"1"_qs << u"249"_qs << true << u"00:00"_qs;
        QTest::newRow("empty") << QString() << u"5"_qs << true << u"00:00"_qs;
        QTest::newRow("over-long") << u"1"_qs << u"99999999999999999999"_qs << true << u"00:00"_qs;
        QTest::newRow("letters and blanks are not taken")
            << u"1 a0"_qs << u"2x48"_qs << false << u"00:29"_qs;
        QTest::newRow("one address") << u"7"_qs << u"7"_qs << false << u"00:00"_qs;
        QTest::newRow("whole range") << u"1"_qs << u"248"_qs << false << u"00:31"_qs;
    }
    void addressRangesAreCheckedWhenAnEditLosesTheFocus() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, framed);
        QFETCH(QString, estimate);
        ScanDialogFixture f;
        f.TickOnly({k4800}, 1, 248, {Even, OneStop});
        f.Type(f.From(k4800), from);
        const bool flaggedBefore = f.dialog->IsFlagged(k4800, Cell::AddressRange);
        f.To(k4800).setFocus();
        f.To(k4800).clear();
        QTest::keyClicks(&f.To(k4800), to);
        // Typing checks nothing; leaving the edit does.
        QCOMPARE(f.dialog->IsFlagged(k4800, Cell::AddressRange), flaggedBefore);
        f.Button(u"cancelButton"_qs).setFocus();
        QCOMPARE(f.dialog->IsFlagged(k4800, Cell::AddressRange), framed);
        QCOMPARE(f.FramedAt(f.dialog->CellFrame(k4800, Cell::AddressRange)), framed);
        QCOMPARE(f.Estimate(), u"estimated time: %1 min"_qs.arg(estimate));

        f.ChoosePort(3);
        f.desktop.answers = {MessageResult::Cancel};
        f.Button(u"startButton"_qs).click();
        QCOMPARE(f.desktop.boxes.back().text,
                 LoadText(framed ? 10105 : 10099).replace(u"%s"_qs, estimate));
        QCOMPARE(f.desktop.boxes.back().style, framed ? 0x40U : 0x41U);
    }

    // Enter (Start is the default button) or Alt+S while the focus is still in a range edit:
    // Start checks the ranges itself, refuses a range never checked and frames it; a valid one
    // starts with the estimate of what was typed.
    void startFromARangeEditChecksTheRangeFirst_data() {
        QTest::addColumn<bool>("inFirstEdit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("estimate"); // in the question; empty: refused
        const int enter = Qt::Key_Return, altS = Qt::Key_S;
        const int none = Qt::NoModifier, alt = Qt::AltModifier;
        QTest::newRow("to 300, Enter") << false << u"300"_qs << enter << none << QString();
        QTest::newRow("to 2480, Alt+S") << false << u"2480"_qs << altS << alt << QString();
        QTest::newRow("to 0, Enter") << false << u"0"_qs << enter << none << QString();
        QTest::newRow("from 11, Enter") << true << u"11"_qs << enter << none << QString();
        // One pass at 4800 baud: 248 x 125 ms, and 10 x 125 ms.
        QTest::newRow("to 248, Enter") << false << u"248"_qs << enter << none << u"00:31"_qs;
        QTest::newRow("from 1, Alt+S") << true << u"1"_qs << altS << alt << u"00:01"_qs;
    }
    void startFromARangeEditChecksTheRangeFirst() {
        QFETCH(bool, inFirstEdit);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, estimate);
        const bool refused = estimate.isEmpty();
        ScanDialogFixture f;
        f.ChoosePort(3);
        f.TickOnly({k4800}, 1, 10, {Even, OneStop});
        QLineEdit& edit = inFirstEdit ? f.From(k4800) : f.To(k4800);
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, typed);
        QCOMPARE(QApplication::focusWidget(), &edit);
        QVERIFY(!f.dialog->IsFlagged(k4800, Cell::AddressRange));
        f.desktop.answers = {MessageResult::Cancel};
        QTest::keyClick(&edit, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));

        // A mnemonic presses its button a moment later, as a click shown.
        QTRY_COMPARE(f.desktop.boxes.size(), std::size_t{1});
        if (refused) {
            QCOMPARE(f.desktop.boxes[0].text, LoadText(10105));
            QCOMPARE(f.desktop.boxes[0].style, 0x40U);
        } else {
            QCOMPARE(f.desktop.boxes[0].text, LoadText(10099).replace(u"%s"_qs, estimate));
        }
        QCOMPARE(f.dialog->IsFlagged(k4800, Cell::AddressRange), refused);
        f.dialog->repaint();
        QCOMPARE(f.FramedAt(f.dialog->CellFrame(k4800, Cell::AddressRange)), refused);
        QVERIFY(!f.dialog->IsScanning());
        QVERIFY(f.bus->RequestLog().empty());
    }

    // A box changed without a click (assistive technology's toggle action, a program's
    // setChecked) runs the same row logic as a click, so that the row is set up, its cells are
    // checked and the scan finds what the row covers.
    void aBoxChangedWithoutAClickRunsTheRowLogic_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("toggle action") << u"toggle action"_qs;
        QTest::newRow("setChecked") << u"setChecked"_qs;
    }
    void aBoxChangedWithoutAClickRunsTheRowLogic() {
        QFETCH(QString, how);
        ScanDialogFixture f;
        f.bus->AddDevice(5, {9600, ParityCode::Even, StopBitsCode::One});
        const auto toggle = [&](QCheckBox& box) {
            if (how == u"setChecked"_qs) {
                box.setChecked(!box.isChecked());
                return;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
            QVERIFY(accessible && accessible->actionInterface());
            QVERIFY(accessible->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        };
        f.ChoosePort(3);
        f.Button(u"deselectAllButton"_qs).click();

        toggle(f.Baud(k9600));
        QVERIFY(f.Baud(k9600).isChecked());
        QCOMPARE(f.From(k9600).text(), u"1"_qs);
        QCOMPARE(f.To(k9600).text(), u"248"_qs);
        QVERIFY(f.From(k9600).isEnabled());
        for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop})
            QVERIFY(f.Box(k9600, option).isChecked() && f.Box(k9600, option).isEnabled());
        QCOMPARE(f.Estimate(), u"estimated time: 01:54 min"_qs);

        // Every parity off frames the cell; one back takes the frame away.
        for (const Option option : {Even, NoParity, Odd})
            toggle(f.Box(k9600, option));
        QVERIFY(f.dialog->IsFlagged(k9600, Cell::Parity));
        toggle(f.Box(k9600, Even));
        QVERIFY(!f.dialog->IsFlagged(k9600, Cell::Parity));
        toggle(f.Box(k9600, TwoStop));
        QCOMPARE(f.Estimate(), u"estimated time: 00:19 min"_qs); // one pass over 248

        f.SetRange(k9600, 1, 10);
        f.Scan();
        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress), QStringList({u"5"_qs}));
        QCOMPARE(ProbesPerAddress(*f.bus).size(), std::size_t{10});

        // Unticking the row empties and disables it again.
        toggle(f.Baud(k9600));
        QVERIFY(f.From(k9600).text().isEmpty() && !f.From(k9600).isEnabled());
        for (const Option option : {Even, NoParity, Odd, OneStop, TwoStop})
            QVERIFY(!f.Box(k9600, option).isChecked() && !f.Box(k9600, option).isEnabled());
        QCOMPARE(f.Estimate(), u"estimated time: 00:00 min"_qs);
    }

    void theEstimateCountsPassesByTickedBoxes_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<int>("barMaximum");
        QTest::newRow("9600, 10 addresses, one pass")
            << k9600 << 1 << 10 << QList<int>{Even, OneStop} << u"00:00"_qs << 10;
        QTest::newRow("9600, everything")
            << k9600 << 1 << 248 << QList<int>{Even, NoParity, Odd, OneStop, TwoStop} << u"01:54"_qs
            << 6 * 248;
        QTest::newRow("4800, three parities and one stop: 4 passes")
            << k4800 << 1 << 248 << QList<int>{Even, NoParity, Odd, OneStop} << u"02:04"_qs
            << 4 * 248;
        QTest::newRow("115200, two parities and two stops")
            << k115200 << 1 << 248 << QList<int>{Even, Odd, OneStop, TwoStop} << u"00:48"_qs
            << 4 * 248;
        QTest::newRow("57600, one parity and two stops")
            << k57600 << 100 << 199 << QList<int>{NoParity, OneStop, TwoStop} << u"00:09"_qs
            << 2 * 100;
        // Framed, and counted by its two ticked boxes all the same.
        QTest::newRow("19200, no stop setting")
            << k19200 << 1 << 248 << QList<int>{Even, NoParity} << u"00:19"_qs << 248;
        QTest::newRow("19200, nothing but the baud rate")
            << k19200 << 1 << 248 << QList<int>{} << u"00:00"_qs << 0;
    }
    void theEstimateCountsPassesByTickedBoxes() {
        QFETCH(int, row);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, options);
        QFETCH(QString, estimate);
        QFETCH(int, barMaximum);
        ScanDialogFixture f;
        std::vector<Option> ticked;
        for (const int option : options)
            ticked.push_back(static_cast<Option>(option));
        f.TickOnly({row}, first, last, ticked);
        QCOMPARE(f.Estimate(), u"estimated time: %1 min"_qs.arg(estimate));
        QCOMPARE(f.Bar(row).value(), 0);
        QVERIFY(f.Bar(row).isEnabled());
        // An empty bar shows as such, never as busy.
        QCOMPARE(f.Bar(row).maximum(), std::max(barMaximum, 1));
    }

    void aDeviceFoundWithOneStopIsNotPolledInTheTwoStopPass() {
        ScanDialogFixture f;
        f.bus->AddDevice(5, {9600, ParityCode::Even, StopBitsCode::One});
        f.bus->AddDevice(8, {9600, ParityCode::Odd, StopBitsCode::One}); // not ticked
        f.devices.InsertAtTop({{1, 4, 4800, ParityCode::Odd, StopBitsCode::Two}, 1});
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, OneStop, TwoStop});
        f.Scan();

        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress), QStringList({u"5"_qs, u"1"_qs}));
        QCOMPARE(Column(f.devices, DeviceListModel::Status), QStringList({u"1"_qs, u"0"_qs}));
        const DeviceEntry found = f.devices.Row(0).device;
        QCOMPARE(found.portNumber, 3);
        QCOMPARE(found.baudRate, 9600);
        QCOMPARE(found.parity, ParityCode::Even);
        QCOMPARE(found.stopBits, StopBitsCode::One);

        // Every address once per pass, but 5 not in the (even, 2) pass; each probe a read of
        // registers 0 to 3, paced by 50 ms on the worker's thread.
        std::map<int, int> expected;
        for (int address = 1; address <= 10; ++address)
            expected[address] = address == 5 ? 1 : 2;
        QCOMPARE(ProbesPerAddress(*f.bus), expected);
        ByteFrame probe;
        ModbusMaster::BuildRequest(probe, 10, 3, 0, 4, 0);
        QCOMPARE(f.bus->RequestLog().back(), probe);
        QCOMPARE(f.ports.Elapsed(), 19 * 50ms);

        QCOMPARE(f.desktop.boxes.size(), std::size_t{2});
        QCOMPARE(f.desktop.boxes[0].text, LoadText(10099).replace(u"%s"_qs, u"00:01"_qs));
        QCOMPARE(f.desktop.boxes[1].text, u"1 device/s found"_qs);
        QCOMPARE(f.desktop.boxes[1].style, 0x40U);

        // After the scan every bar is back at 1..1, disabled, and the controls are enabled.
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(f.Bar(row).minimum(), 1);
            QCOMPARE(f.Bar(row).maximum(), 1);
            QCOMPARE(f.Bar(row).value(), 1);
            QVERIFY(!f.Bar(row).isEnabled());
            QVERIFY(f.Baud(row).isEnabled());
            QCOMPARE(f.From(row).isEnabled(), row == k9600);
        }
        QVERIFY(f.Button(u"startButton"_qs).isEnabled());
        QVERIFY(f.Ports().isEnabled());
    }

    void onlyRowsWithOneStopKeepAnAddressFromTheTwoStopPass() {
        ScanDialogFixture f;
        const LineSettings even2{9600, ParityCode::Even, StopBitsCode::Two};
        f.bus->AddDevice(5, even2);
        f.bus->AddDevice(6, even2);
        f.bus->AddDevice(7, even2);
        // From earlier scans: 5 with stop bits "2", 6 with "1", 7 with "1" at another parity.
        f.devices.InsertAtTop({{5, 3, 9600, ParityCode::Even, StopBitsCode::Two}, 1});
        f.devices.InsertAtTop({{6, 3, 9600, ParityCode::Even, StopBitsCode::One}, 1});
        f.devices.InsertAtTop({{7, 3, 9600, ParityCode::None, StopBitsCode::One}, 1});
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, TwoStop});
        f.Scan();

        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress),
                 QStringList({u"7"_qs, u"5"_qs, u"7"_qs, u"6"_qs, u"5"_qs}));
        QCOMPARE(Column(f.devices, DeviceListModel::StopBits),
                 QStringList({u"2"_qs, u"2"_qs, u"1"_qs, u"1"_qs, u"2"_qs}));
        QCOMPARE(Column(f.devices, DeviceListModel::Status),
                 QStringList({u"1"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"0"_qs}));
        QCOMPARE(ProbesPerAddress(*f.bus).count(6), std::size_t{0});
        QCOMPARE(f.desktop.boxes.back().text, u"2 device/s found"_qs);
    }

    void aStopRequestEndsTheRangeAndSkipsTheLaterRows() {
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.bus->AddDevice(3, {19200, ParityCode::None, StopBitsCode::One});
        f.bus->AddDevice(7, {19200, ParityCode::Even, StopBitsCode::One});
        f.bus->AddDevice(2, {57600, ParityCode::Even, StopBitsCode::One});
        f.ChoosePort(3);

        // The close box at address 5 of the (no, 1) pass at 19200, pressed on the GUI thread
        // while the worker holds at that write: only "Abbrechen" is enabled, and closing asks
        // the worker to stop.
        QList<bool> enabledAtStop;
        QList<int> barsAtStop;
        recording.beforeWrite = [&](const PortEvent& event) {
            if (event.line != LineSettings{19200, ParityCode::None, StopBitsCode::One} ||
                event.address != 5)
                return;
            QMetaObject::invokeMethod(
                f.dialog.get(),
                [&] {
                    for (const QString& name :
                         {u"startButton"_qs, u"selectAllButton"_qs, u"comPortCombo"_qs,
                          u"baudBox2"_qs, u"fromEdit2"_qs, u"oddBox4"_qs, u"cancelButton"_qs})
                        enabledAtStop << f.dialog->findChild<QWidget*>(name)->isEnabled();
                    for (const int row : {k4800, k9600, k19200})
                        barsAtStop << f.Bar(row).value();
                    enabledAtStop << f.dialog->close() << f.dialog->isVisible();
                },
                Qt::BlockingQueuedConnection);
        };
        f.Scan();
        QCOMPARE(enabledAtStop,
                 QList<bool>({false, false, false, false, false, false, true, false, true}));
        // A bar steps for every address, also for 7, which the (even, 2) pass skipped: the rows
        // before are full, and 19200 stands at two passes and four addresses.
        QCOMPARE(barsAtStop, QList<int>({6 * 248, 6 * 248, 2 * 248 + 4}));
        QCOMPARE(ProbesPerAddress(*f.bus)[7], 6 * 2 + 1); // at 19200 only in (even, 1)

        // The address at hand was finished; then no request went out, and the port was opened
        // and closed once more for each remaining combination of the row; later rows were
        // skipped.
        const std::vector<PortEvent> events = recording.Events();
        const auto stop = std::ranges::find_if(events, [](const PortEvent& event) {
            return event.kind == PortEvent::Write && event.address == 5 &&
                   event.line == LineSettings{19200, ParityCode::None, StopBitsCode::One};
        });
        QVERIFY(stop != events.end());
        QList<QString> after;
        for (auto it = stop + 1; it != events.end(); ++it) {
            after << u"%1 %2 %3 %4"_qs
                         .arg(it->kind == PortEvent::Write  ? u"write"_qs
                              : it->kind == PortEvent::Open ? u"open"_qs
                                                            : u"close"_qs)
                         .arg(it->line.baudRate)
                         .arg(it->line.parity)
                         .arg(it->line.stopBits);
        }
        QCOMPARE(after,
                 QList<QString>({u"close 19200 2 0"_qs, u"open 19200 2 2"_qs, u"close 19200 2 2"_qs,
                                 u"open 19200 3 0"_qs, u"close 19200 3 0"_qs, u"open 19200 3 2"_qs,
                                 u"close 19200 3 2"_qs}));
        // The rows before were scanned whole: 4800 and 9600 with six passes each.
        const auto writesAt = [&](std::uint32_t baudRate) {
            return std::ranges::count_if(events, [&](const PortEvent& event) {
                return event.kind == PortEvent::Write && event.line.baudRate == baudRate;
            });
        };
        QCOMPARE(writesAt(4800), 6 * 248);
        QCOMPARE(writesAt(9600), 6 * 248);
        QCOMPARE(writesAt(57600), 0);

        // The end follows with what was found; the dialog stays open until a second Abbrechen.
        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress), QStringList({u"3"_qs, u"7"_qs}));
        QCOMPARE(f.desktop.boxes.back().text, u"2 device/s found"_qs);
        QVERIFY(f.dialog->isVisible());
        QVERIFY(f.Button(u"startButton"_qs).isEnabled());
        f.Button(u"cancelButton"_qs).click();
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    }

    void aPortTakenAfterTheListingEndsTheScan() {
        ScanDialogFixture f;
        f.bus->AddDevice(5, {9600, ParityCode::Even, StopBitsCode::One});
        f.devices.InsertAtTop({{5, 3, 9600, ParityCode::Even, StopBitsCode::One}, 1});
        f.ChoosePort(3);
        // Another program opens COM3 between the listing and the scan.
        auto other = f.ports.CreatePort();
        other->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
        f.Scan();

        QVERIFY(f.bus->RequestLog().empty());
        QCOMPARE(f.desktop.boxes.size(), std::size_t{3});
        QCOMPARE(f.desktop.boxes[1].text, SerialErrorText(SerialError(EBUSY)));
        QCOMPARE(f.desktop.boxes[1].style, 0x30U);
        QCOMPARE(f.desktop.boxes[2].text, LoadText(10100));
        QCOMPARE(f.desktop.boxes[2].style, 0x30U);
        // The scan had been confirmed: the older row was set back to "0".
        QCOMPARE(Column(f.devices, DeviceListModel::Status), QStringList({u"0"_qs}));
        QVERIFY(!f.Bar(k4800).isEnabled());
    }

    void aFailingAdapterSkipsTheRangeAndTheScanGoesOn() {
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, Odd, OneStop});
        f.ports.FailOperations(3, EIO);
        f.Scan();

        // Each combination opens the port again, fails at its first write and says so.
        QCOMPARE(f.desktop.boxes.size(), std::size_t{4});
        QCOMPARE(f.desktop.boxes[1].text, SerialErrorText(SerialError(EIO)));
        QCOMPARE(f.desktop.boxes[2].text, SerialErrorText(SerialError(EIO)));
        QCOMPARE(f.desktop.boxes[3].text, LoadText(10100));
        const auto opens = std::ranges::count_if(recording.Events(), [](const PortEvent& event) {
            return event.kind == PortEvent::Open;
        });
        QCOMPARE(opens, 2);
        // Nothing held the port afterwards.
        QCOMPARE(f.ports.ListOpenablePorts().size(), std::size_t{1});
    }

    // The adapter is pulled while the (even, 1) pass at 9600 runs, just before the probe of
    // address 6: one box about it, then the end message; the device found before stays listed,
    // the later passes are not tried, the port is let go, and a scan once it is back works.
    void anAdapterPulledDuringTheScanIsToldOnceAndTheRowsStay() {
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.bus->AddDevice(4, {9600, ParityCode::Even, StopBitsCode::One});
        f.bus->AddDevice(8, {9600, ParityCode::Odd, StopBitsCode::One});
        f.ChoosePort(3);
        f.TickOnly({k9600, k19200}, 1, 10, {Even, Odd, OneStop});
        recording.beforeWrite = [&](const PortEvent& event) {
            if (event.address == 6) {
                f.ports.FailOperations(3, EIO);
                f.ports.FailOpen(3, ENOENT);
            }
        };
        f.Scan();

        QCOMPARE(f.desktop.boxes.size(), std::size_t{3});
        QCOMPARE(f.desktop.boxes[1].text, SerialErrorText(SerialError(EIO)));
        QCOMPARE(f.desktop.boxes[2].text, u"1 device/s found"_qs);
        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress), QStringList({u"4"_qs}));
        const auto opens = std::ranges::count_if(recording.Events(), [](const PortEvent& event) {
            return event.kind == PortEvent::Open;
        });
        QCOMPARE(opens, 2); // the failed pass and the one whose open found the port gone
        QCOMPARE(f.ports.ListOpenablePorts().size(), std::size_t{1});

        recording.beforeWrite = nullptr;
        f.ports.FailOperations(3, 0);
        f.ports.FailOpen(3, 0);
        f.desktop.boxes.clear();
        f.Scan();
        QCOMPARE(f.desktop.boxes.size(), std::size_t{2});
        QCOMPARE(f.desktop.boxes[1].text, u"2 device/s found"_qs);
        QCOMPARE(Column(f.devices, DeviceListModel::SlaveAddress),
                 QStringList({u"8"_qs, u"4"_qs, u"4"_qs}));
    }

    // Writes fail on every pass: each failure holds the scan until its box is answered, the
    // dialog goes on responding meanwhile, and "Abbrechen" closes the box that is open, answers
    // it and ends the series.
    void abbrechenClosesAPortFailureBoxAndEndsTheSeries() {
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.desktop.holdBoxesShownWithoutWaiting = true;
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, NoParity, Odd, OneStop, TwoStop});
        f.ports.FailOperations(3, EIO);
        f.Button(u"startButton"_qs).click();
        QVERIFY(f.dialog->IsScanning());

        QTRY_COMPARE(f.desktop.OpenHeldBoxes(), 1);
        QCOMPARE(f.desktop.boxes.back().text, SerialErrorText(SerialError(EIO)));
        QCOMPARE(f.desktop.boxes.back().style, 0x30U);
        // The scan waits for the answer: nothing more goes to the port.
        const std::size_t eventsAtFirstBox = recording.Events().size();
        QTest::qWait(50);
        QCOMPARE(recording.Events().size(), eventsAtFirstBox);
        // OK on the box: the next pass fails and says so.
        f.desktop.heldBoxes[0]->Answer(MessageResult::Ok);
        QTRY_COMPARE(f.desktop.heldBoxes.size(), std::size_t{2});
        QCOMPARE(Count(recording.Events(), PortEvent::Open), 2);

        // "Abbrechen" while the second box is open.
        f.Button(u"cancelButton"_qs).click();
        QVERIFY(f.desktop.heldBoxes[1]->closedByTool);
        QCOMPARE(f.desktop.OpenHeldBoxes(), 0);
        QTRY_VERIFY(!f.dialog->IsScanning());
        QCOMPARE(f.desktop.heldBoxes.size(), std::size_t{2});
        QCOMPARE(f.desktop.boxes.size(), std::size_t{4}); // question, two failures, the end
        QCOMPARE(f.desktop.boxes.back().text, LoadText(10100));
        // The row's remaining four combinations were opened and closed without a probe.
        const std::vector<PortEvent> events = recording.Events();
        QCOMPARE(Count(events, PortEvent::Open), 6);
        QCOMPARE(Count(events, PortEvent::Write), 2);
        QVERIFY(f.dialog->isVisible());
    }

    // A write that fails just after "Abbrechen" was pressed shows no box.
    void aPortFailureAfterAStopShowsNoBox() {
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.desktop.holdBoxesShownWithoutWaiting = true;
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, OneStop, TwoStop});
        recording.beforeWrite = [&](const PortEvent& event) {
            if (event.address != 4)
                return;
            QMetaObject::invokeMethod(
                f.dialog.get(), [&] { f.Button(u"cancelButton"_qs).click(); },
                Qt::BlockingQueuedConnection);
            f.ports.FailOperations(3, EIO);
        };
        f.Scan();
        QVERIFY(f.desktop.heldBoxes.empty());
        QCOMPARE(f.desktop.boxes.size(), std::size_t{2});
        QCOMPARE(f.desktop.boxes.back().text, LoadText(10100));
        QCOMPARE(Count(recording.Events(), PortEvent::Open), 2);
    }

    // After a range failed, the next combination's failure to open is left untold only when
    // both say that the port went away (an adapter pulled); any other text is shown.
    void aFailedReopenIsHiddenOnlyWhenThePortVanished_data() {
        QTest::addColumn<int>("rangeError");
        QTest::addColumn<int>("openError");
        QTest::addColumn<bool>("openShown");
        QTest::newRow("pulled: I/O error, then no such file") << EIO << ENOENT << false;
        QTest::newRow("pulled: no such device twice") << ENODEV << ENODEV << false;
        QTest::newRow("taken by another program meanwhile") << EIO << EBUSY << true;
        QTest::newRow("permission gone meanwhile") << ENXIO << EACCES << true;
        QTest::newRow("another failure, then the port gone") << EINVAL << ENOENT << true;
    }
    void aFailedReopenIsHiddenOnlyWhenThePortVanished() {
        QFETCH(int, rangeError);
        QFETCH(int, openError);
        QFETCH(bool, openShown);
        ScanDialogFixture f;
        RecordingPorts recording(f.ports);
        f.ChoosePort(3);
        f.TickOnly({k9600}, 1, 10, {Even, Odd, OneStop});
        recording.beforeWrite = [&](const PortEvent& event) {
            if (event.address == 6) {
                f.ports.FailOperations(3, rangeError);
                f.ports.FailOpen(3, openError);
            }
        };
        f.Scan();

        QStringList texts;
        for (const ScriptedDesktop::Box& box : f.desktop.boxes)
            texts << box.text;
        QStringList expected{LoadText(10099).replace(u"%s"_qs, u"00:01"_qs),
                             SerialErrorText(SerialError(rangeError))};
        if (openShown)
            expected << SerialErrorText(SerialError(openError));
        expected << LoadText(10100);
        QCOMPARE(texts, expected);
        QCOMPARE(Count(recording.Events(), PortEvent::Open), 2);
    }

    void theMainWindowsButtonOpensTheScanModally() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(4, {115200, ParityCode::Odd, StopBitsCode::Two});
        MainWindow window(DeviceWindowOpener{}, QLocale(QLocale::German, QLocale::Germany));
        window.show();
        bool modal = false;
        WhenModalShows([&](QWidget* widget) {
            auto* dialog = qobject_cast<ExtendedScanDialog*>(widget);
            QVERIFY(dialog);
            modal = dialog->windowModality() == Qt::ApplicationModal;
            QCOMPARE(dialog->windowTitle(), u"Erweitertern Gerätesuchlauf starten"_qs);
            auto* combo = dialog->findChild<QComboBox*>(u"comPortCombo"_qs);
            combo->setCurrentIndex(0);
            dialog->findChild<QPushButton*>(u"startButton"_qs)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsScanning(), 20000);
            dialog->findChild<QPushButton*>(u"cancelButton"_qs)->click();
        });
        window.findChild<QPushButton*>(u"extendedScanButton"_qs)->click();
        QVERIFY(modal);
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress), QStringList({u"4"_qs}));
        QCOMPARE(Column(window.Devices(), DeviceListModel::Parity), QStringList({u"odd"_qs}));
        QCOMPARE(desktop.boxes.back().text, u"1 Gerät/e gefunden."_qs);
    }
};

} // namespace koravin

QTEST_MAIN(koravin::ExtendedScanTest)
#include "tst_extended_scan.moc"
