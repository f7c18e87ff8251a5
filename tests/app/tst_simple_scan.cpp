/*
 * Tests SimpleScan, which probes a range of slave addresses on one port at given line settings,
 * lists the devices that answer in a DeviceListModel and drives a progress bar. Each test sets up
 * a simulated bus (sim::SimulatedPorts) or a PortProvider of its own, then runs a ScanFixture's
 * SimpleScan through RunScan, which returns the number of devices found. ScriptedDesktop records
 * every message box, so failures are checked by box text and count. Row status shows which rows
 * the latest scan found ("1") and which are older ("0"). The failure cases are a port that will
 * not open, a failing adapter, an adapter pulled mid-scan and exception replies; the last test
 * starts the scan from MainWindow's button and settings dialog.
 */
#include "config_home.h"
#include "modal_driver.h"
#include "run_scan.h"
#include "scripted_desktop.h"

#include "app/bus_client.h"
#include "app/device_list_model.h"
#include "app/main_window.h"
#include "app/serial_error_text.h"
#include "app/simple_scan.h"
#include "app/texts.h"

#include "link/modbus_master.h"
#include "tools/sim/simulated_ports.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cerrno>

namespace koravin {

using namespace std::chrono_literals;
using sim::LineSettings;

namespace {

// The settings most devices and scans use; the devices added at 19200 baud, odd parity or two stop
// bits differ from it in one field each and must not be found by a scan at it.
constexpr LineSettings k9600Even1{9600, ParityCode::Even, StopBitsCode::One};

// Fields go in ScanParameters' order: port, baud, parity, stop bits, first and last address. The
// default range 1 to 248 is what gives the 248 probes counted in the first test.
ScanParameters Scan(int port, LineSettings line, int first = 1, int last = 248) {
    return {port, static_cast<int>(line.baudRate), line.parity, line.stopBits, first, last};
}

// Top row first, so a comparison also checks the order in which the model lists its rows.
QStringList Column(const DeviceListModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

// A port on which one address answers every request with a Modbus exception (function 0x83).
class ExceptionReplyPort final : public SerialPort {
public:
    // Only the slave at this address gets a reply; frames to any other address are left
    // unanswered.
    explicit ExceptionReplyPort(int address) : m_address(address) {}
    void Open(int, std::uint32_t, int, int) override { m_open = true; }
    void Close() noexcept override { m_open = false; }
    bool IsOpen() const noexcept override { return m_open; }
    // The reply replaces any input still pending. For example, a read with function 3 sent to
    // address 20 gets back 20, 0x83, 0x02 and two CRC bytes.
    void Write(const ByteFrame& frame) override {
        if (frame[0] != m_address)
            return;
        m_input = {frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), 0x02};
        ModbusMaster::AppendCrc(m_input);
    }
    // Dropping the pending reply here means nothing queued before a purge reaches a later read.
    void PurgeInput() override { m_input.clear(); }
    // Counts the reply bytes that have not been read yet, falling to zero after the last ReadByte.
    std::uint32_t GetInputQueueLength() override {
        return static_cast<std::uint32_t>(m_input.size());
    }
    // Bytes come out in the order Write queued them, and each one is removed once it is read.
    std::uint8_t ReadByte() override {
        const std::uint8_t byte = m_input.front();
        m_input.erase(m_input.begin());
        return byte;
    }

private:
    int m_address;
    bool m_open = false;
    ByteFrame m_input;
};

// For as long as it lives, every port the scan creates is an ExceptionReplyPort. The destructor
// unregisters it, so it must outlive the scan that uses it.
class ExceptionReplyPorts final : public PortProvider {
public:
    explicit ExceptionReplyPorts(int address) : m_address(address) { SetPortProvider(this); }
    ~ExceptionReplyPorts() override { SetPortProvider(nullptr); }
    std::unique_ptr<SerialPort> CreatePort() override {
        return std::make_unique<ExceptionReplyPort>(m_address);
    }
    // The only port listed is number 3, the one anExceptionReplyIsNotADevice scans.
    std::vector<PortInfo> ListOpenablePorts() override { return {{3, "exception"}}; }

private:
    int m_address;
};

// The main window's pieces the scan works on.
struct ScanFixture {
    // Members are initialised in declaration order, so devices, progress and bus already exist
    // when scan takes its references to them.
    DeviceListModel devices;
    QTableView list;
    QProgressBar progress;
    BusClient bus;
    SimpleScan scan{devices, progress, bus};

    // The progress bar starts out idle: range 1 to 248, value 1, disabled. The tests expect it
    // back in this state after every scan, whether it succeeded or failed.
    ScanFixture() {
        list.setModel(&devices);
        progress.setRange(1, 248);
        progress.setValue(1);
        progress.setEnabled(false);
    }

