// Replies no simulated device gives, from a scripted port: settings outside the lists, and
// replies whose length bytes point past their end (the window never reads past the received
// bytes, keeps what it had shown, and reports an unknown error).
#include "register_window_fixture.h"

#include "device/history/register_list_model.h"

#include "app/texts.h"
#include "link/modbus_master.h"
#include "link/port_provider.h"
#include "link/wait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <deque>

using namespace koravin;
using namespace koravin::test;

namespace {

// Takes the frame by value so that each constant below is built in one expression; AppendCrc
// extends the copy, so every scripted reply ends in the checksum the master computes for that
// frame.
ByteFrame WithCrc(ByteFrame frame) {
    ModbusMaster::AppendCrc(frame);
    return frame;
}

// A port that answers each written frame with the next scripted reply.
class ScriptedPort : public SerialPort {
public:
    // The port keeps a reference to the provider's deque, so every port created by ScriptedPorts
    // draws from one shared script in the order frames are written; the deque must outlive the
    // port.
    explicit ScriptedPort(std::deque<ByteFrame>& replies) : m_replies(replies) {}
    void Open(int, std::uint32_t, int, int) override { m_open = true; }
    void Close() noexcept override { m_open = false; }
    bool IsOpen() const noexcept override { return m_open; }
    // Each write drops whatever is left of the previous reply before it takes the next one; once
    // the script is used up, the port answers nothing and GetInputQueueLength reports 0.
    void Write(const ByteFrame&) override {
        m_pending.clear();
        if (!m_replies.empty()) {
            m_pending = m_replies.front();
            m_replies.pop_front();
        }
    }
    // Only the pending reply is dropped; the replies still in the script stay queued for later
    // writes.
    void PurgeInput() override { m_pending.clear(); }
    std::uint32_t GetInputQueueLength() override {
        return static_cast<std::uint32_t>(m_pending.size());
    }
    // Meant to be called only after GetInputQueueLength reported bytes; it hands out the oldest
    // byte first, so a reply arrives in the order it was scripted.
    std::uint8_t ReadByte() override {
        const std::uint8_t byte = m_pending.front();
        m_pending.erase(m_pending.begin());
        return byte;
    }

private:
    std::deque<ByteFrame>& m_replies;
    ByteFrame m_pending;
    bool m_open = false;
};

// While it lives it is the port provider and the wait function does nothing, so waits return at
// once; the destructor puts both previous values back, so it stays a local of one test.
class ScriptedPorts : public PortProvider {
public:
    ScriptedPorts()
        : m_previous(SetPortProvider(this)), m_previousWait(SetWaitFunction([](auto) {})) {}
    ~ScriptedPorts() override {
        SetPortProvider(m_previous);
        SetWaitFunction(m_previousWait);
    }
    // Every port shares `replies`, so a test fills the deque before it opens a window.
    std::unique_ptr<SerialPort> CreatePort() override {
        return std::make_unique<ScriptedPort>(replies);
    }
    std::vector<PortInfo> ListOpenablePorts() override { return {}; }

    // Consumed front to back, one entry per written frame, so each test lists its replies in the
    // order the window sends its requests.
    std::deque<ByteFrame> replies;

private:
    PortProvider* m_previous;
    WaitFunction m_previousWait;
};

// The settings reply that opens every test here except the first; the factor edit later shows its
// last value, 4.
const ByteFrame kSettings = WithCrc({1, 3, 10, 0, 1, 0, 1, 0, 1, 0, 1, 0, 4});
// The reply to the second request of each opening; the 'R' in row 2 of the device info comes from
// it.
const ByteFrame kBasic = WithCrc({1, 43, 14, 1, 0x83, 0, 0, 3, 0, 1, 'K', 1, 1, 'P', 2, 1, 'R'});

// The window is returned even when opening fails, so a test can inspect what it kept; `opened` is
// written on every path.
std::unique_ptr<RegisterWindow> OpenWindow(bool& opened) {
    DeviceWindowRequest request;
    request.device = {1, 3, 9600, 0, 0};
    auto window = std::make_unique<RegisterWindow>(request, nullptr);
    window->StartOpening();
    // Because of &&, IsOpened is asked only after Settle succeeded.
    opened = RegisterWindowBench::Settle(*window) && window->IsOpened();
    return window;
}

} // namespace

class ScriptedRepliesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetCurrentLanguage(kGerman); }

    void settingsOutsideTheListsSelectNothing() {
        ScriptedPorts ports;
        ScriptedDesktop desktop;
        const ByteFrame regular = WithCrc({1, 43, 14, 2, 0x83, 0, 0, 1, 3, 1, 'U'});
        const ByteFrame extended = WithCrc({1, 43, 14, 3, 0x83, 0, 0, 1, 128, 1, 'S'});
        // Baud index 9, parity index 7, stop bits 0; then stop bits 3.
        ports.replies = {WithCrc({1, 3, 10, 0, 1, 0, 9, 0, 7, 0, 0, 0, 1}), kBasic, regular,
                         extended, WithCrc({1, 3, 2, 0, 3})};
        bool opened = false;
        auto window = OpenWindow(opened);
        QVERIFY(opened);
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))->currentIndex(),
                 -1);
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("parityCombo"))->currentIndex(), -1);
        auto* one = window->findChild<QRadioButton*>(QStringLiteral("stopBits1Radio"));
        auto* two = window->findChild<QRadioButton*>(QStringLiteral("stopBits2Radio"));
        QVERIFY(!one->isChecked() && !two->isChecked());

        two->setChecked(true);
        window->findChild<QLineEdit*>(QStringLiteral("startAddressEdit"))
            ->setText(QStringLiteral("3"));
        window->findChild<QLineEdit*>(QStringLiteral("countEdit"))->setText(QStringLiteral("1"));
        // Reading register 3 alone gets the scripted final reply, the stop-bit value 3, so both
        // radios are cleared again instead of keeping the choice of two.
        window->OnReadButton();
        QVERIFY(RegisterWindowBench::Settle(*window));
        QVERIFY(!one->isChecked() && !two->isChecked());
        // Only registers from 4 on have a column.
        for (int column = 3; column < 76; ++column)
            QCOMPARE(window->RegisterList().CellText(0, column), QString());
    }

    void truncatedIdentificationKeepsTheRowsFilledAndFailsTheOpening() {
        ScriptedPorts ports;
        ScriptedDesktop desktop;
        // The regular category announces two objects; the second runs past the reply.
        ports.replies = {kSettings, kBasic,
                         WithCrc({1, 43, 14, 2, 0x83, 0, 0, 2, 3, 1, 'U', 4, 60, 'N'})};
        // Starts as true, so the assertion below proves that OpenWindow wrote false.
        bool opened = true;
        auto window = OpenWindow(opened);
        QVERIFY(!opened);
        QCOMPARE(window->result(), -1);
        QCOMPARE(desktop.messages.size(), 1U);
        // The same unknown-error text that a list row shows in
        // readingWithTooLargeAByteCountShowsWhatArrived.
        QCOMPARE(desktop.messages[0].text, LoadText(10061));
        auto* info = window->findChild<QTableWidget*>(QStringLiteral("deviceInfoList"));
        QCOMPARE(info->item(2, 1)->text(), QStringLiteral("R"));
        QCOMPARE(info->item(3, 1)->text(), QStringLiteral("U"));
        // Row 3 holds the first regular object, which was complete; row 4 stays empty because the
        // second object runs past the reply.
        QCOMPARE(info->item(4, 1)->text(), QString());
        QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("factorEdit"))->text(),
                 QStringLiteral("4"));
    }

    void readingWithTooLargeAByteCountShowsWhatArrived() {
        ScriptedPorts ports;
        ScriptedDesktop desktop;
        const ByteFrame regular = WithCrc({1, 43, 14, 2, 0x83, 0, 0, 1, 3, 1, 'U'});
        const ByteFrame extended = WithCrc({1, 43, 14, 3, 0x83, 0, 0, 1, 128, 1, 'S'});
        ports.replies = {kSettings, kBasic, regular, extended,
                         WithCrc({1, 3, 146, 0x00, 0x07, 0x13, 0x88})};
        bool opened = false;
        auto window = OpenWindow(opened);
        QVERIFY(opened);
        window->OnReadButton(); // registers 4..76, of which two arrive
        QVERIFY(RegisterWindowBench::Settle(*window));
        const RegisterListModel& list = window->RegisterList();
        QCOMPARE(list.rowCount(), 1);
        // Column 3 is register 4: 0x0007 gives "7" and 0x1388 gives "5000", and column 5 stays
        // empty because no byte for it arrived.
        QCOMPARE(list.CellText(0, 3), QStringLiteral("7"));
        QCOMPARE(list.CellText(0, 4), QStringLiteral("5000"));
        QCOMPARE(list.CellText(0, 5), QString());
        // Here the error goes into the row's status column; no message box is shown, as the last
        // assertion checks.
        QCOMPARE(list.CellText(0, 2), LoadText(10061));
        QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("factorEdit"))->text(),
                 QStringLiteral("7"));
        QVERIFY(desktop.messages.empty());
    }

    void restartRefusedWithAnExceptionShowsItsCode() {
        ScriptedPorts ports;
        ScriptedDesktop desktop;
        const ByteFrame regular = WithCrc({1, 43, 14, 2, 0x83, 0, 0, 1, 3, 1, 'U'});
        const ByteFrame extended = WithCrc({1, 43, 14, 3, 0x83, 0, 0, 1, 128, 1, 'S'});
        // The last reply is the refusal; its code 0x06 appears in hex after text 10059 in the
        // first message.
        ports.replies = {kSettings, kBasic, regular, extended, WithCrc({1, 0x90, 0x06})};
        bool opened = false;
        auto window = OpenWindow(opened);
        QVERIFY(opened);
        window->RestartDevice();
        QVERIFY(RegisterWindowBench::Settle(*window));
        QCOMPARE(desktop.messages.size(), 2U);
        QCOMPARE(desktop.messages[0].text, LoadText(10059) + QStringLiteral(" 0x06"));
        // A second message, text 10087 with WarningOk style, follows the one that carries the
        // code.
        QCOMPARE(desktop.messages[1].text, LoadText(10087));
        QCOMPARE(desktop.messages[1].style, MessageStyle::WarningOk);
    }
};

QTEST_MAIN(ScriptedRepliesTest)
#include "tst_scripted_replies.moc"