    int Run(const ScanParameters& parameters) { return RunScan(scan, parameters); }
};

} // namespace

// Runs every test with a temporary config home, so a port remembered by the settings dialog never
// reaches the real configuration.
class SimpleScanTest : public QObject {
    Q_OBJECT

    TemporaryConfigHome m_configHome; // the connection settings remember the port chosen

private slots:
    // Box texts are compared in English. nothingFoundSaysSoAndLeavesOlderRowsAtZero switches to
    // German only for its run.
    void init() { SetCurrentLanguage(kUsEnglish); }

    void findsTheDevicesAtTheChosenSettingsHighestAddressFirst() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        sim::Bus& bus = ports.AddBus(3);
        for (const int address : {5, 17, 200})
            bus.AddDevice(address, k9600Even1);
        bus.AddDevice(9, {19200, ParityCode::Even, StopBitsCode::One});
        bus.AddDevice(30, {9600, ParityCode::Odd, StopBitsCode::One});
        bus.AddDevice(40, {9600, ParityCode::Even, StopBitsCode::Two});
        ScanFixture fixture;
        // An older row with status 1 and settings unlike the scan's, to show that a scan sets
        // older rows to "0" and does not remove them.
        fixture.devices.InsertAtTop({{1, 4, 4800, ParityCode::Odd, StopBitsCode::Two}, 1});

        // Three of the six devices match 9600/even/1, and only those are counted.
        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 3);

        // The scan works upward (its last probe is address 248, below), and devices found later
        // end up higher in the list. The row inserted earlier stays at the bottom.
        QCOMPARE(Column(fixture.devices, DeviceListModel::SlaveAddress),
                 QStringList({u"200"_qs, u"17"_qs, u"5"_qs, u"1"_qs}));
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status),
                 QStringList({u"1"_qs, u"1"_qs, u"1"_qs, u"0"_qs}));
        const DeviceRow& top = fixture.devices.Row(0);
        QCOMPARE(top.device.portNumber, 3);
        QCOMPARE(top.device.baudRate, 9600);
        QCOMPARE(top.device.parity, ParityCode::Even);
        QCOMPARE(top.device.stopBits, StopBitsCode::One);
        // A scan that finds something shows no message box.
        QVERIFY(desktop.boxes.empty());

        // One probe per address, each a read of registers 0 to 3, paced by the 50 ms wait.
        QCOMPARE(bus.RequestLog().size(), std::size_t{248});
        // Slave 248, function 3, start register 0, count 4: the same frame the scan sends to its
        // last address.
        ByteFrame probe;
        ModbusMaster::BuildRequest(probe, 248, 3, 0, 4, 0);
        QCOMPARE(bus.RequestLog().back(), probe);
        // 248 probes at 50 ms each means at least 12.4 s of simulated time; staying under 14.88 s
        // allows less than 10 ms extra per probe.
        QVERIFY(ports.Elapsed() >= 248 * 50ms);
        QVERIFY(ports.Elapsed() < 248 * 60ms);

        // After the scan the progress bar is back to its idle state.
        QVERIFY(!fixture.progress.isEnabled());
        QCOMPARE(fixture.progress.value(), 1);

        // A second scan lists them again, the earlier rows below with status "0".
        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 3);
        // The earlier finds are kept, so the same three addresses appear twice: the new ones on
        // top with "1", the earlier ones below with "0".
        QCOMPARE(
            Column(fixture.devices, DeviceListModel::SlaveAddress),
            QStringList({u"200"_qs, u"17"_qs, u"5"_qs, u"200"_qs, u"17"_qs, u"5"_qs, u"1"_qs}));
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status),
                 QStringList({u"1"_qs, u"1"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs}));
    }

    // 115200 baud, no parity and two stop bits. Device 78 answers only at 9600/even/1, so none of
    // these scans finds it.
    void scansAtOtherLineSettingsAndSingleAddresses() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        sim::Bus& bus = ports.AddBus(12);
        const LineSettings fast{115200, ParityCode::None, StopBitsCode::Two};
        bus.AddDevice(77, fast);
        bus.AddDevice(78, k9600Even1);
        ScanFixture fixture;

        // A range of one address sends exactly one probe.
        QCOMPARE(fixture.Run(Scan(12, fast, 77, 77)), 1);
        QCOMPARE(bus.RequestLog().size(), std::size_t{1});
        // The parity and stop-bit columns show the scan's settings as text: "no" and "2".
        QCOMPARE(Column(fixture.devices, DeviceListModel::Parity), QStringList({u"no"_qs}));
        QCOMPARE(Column(fixture.devices, DeviceListModel::StopBits), QStringList({u"2"_qs}));
        // A single probe at 115200 takes 25 ms of simulated time, against 50 ms per probe at 9600.
        QCOMPARE(ports.Elapsed() / 1ms, 25);

        // Addresses 70 to 80 are 11 probes; added to the earlier one, the log holds 12.
        QCOMPARE(fixture.Run(Scan(12, fast, 70, 80)), 1);
        QCOMPARE(bus.RequestLog().size(), std::size_t{12});
    }

    // Device 10 replies 60 ms late. Addresses 8 to 14 are probed, and only 13 is listed: 10 is too
    // late, and 11 is lost as well.
    void aLateReplyHidesTheNextAddressToo() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        sim::Bus& bus = ports.AddBus(3);
        sim::DeviceOptions late;
        late.extraDelay = 60ms;
        bus.AddDevice(10, k9600Even1, 1, late);
        bus.AddDevice(11, k9600Even1);
        bus.AddDevice(13, k9600Even1);
        ScanFixture fixture;

        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 8, 14)), 1);
        QCOMPARE(Column(fixture.devices, DeviceListModel::SlaveAddress), QStringList({u"13"_qs}));
    }

    // Address 20 sits inside the range 18 to 22 and answers with an exception.
    void anExceptionReplyIsNotADevice() {
        ScriptedDesktop desktop;
        ExceptionReplyPorts ports(20);
        ScanFixture fixture;
        // An exception reply counts as no device: no row is added and a single box appears, with
        // loaded text 10100.
        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 18, 22)), 0);
        QCOMPARE(fixture.devices.rowCount(), 0);
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        QCOMPARE(desktop.boxes[0].text, LoadText(10100));
    }

    // The device at address 5 answers only at 19200, so a 9600 scan of addresses 1 to 10 finds
    // nothing.
    void nothingFoundSaysSoAndLeavesOlderRowsAtZero() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(5, {19200, ParityCode::Even, StopBitsCode::One});
        ScanFixture fixture;
        fixture.devices.InsertAtTop({{5, 3, 19200, ParityCode::Even, StopBitsCode::One}, 1});
        // Statuses 1 and -2 both end up "0", so any older status is reset, not only 1.
        fixture.devices.InsertAtTop({{6, 3, 19200, ParityCode::Even, StopBitsCode::One}, -2});

        // German is used only for this run, so the box's text is in German.
        SetCurrentLanguage(kGerman);
        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 1, 10)), 0);
        SetCurrentLanguage(kUsEnglish);

        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        QCOMPARE(desktop.boxes[0].text, QStringLiteral("Keine Geräte gefunden."));
        QCOMPARE(desktop.boxes[0].caption, QStringLiteral("KORAVIN"));
        QCOMPARE(desktop.boxes[0].style, 0x30U);
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status), QStringList({u"0"_qs, u"0"_qs}));
    }

    // Opening port 3 fails with EACCES before anything is probed.
    void aPortThatCannotBeOpenedChangesNoRow() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(5, k9600Even1);
        ports.FailOpen(3, EACCES);
        ScanFixture fixture;
        fixture.devices.InsertAtTop({{5, 3, 9600, ParityCode::Even, StopBitsCode::One}, 1});

        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 0);

        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        // The box shows SerialErrorText for the open error, and for EACCES that text mentions the
        // dialout group.
        QCOMPARE(desktop.boxes[0].text, SerialErrorText(SerialError(EACCES)));
        QVERIFY(desktop.boxes[0].text.contains(QStringLiteral("dialout")));
        QCOMPARE(desktop.boxes[0].style, 0x30U);
        // The scan never began, so the older row keeps its "1".
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status), QStringList({u"1"_qs}));
        QVERIFY(!fixture.progress.isEnabled());

        // Once the port opens, the same scan object works again.
        ports.FailOpen(3, 0);
        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 1);

        // A baud rate the driver refuses fails after the device was opened; it is released.
        QCOMPARE(fixture.Run(Scan(3, {12345, ParityCode::Even, StopBitsCode::One})), 0);
        QCOMPARE(desktop.boxes.back().text, SerialErrorText(SerialError(EINVAL)));
        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 1);
        // Two boxes in all: one for EACCES and one for EINVAL.
        QCOMPARE(desktop.boxes.size(), std::size_t{2});
    }

    // Port 3 opens, but each operation on it fails with EIO.
    void aFailingAdapterEndsTheScanAndReleasesThePort() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(5, k9600Even1);
        ports.FailOperations(3, EIO);
        ScanFixture fixture;
        fixture.devices.InsertAtTop({{5, 3, 9600, ParityCode::Even, StopBitsCode::One}, 1});

        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 0);
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        QCOMPARE(desktop.boxes[0].text, SerialErrorText(SerialError(EIO)));
        // The scan had begun: older rows were set back to "0".
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status), QStringList({u"0"_qs}));
        QVERIFY(!fixture.progress.isEnabled());
        // Even after the failure, the progress bar is back to its idle value of 1 and disabled.
        QCOMPARE(fixture.progress.value(), 1);

        // The port was closed: it opens again (an open port would be busy).
        ports.FailOperations(3, 0);
        QCOMPARE(fixture.Run(Scan(3, k9600Even1)), 1);
        // The scan after the adapter recovers shows no new box, so the box count stays at 1.
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
    }

    // The adapter is pulled as the scan finds its first device: one box, the row found stays,
    // the port is let go, and the same scan object finds every device once the adapter is back.
    void anAdapterPulledMidScanKeepsTheRowsFoundAndWorksAgainOnceBack() {
        // Two devices at 9600/even/1, at addresses 3 and 7. Only the first is reached before the
        // adapter goes.
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(3, k9600Even1);
        ports.BusOf(3)->AddDevice(7, k9600Even1);
        ScanFixture fixture;
        // Pulled after the probe of address 3, whose reply still arrives.
        ports.FailAfterRequests(3, 3, EIO, ENOENT);

        // Only address 3 is found before the adapter is pulled, so the count is 1.
        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 1, 10)), 1);
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        QCOMPARE(desktop.boxes[0].text, SerialErrorText(SerialError(EIO)));
        QCOMPARE(Column(fixture.devices, DeviceListModel::SlaveAddress), QStringList({u"3"_qs}));
        QCOMPARE(Column(fixture.devices, DeviceListModel::Status), QStringList({u"1"_qs}));
        QVERIFY(!fixture.progress.isEnabled());
        QCOMPARE(ports.ListOpenablePorts().size(), std::size_t{1});

        // Still gone: the scan says the port is not there and changes no row.
        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 1, 10)), 0);
        // With the adapter still gone, the open fails with ENOENT, and the scan stops before any
        // row changes.
        QCOMPARE(desktop.boxes.back().text, SerialErrorText(SerialError(ENOENT)));
        QCOMPARE(fixture.devices.rowCount(), 1);

        // Both operations and opens are cleared, so the scan runs to the end of its range.
        ports.FailOperations(3, 0);
        ports.FailOpen(3, 0);
        QCOMPARE(fixture.Run(Scan(3, k9600Even1, 1, 10)), 2);
        QCOMPARE(desktop.boxes.size(), std::size_t{2});
        // The new finds 7 and 3 sit above the earlier 3.
        QCOMPARE(Column(fixture.devices, DeviceListModel::SlaveAddress),
                 QStringList({u"7"_qs, u"3"_qs, u"3"_qs}));
    }

    // Port COM4 is chosen in the settings dialog. Its bus has device 2, while COM3 has device 1;
    // only device 2 should appear.
    void theScanButtonScansWithTheChosenSettings() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        ports.AddBus(3).AddDevice(1, k9600Even1);
        ports.AddBus(4).AddDevice(2, k9600Even1);
        MainWindow window(DeviceWindowOpener{}, QLocale(QLocale::German, QLocale::Germany));
        window.show();

        // The handler is set before the click because the click opens the dialog, and it then
        // picks COM4 and presses OK.
        WhenModalShows([](QWidget* dialog) {
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comPortCombo"));
            combo->setCurrentIndex(combo->findText(QStringLiteral("COM4 (sim:COM4)")));
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        auto* scanButton = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
        scanButton->setFocus();
        // The scan runs asynchronously: the window reports busy at once, the button is disabled,
        // and QTRY_VERIFY waits for the end.
        scanButton->click();
        // The scan runs on the window's bus; the window is busy until it has ended, and the
        // focus is back on the button that started it.
        QVERIFY(window.IsBusy());
        QVERIFY(!scanButton->isEnabled());
        QTRY_VERIFY(!window.IsBusy());
        QVERIFY(scanButton->isEnabled());
        QCOMPARE(window.focusWidget(), scanButton);
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress), QStringList({u"2"_qs}));
        QCOMPARE(window.Devices().Row(0).device.portNumber, 4);

        // Cancelling the settings scans nothing.
        WhenModalShows([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        window.findChild<QPushButton*>(QStringLiteral("scanButton"))->click();
        // Port 3 got no probe. Port 4's 248 probes are all from the first scan, so the rejected
        // dialog sent none.
        QCOMPARE(ports.BusOf(3)->RequestLog().size(), std::size_t{0});
        QCOMPARE(ports.BusOf(4)->RequestLog().size(), std::size_t{248});
        QVERIFY(desktop.boxes.empty());
    }
};

} // namespace koravin

// QTEST_MAIN, not the GUI-less variant, since the fixture and MainWindow create widgets.
QTEST_MAIN(koravin::SimpleScanTest)
#include "tst_simple_scan.moc"
