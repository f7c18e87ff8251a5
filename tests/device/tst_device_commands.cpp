// The register window's menu "Gerät" against the simulated bus in virtual time: the restart, and
// the firmware update with a scripted update tool, from a normal window and in update-only mode.
#include "register_window_fixture.h"

#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"
#include "device/update/firmware_update.h"
#include "device/update/update_tool_trust.h"

#include "app/serial_error_text.h"
#include "app/settings.h"
#include "app/texts.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koravin;
using namespace koravin::test;
using namespace std::chrono_literals;

namespace {

constexpr int kSlave = 1;
const QByteArray kStamp = "2026-03-02 08:00:03.250 ezbl_comm: ";
const QByteArray kSuccessLog =
    kStamp + "Written 100 %\r\n" + kStamp + "Operation completed successfully\r\n";

ByteFrame Request(int function, int a, int b, const ByteFrame& data = {}) {
    ByteFrame frame;
    ModbusMaster::BuildRequest(frame, kSlave, function, a, b, 0, data);
    return frame;
}
const ByteFrame kRestartRequest = Request(16, 257, 1, {0, 1});
const ByteFrame kUpdateRequest = Request(16, 256, 2, {0, 1, 0, 1});

QString LogPathOf(const ScriptedDesktop::Start& start) {
    return start.arguments.value(3).mid(int(qstrlen("-log=")));
}

void WriteFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

QString Failed(const QString& behind) {
    return LoadText(10089) + behind;
}

// A text with a path in it, as the window fills it.
QString WithPath(int text, const QString& path) {
    return QString::asprintf(LoadText(text).toUtf8().constData(), path.toUtf8().constData());
}

// The technician's earlier "yes" to this tool as it is now.
void Confirm(const QString& tool) {
    const auto sha256 = FileSha256(tool);
    QVERIFY(sha256);
    RememberConfirmedTool(tool, *sha256);
}

QString FirmwareRevision(QWidget& window) {
    return Control<QTableWidget>(window, "deviceInfoList")->item(2, 1)->text();
}

} // namespace

class DeviceCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        SetCurrentLanguage(kGerman);
        // The tools agreed to are remembered in a settings file of the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
        qunsetenv("KORAVIN_FIRMWARE_DIR");
    }

    void init() {
        bench = std::make_unique<RegisterWindowBench>();
        folder = std::make_unique<QTemporaryDir>();
        firmware = folder->filePath(QStringLiteral("KCM-485_2.15.bl2"));
        WriteFile(firmware, "KBL2");
        WriteFile(folder->filePath(QStringLiteral("ezbl_comm")), "#!");
        OpenSettings()->clear();
        Confirm(folder->filePath(QStringLiteral("ezbl_comm")));
        toolLog.reset();
        onWait = nullptr;
        // The tool as scripted: it writes its log at once, or never. When the log tells success,
        // the devices it took out of their update mode restart and answer again.
        bench->desktop.onStart = [this](const ScriptedDesktop::Start& start) {
            if (toolLog)
                WriteFile(LogPathOf(start), *toolLog);
            if (toolLog && toolLog->endsWith("Operation completed successfully\r\n")) {
                for (const auto& device : bench->Bus().Devices()) {
                    device->FinishUpdate();
                    device->Options().dropReplies = false;
                }
            }
            return ProgramStart{true, {}};
        };
        // Every wait of the window goes on in virtual time; a test can act between them.
        previousWait = SetWaitFunction(nullptr);
        SetWaitFunction([this](std::chrono::milliseconds duration) {
            previousWait(duration);
            if (onWait)
                onWait();
        });
    }

    void cleanup() {
        SetWaitFunction(std::move(previousWait));
        bench.reset();
        folder.reset();
    }

    void restartOutcomes_data() {
        QTest::addColumn<bool>("dropReplies");
        QTest::addColumn<bool>("corruptReplies");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<unsigned>("lastStyle");
        QTest::newRow("accepted") << false << false << QStringList{LoadText(10086)}
                                  << MessageStyle::InformationOk;
        QTest::newRow("no answer") << true << false << QStringList{LoadText(10060), LoadText(10087)}
                                   << MessageStyle::WarningOk;
        QTest::newRow("crc mismatch")
            << false << true << QStringList{LoadText(10058), LoadText(10087)}
            << MessageStyle::WarningOk;
    }
    void restartOutcomes() {
        QFETCH(bool, dropReplies);
        QFETCH(bool, corruptReplies);
        QFETCH(QStringList, messages);
        QFETCH(unsigned, lastStyle);
        sim::Device& device = bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        device.Options().dropReplies = dropReplies;
        device.Options().corruptReplies = corruptReplies;
        const auto before = bench->ports.Elapsed();

        window->findChild<QAction*>(QStringLiteral("actionRestart"))->trigger();

        QVERIFY(bench->Settle(*window));
        QVERIFY(!bench->desktop.messages.empty());
        QCOMPARE(bench->desktop.messages.back().style, lastStyle);
        QCOMPARE(bench->TakeMessages(), messages);
        QCOMPARE(bench->desktop.messages.size(), 0U);
        QVERIFY(bench->Bus().RequestLog().back() == kRestartRequest);
        QVERIFY(bench->ports.Elapsed() - before >= 200ms);
        // The device acts on it whether its answer arrives or not; the window stays as it was.
        QVERIFY(device.Restarting());
        QVERIFY(bench->PortHeld());
        QCOMPARE(window->RegisterList().rowCount(), 0);
    }

    void restartOnAFailingPortShowsOneBox() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        bench->ports.FailOperations(RegisterWindowBench::kCom, EBADF);
        window->RestartDevice();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), QStringList{SerialErrorText(SerialError(EBADF)) +
                                                    QLatin1Char('\n') + LoadText(10057)});
    }

    // Every outcome in a window opened from the device list; the log, where one is shown, is
    // handed to the desktop after the box.
    void updateOutcomes_data() {
        QTest::addColumn<bool>("inUpdateMode"); // the device is silent on Modbus already
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("firmwareChosen");
        QTest::addColumn<bool>("toolBeside");
        QTest::addColumn<QString>("startRefusal"); // the system's text; empty: it starts
        QTest::addColumn<bool>("logWritten");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QStringList>("messages"); // after question 10092
        QTest::addColumn<bool>("logShown");
        QTest::addColumn<int>("result"); // 0: the window stays open with its port open

        const QList<int> none;
        const QList<int> cancel{MessageResult::Cancel};
        const QList<int> okNo{MessageResult::Ok, MessageResult::No};
        const QList<int> okYes{MessageResult::Ok, MessageResult::Yes};
        const QString logName = QStringLiteral("2026-03-02_08-00-01_KORAVIN_Firmware_Update.log");
        QTest::newRow("succeeded") << false << none << true << true << QString() << true
                                   << kSuccessLog << QStringList{LoadText(10088)} << true << 0;
        QTest::newRow("cancelled at the question")
            << false << cancel << true << true << QString() << true << kSuccessLog
            << QStringList{LoadText(10090)} << false << 0;
        QTest::newRow("cancelled at the firmware")
            << false << none << false << true << QString() << true << kSuccessLog
            << QStringList{LoadText(10090)} << false << 0;
        QTest::newRow("no answer, not in update mode")
            << true << okNo << true << true << QString() << true << kSuccessLog
            << QStringList{LoadText(10094), LoadText(10060)} << false << 0;
        QTest::newRow("no answer, already in update mode")
            << true << okYes << true << true << QString() << true << kSuccessLog
            << QStringList{LoadText(10094), LoadText(10088)} << true << 0;
        QTest::newRow("tool missing") << false << none << true << false << QString() << true
                                      << kSuccessLog << QStringList{LoadText(10091)} << false << 0;
        QTest::newRow("tool refused by the system")
            << false << none << true << true << QStringLiteral("Permission denied") << false
            << QByteArray() << QStringList{Failed(QStringLiteral("\nPermission denied"))} << false
            << -2;
        QTest::newRow("log never appears")
            << false << none << true << true << QString() << false << QByteArray()
            << QStringList{FileFailureText(logName, ENOENT) + QLatin1Char('\n') + LoadText(10089)}
            << true << -2;
        QTest::newRow("log reports failure")
            << false << none << true << true << QString() << true
            << kStamp + "Firmware file is damaged (checksum mismatch)\r\n"
            << QStringList{Failed(
                   QStringLiteral("\nLog: Firmware file is damaged (checksum mismatch)\r\n"))}
            << true << -2;
        QTest::newRow("success line with a bare line feed")
            << false << none << true << true << QString() << true
            << kStamp + "Operation completed successfully\n"
            << QStringList{Failed(QStringLiteral("\nLog: Operation completed successfully\n"))}
            << true << -2;
        QTest::newRow("success, then a line with a colon")
            << false << none << true << true << QString() << true
            << kSuccessLog + kStamp + "Port closed\r\n"
            << QStringList{Failed(QStringLiteral("\nLog: Port closed\r\n"))} << true << -2;
        QTest::newRow("success, then a line without")
            << false << none << true << true << QString() << true << kSuccessLog + "bye\r\n"
            << QStringList{Failed(
                   QStringLiteral("\nLog: Operation completed successfully\r\nbye\r\n"))}
            << true << -2;
        QTest::newRow("empty log")
            << false << none << true << true << QString() << true << QByteArray()
            << QStringList{Failed(QStringLiteral("\nLog: "))} << true << -2;
    }
    void updateOutcomes() {
        QFETCH(bool, inUpdateMode);
        QFETCH(QList<int>, answers);
        QFETCH(bool, firmwareChosen);
        QFETCH(bool, toolBeside);
        QFETCH(QString, startRefusal);
        QFETCH(bool, logWritten);
        QFETCH(QByteArray, log);
        QFETCH(QStringList, messages);
        QFETCH(bool, logShown);
        QFETCH(int, result);

        sim::Device& device = bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        QVERIFY(bench->opened);
        if (inUpdateMode)
            device.Options().dropReplies = true; // as silent as its bootloader
        bench->desktop.answers.assign(answers.begin(), answers.end());
        if (firmwareChosen)
            bench->desktop.openFileNames.push_back(firmware);
        if (!toolBeside)
            QVERIFY(QFile::remove(folder->filePath(QStringLiteral("ezbl_comm"))));
        if (logWritten)
            toolLog = log;
        if (!startRefusal.isEmpty()) {
            bench->desktop.onStart = [&](const ScriptedDesktop::Start&) {
                return ProgramStart{false, startRefusal.toStdString()};
            };
        }
        bool portClosedWhileToolRuns = false;
        const auto scripted = bench->desktop.onStart;
        bench->desktop.onStart = [&](const ScriptedDesktop::Start& start) {
            portClosedWhileToolRuns = !bench->PortHeld();
            return scripted(start);
        };

        window->findChild<QAction*>(QStringLiteral("actionUpdateFirmware"))->trigger();

        QVERIFY(bench->Settle(*window));

        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10092)} + messages);
        const bool started = !bench->desktop.starts.empty();
        if (started) {
            QVERIFY(portClosedWhileToolRuns);
            QCOMPARE(bench->desktop.openedUrls.size(), std::size_t(logShown ? 1 : 0));
            if (logShown)
                QCOMPARE(bench->desktop.openedUrls[0],
                         QUrl::fromLocalFile(LogPathOf(bench->desktop.starts[0])));
        } else {
            QVERIFY(bench->desktop.openedUrls.empty());
        }
        QCOMPARE(window->result(), result);
        QVERIFY(result == 0 ? bench->PortHeld() : bench->PortReleased());
        // The update command went out once the question was answered with OK.
        const auto& requests = bench->Bus().RequestLog();
        QCOMPARE(int(std::count(requests.begin(), requests.end(), kUpdateRequest)),
                 answers == QList<int>{MessageResult::Cancel} ? 0 : 1);
    }

    // Esc while the update runs (from the update command to the tool's end): the window stays
    // until the whole update is done and its outcome shown, through boxes that take events as
    // real ones do, and then closes as asked; a device the update left in its update mode is
    // marked so.
    void aCloseAskedDuringTheUpdateFollowsItsEnd_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("result");
        QTest::newRow("succeeded") << kSuccessLog << LoadText(10088) << 1;
        QTest::newRow("log reports failure")
            << kStamp + "Firmware file is damaged (checksum mismatch)\r\n"
            << Failed(QStringLiteral("\nLog: Firmware file is damaged (checksum mismatch)\r\n"))
            << -2;
    }
    void aCloseAskedDuringTheUpdateFollowsItsEnd() {
        QFETCH(QByteArray, log);
        QFETCH(QString, outcome);
        QFETCH(int, result);
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        QVERIFY(bench->opened);
        window->show();
        // Not agreed to yet: the question about the tool beside the firmware comes between the
        // update command and the tool.
        OpenSettings()->clear();
        const QString tool = folder->filePath(QStringLiteral("ezbl_comm"));
        bench->desktop.boxesTakeEvents = true;
        bench->desktop.answers = {MessageResult::Ok, MessageResult::Yes};
        bench->desktop.openFileNames = {firmware};
        toolLog = log;

        window->RunFirmwareUpdate();
        QVERIFY(window->IsBusy()); // the update command is on its way
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->HasEnded());
        QVERIFY(QTest::qWaitFor([&] { return window->HasEnded(); }, 10000));

        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), WithPath(10272, tool), outcome}));
        QCOMPARE(bench->desktop.starts.size(), 1U);
        QCOMPARE(window->result(), result);
        QVERIFY(bench->PortReleased());
    }

    // The port's release for the tool breaks off (something else than a port failure escapes it,
    // as a withdrawal ends it too): the update ends there without the tool, and the window is
    // free again with its port.
    void anUpdateWhoseReleaseBreaksOffEndsWithoutTheTool() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        QVERIFY(bench->opened);
        bench->desktop.openFileNames = {firmware};
        toolLog = kSuccessLog;
        const WaitFunction inner = SetWaitFunction(nullptr);
        SetWaitFunction([inner](std::chrono::milliseconds duration) {
            if (duration == kPortReleasePause)
                throw std::runtime_error("broken off");
            inner(duration);
        });

        window->RunFirmwareUpdate();
        const bool settled = bench->Settle(*window);
        SetWaitFunction(inner);
        QVERIFY(settled);
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10090)}));
        QVERIFY(bench->desktop.starts.empty());
        QCOMPARE(window->result(), 0);
        QVERIFY(bench->PortHeld());
    }

    // The dialogs and the tool's command line: the firmware's folder is the working directory,
    // and each path is one argument, whatever it holds.
    void toolCommandLineAndDialogs() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        const QString odd = folder->filePath(QStringLiteral("fw 'neu' \"x\"; $HOME Übung"));
        QVERIFY(QDir().mkpath(odd));
        const QString chosen = odd + QStringLiteral("/dev ä;$(x).bl2");
        WriteFile(chosen, "KBL2");
        WriteFile(odd + QStringLiteral("/ezbl_comm"), "#!");
        Confirm(odd + QStringLiteral("/ezbl_comm"));
        bench->desktop.openFileNames.push_back(chosen);
        // The firmware dialog starts where the run command put the firmware, while no firmware
        // was chosen in this run; the tool dialog does not.
        qputenv("KORAVIN_FIRMWARE_DIR", QFile::encodeName(folder->path()));
        toolLog = kSuccessLog;
        std::chrono::microseconds asked{0}, started{0};
        bench->desktop.onMessage = [&] {
            if (asked == asked.zero())
                asked = bench->ports.Elapsed();
        };
        const auto scripted = bench->desktop.onStart;
        bench->desktop.onStart = [&](const ScriptedDesktop::Start& start) {
            started = bench->ports.Elapsed();
            return scripted(start);
        };

        window->RunFirmwareUpdate();

        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->desktop.starts.size(), std::size_t{1});
        const ScriptedDesktop::Start& start = bench->desktop.starts[0];
        // The log is named when the tool is found, before the port's one-second release.
        QCOMPARE(started - asked, std::chrono::microseconds(200ms + 1000ms));
        const QDateTime named = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                (sim::kVirtualClockStart + started - 1000ms).time_since_epoch())
                .count());
        const QString logPath = odd + QLatin1Char('/') +
                                named.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                                QStringLiteral("_KORAVIN_Firmware_Update.log");
        QCOMPARE(start.program, odd + QStringLiteral("/ezbl_comm"));
        QCOMPARE(start.arguments,
                 (QStringList{QStringLiteral("-com=COM3"), QStringLiteral("-baud=460800"),
                              QStringLiteral("-timeout=5000"), QStringLiteral("-log=") + logPath,
                              QStringLiteral("-artifact=") + chosen}));
        QCOMPARE(start.workingDirectory, odd);
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10088)}));

        QCOMPARE(bench->desktop.fileDialogs.size(), std::size_t{1});
        QCOMPARE(bench->desktop.fileDialogs[0].filter, QStringLiteral("KORAVIN software (*.bl2)"));
        QCOMPARE(bench->desktop.fileDialogs[0].defaultSuffix, QStringLiteral("bl2"));
        QVERIFY(bench->desktop.fileDialogs[0].proposedName.isEmpty());
        QCOMPARE(bench->desktop.fileDialogs[0].startFolder, folder->path());

        // Without a tool beside the firmware, the technician is asked for it.
        QVERIFY(QFile::remove(odd + QStringLiteral("/ezbl_comm")));
        const QString elsewhere = folder->filePath(QStringLiteral("ezbl_comm"));
        bench->desktop.openFileNames = {chosen, elsewhere};
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->desktop.fileDialogs.size(), std::size_t{3});
        QCOMPARE(bench->desktop.fileDialogs[2].filter,
                 QStringLiteral("KORAVIN update tool (ezbl_comm*)"));
        QCOMPARE(bench->desktop.fileDialogs[2].proposedName, QStringLiteral("ezbl_comm"));
        QVERIFY(bench->desktop.fileDialogs[2].startFolder.isEmpty());
        qunsetenv("KORAVIN_FIRMWARE_DIR");
        QCOMPARE(bench->desktop.starts.size(), std::size_t{2});
        QCOMPARE(bench->desktop.starts[1].program, elsewhere);
        QCOMPARE(bench->desktop.starts[1].workingDirectory, odd);
        QCOMPARE(bench->desktop.starts[1].arguments[1], QStringLiteral("-baud=460800"));
    }

    // How long the window waits for the log, in virtual time from the tool's start.
    void waitingForTheLog_data() {
        QTest::addColumn<int>("appearsAfter"); // ms
        QTest::addColumn<int>("writesUntil");  // ms; lines every 500 ms until then
        QTest::addColumn<bool>("endsWithSuccess");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("judgedAfterAtLeast"); // ms
        QTest::addColumn<int>("judgedBefore");       // ms
        const QString succeeded = LoadText(10088);
        QTest::newRow("log late but in time") << 4900 << 4900 << true << succeeded << 5900 << 6100;
        QTest::newRow("log too late") << 5100 << 5100 << true << QString() << 5000 << 5100;
        QTest::newRow("a tool that writes for 3 s")
            << 0 << 3000 << true << succeeded << 4000 << 4100;
        QTest::newRow("a tool that pauses for 2 s")
            << 0 << 0 << false << Failed(QStringLiteral("\nLog: Loading\r\n")) << 1000 << 1100;
        QTest::newRow("a log that never stops growing")
            << 0 << -1 << false << Failed(QStringLiteral("\nLog: Loading\r\n"))
            << int(kLongestToolRun.count()) << int(kLongestToolRun.count()) + 1100;
    }
    void waitingForTheLog() {
        QFETCH(int, appearsAfter);
        QFETCH(int, writesUntil);
        QFETCH(bool, endsWithSuccess);
        QFETCH(QString, message);
        QFETCH(int, judgedAfterAtLeast);
        QFETCH(int, judgedBefore);
        sim::Device& device = bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        bench->desktop.openFileNames.push_back(firmware);

        // The tool: its log from appearsAfter on, a line every 500 ms, the success line at
        // writesUntil (or 2 s later for the tool that pauses); -1 writes forever.
        std::chrono::microseconds startedAt{0}, judgedAt{0};
        QString logPath;
        int written = 0;
        bool finished = false;
        bench->desktop.onStart = [&](const ScriptedDesktop::Start& start) {
            startedAt = bench->ports.Elapsed();
            logPath = LogPathOf(start);
            device.FinishUpdate(); // back once it has restarted, for the window to read it again
            return ProgramStart{true, {}};
        };
        onWait = [&] {
            if (logPath.isEmpty())
                return;
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 bench->ports.Elapsed() - startedAt)
                                 .count();
            if (now < appearsAfter)
                return;
            const bool pausing = writesUntil == 0;
            const int due = int(now / 500) + 1;
            for (; !finished && written < due && (writesUntil < 0 || written * 500 <= writesUntil);
                 ++written)
                WriteFile(logPath, kStamp + "Loading\r\n", QIODevice::Append);
            if (endsWithSuccess && !finished && now >= writesUntil + (pausing ? 2000 : 0)) {
                WriteFile(logPath, kStamp + "Operation completed successfully\r\n",
                          QIODevice::Append);
                finished = true;
            }
        };
        bench->desktop.onMessage = [&] {
            if (bench->desktop.messages.size() > 1)
                judgedAt = bench->ports.Elapsed() - startedAt;
        };

        window->RunFirmwareUpdate();

        QVERIFY(bench->Settle(*window));
        const QStringList messages = bench->TakeMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1], message.isEmpty() ? FileFailureText(logPath, ENOENT) +
                                                      QLatin1Char('\n') + LoadText(10089)
                                                : message);
        QVERIFY2(judgedAt >= std::chrono::milliseconds(judgedAfterAtLeast) &&
                     judgedAt < std::chrono::milliseconds(judgedBefore),
                 qPrintable(QString::number(judgedAt.count())));
    }

    // The window's result for each opener of the update-only mode and each kind of outcome.
    void updateOnlyResults_data() {
        QTest::addColumn<bool>("closeAfterUpdate"); // menu command and "-2" rows: true
        QTest::addColumn<int>("answer");            // to question 10092
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("result");
        const QByteArray failure = kStamp + "Device does not answer\r\n";
        QTest::newRow("menu, cancelled") << true << MessageResult::Cancel << kSuccessLog << -2;
        QTest::newRow("menu, succeeded") << true << MessageResult::Ok << kSuccessLog << 1;
        QTest::newRow("menu, failed") << true << MessageResult::Ok << failure << -2;
        QTest::newRow("list row, cancelled") << false << MessageResult::Cancel << kSuccessLog << 1;
        QTest::newRow("list row, succeeded") << false << MessageResult::Ok << kSuccessLog << 1;
        QTest::newRow("list row, failed") << false << MessageResult::Ok << failure << -2;
    }
    void updateOnlyResults() {
        QFETCH(bool, closeAfterUpdate);
        QFETCH(int, answer);
        QFETCH(QByteArray, log);
        QFETCH(int, result);
        bench->AddDevice(kSlave);
        bench->desktop.answers.push_back(answer);
        bench->desktop.openFileNames.push_back(firmware);
        toolLog = log;
        DeviceWindowRequest request;
        request.device = {kSlave, RegisterWindowBench::kCom, 9600, ParityCode::Even,
                          StopBitsCode::One};
        request.updateOnly = true;
        request.closeAfterUpdate = closeAfterUpdate;
        request.updateBaudRate = 115200;
        RegisterWindow window(request, &bench->mainProgress);

        window.StartOpening();
        QVERIFY(RegisterWindowBench::Settle(window));
        QVERIFY(window.HasEnded());
        QVERIFY(!window.IsOpened());
        QCOMPARE(window.result(), result);
        QVERIFY(bench->PortReleased());
        QVERIFY(!window.isVisible());
        // Only the update: no settings or identification are read.
        for (const ByteFrame& sent : bench->Bus().RequestLog())
            QVERIFY(sent == kUpdateRequest);
        if (answer == MessageResult::Ok)
            QCOMPARE(bench->desktop.starts.at(0).arguments.at(1), QStringLiteral("-baud=115200"));
    }

    void portFailures() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);

        // While the update command is sent: the system's text alone, and the window stays.
        bench->ports.FailOpen(RegisterWindowBench::kCom, EBUSY);
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), SerialErrorText(SerialError(EBUSY))}));
        QVERIFY(bench->desktop.starts.empty());
        QCOMPARE(window->result(), 0);

        // When the port is opened again at the end: a clear message, the window stays with its
        // port closed, and the next command tries to open it again and says why it cannot.
        bench->ports.FailOpen(RegisterWindowBench::kCom, 0);
        bench->desktop.openFileNames.push_back(firmware);
        toolLog = kSuccessLog;
        bench->desktop.onMessage = [&] {
            if (bench->desktop.messages.back().text == LoadText(10088))
                bench->ports.FailOpen(RegisterWindowBench::kCom, EACCES);
        };
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10088),
                                                     SerialErrorText(SerialError(EACCES)) +
                                                         QLatin1Char('\n') + LoadText(10057)}));
        QCOMPARE(window->result(), 0);
        QVERIFY(bench->PortReleased());
        window->RestartDevice();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), QStringList{SerialErrorText(SerialError(EACCES)) +
                                                    QLatin1Char('\n') + LoadText(10057)});
    }

    // The adapter is pulled before the update command: the failure is told once, no tool is
    // started, the window stays with the port let go, and once the adapter is back the update
    // runs in the same window.
    void anAdapterPulledAtTheUpdateCommandIsToldOnce() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        bench->ports.FailOperations(RegisterWindowBench::kCom, EIO);
        bench->ports.FailOpen(RegisterWindowBench::kCom, ENOENT);
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), SerialErrorText(SerialError(ENOENT))}));
        QVERIFY(bench->desktop.starts.empty());
        QCOMPARE(window->result(), 0);
        QVERIFY(bench->PortReleased());
        QCOMPARE(bench->ports.ListOpenablePorts().size(), std::size_t{1});

        bench->ports.FailOperations(RegisterWindowBench::kCom, 0);
        bench->ports.FailOpen(RegisterWindowBench::kCom, 0);
        bench->desktop.openFileNames.push_back(firmware);
        toolLog = kSuccessLog;
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10088)}));
        QCOMPARE(bench->desktop.starts.size(), std::size_t{1});
        QVERIFY(bench->PortHeld());
    }

    void aLogStillHeldByTheToolIsUnreadable() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        bench->desktop.openFileNames.push_back(firmware);
        int held = -1;
        bench->desktop.onStart = [&](const ScriptedDesktop::Start& start) {
            WriteFile(LogPathOf(start), kSuccessLog);
            held = ::open(QFile::encodeName(LogPathOf(start)).constData(), O_RDONLY | O_CLOEXEC);
            ::flock(held, LOCK_EX | LOCK_NB);
            return ProgramStart{true, {}};
        };
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        ::close(held);
        const QString logPath = LogPathOf(bench->desktop.starts.at(0));
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), FileFailureText(logPath, EWOULDBLOCK) +
                                                   QLatin1Char('\n') + LoadText(10089)}));
        QVERIFY(FileFailureText(logPath, EWOULDBLOCK).contains(QStringLiteral(": 11")));
        QCOMPARE(window->result(), -2);
    }

    // A tool found beside the firmware may have come with it from anywhere: it runs only once
    // the technician has seen its full path and agreed, and an agreed tool is asked about again
    // only when it changed. A tool the technician chose in the tool dialog is not asked about.
    void aToolBesideTheFirmwareRunsOnlyWhenAgreed() {
        sim::Device& device = bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        OpenSettings()->clear();
        const QString tool = folder->filePath(QStringLiteral("ezbl_comm"));
        const QString question = WithPath(10272, tool);
        toolLog = kSuccessLog;
        const auto update = [&](std::initializer_list<int> answers) {
            bench->desktop.answers = answers;
            bench->desktop.openFileNames = {firmware};
            window->RunFirmwareUpdate();
            if (!bench->Settle(*window))
                return QStringList{QStringLiteral("(the update did not end)")};
            return bench->TakeMessages();
        };

        QCOMPARE(update({MessageResult::Ok, MessageResult::No}),
                 (QStringList{LoadText(10092), question, LoadText(10090)}));
        QVERIFY(bench->desktop.starts.empty());
        QCOMPARE(window->result(), 0);
        device.FinishUpdate(); // left in its update mode by the command; back after a restart
        Wait(1500ms);

        QCOMPARE(update({MessageResult::Ok, MessageResult::Yes}),
                 (QStringList{LoadText(10092), question, LoadText(10088)}));
        QCOMPARE(bench->desktop.starts.size(), 1U);
        QCOMPARE(bench->desktop.starts[0].program, tool);
        QCOMPARE(update({}), (QStringList{LoadText(10092), LoadText(10088)}));
        QCOMPARE(bench->desktop.starts.size(), 2U);

        // Another version of the tool at the same place, and the same tool at another.
        WriteFile(tool, "#!/bin/sh\n");
        QCOMPARE(update({MessageResult::Ok, MessageResult::Yes}),
                 (QStringList{LoadText(10092), question, LoadText(10088)}));
        QCOMPARE(update({}), (QStringList{LoadText(10092), LoadText(10088)}));
        QVERIFY(IsConfirmedTool(tool, *FileSha256(tool)));
        QVERIFY(!IsConfirmedTool(folder->filePath(QStringLiteral("other/ezbl_comm")),
                                 *FileSha256(tool)));

        // A link shows where the program lies; the answer's default is No.
        QVERIFY(QFile::remove(tool));
        const QString real = folder->filePath(QStringLiteral("real_ezbl_comm"));
        WriteFile(real, "#!");
        QVERIFY(QFile::link(real, tool));
        QCOMPARE(update({MessageResult::Ok}),
                 (QStringList{LoadText(10092),
                              WithPath(10272, tool + QLatin1Char('\n') + WithPath(10273, real)),
                              LoadText(10090)}));
        QCOMPARE(bench->desktop.starts.size(), 4U);
        device.FinishUpdate();
        Wait(1500ms);

        // Chosen in the tool dialog: the technician's own choice.
        QVERIFY(QFile::remove(tool));
        bench->desktop.openFileNames = {firmware, real};
        bench->desktop.answers = {};
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10088)}));
        QCOMPARE(bench->desktop.starts.back().program, real);
    }

    // Qt's file dialog splits a typed name at '"' and may hand back a name in the folder it
    // showed last, which holds another tool; that tool then ran. Firmware that is not there as a
    // plain file is told, and no tool is looked for.
    void firmwareThatIsNoFileIsToldAndNoToolRuns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // 0 nothing there, 1 a folder, 2 a pipe
        QTest::addColumn<int>("text");
        QTest::newRow("a name the dialog made up") << QStringLiteral("neu.bl2") << 0 << 10270;
        QTest::newRow("a folder") << QStringLiteral("alt.bl2") << 1 << 10271;
        QTest::newRow("a pipe") << QStringLiteral("pipe.bl2") << 2 << 10271;
    }
    void firmwareThatIsNoFileIsToldAndNoToolRuns() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, text);
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        const QString path = folder->filePath(name);
        if (kind == 1)
            QVERIFY(QDir().mkdir(path));
        if (kind == 2)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        bench->desktop.openFileNames = {path, folder->filePath(QStringLiteral("ezbl_comm"))};
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), WithPath(text, path)}));
        QCOMPARE(bench->desktop.fileDialogs.size(), 1U); // no tool dialog
        QVERIFY(bench->desktop.starts.empty());
        QVERIFY(bench->desktop.openedUrls.empty());
        QCOMPARE(window->result(), 0);
        QVERIFY(bench->PortHeld());
    }

    // After a successful update the window shows what the device reports now, and a cyclic
    // reading that the update stopped goes on; so it does after a cancelled update. When the
    // device does not answer, the old firmware's values are not left standing.
    void afterTheUpdateTheWindowShowsTheDeviceAndReadsOn_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("silentAfterwards");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("revision");
        QTest::newRow("succeeded")
            << QList<int>{} << false << QStringList{LoadText(10092), LoadText(10088)} << "2.15";
        QTest::newRow("succeeded, device silent")
            << QList<int>{} << true
            << QStringList{LoadText(10092), LoadText(10088), LoadText(10060)} << QString();
        QTest::newRow("cancelled") << QList<int>{MessageResult::Cancel} << false
                                   << QStringList{LoadText(10092), LoadText(10090)} << "2.14";
    }
    void afterTheUpdateTheWindowShowsTheDeviceAndReadsOn() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, silentAfterwards);
        QFETCH(QStringList, messages);
        QFETCH(QString, revision);
        sim::Device& device = bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        QCOMPARE(FirmwareRevision(*window), QStringLiteral("2.14"));
        window->findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QVERIFY(window->IsCyclicReading());
        const auto period = window->CyclePeriod();
        bench->desktop.answers.assign(answers.begin(), answers.end());
        bench->desktop.openFileNames = {firmware};
        bool readingWhileTheToolRan = true;
        bench->desktop.onStart = [&](const ScriptedDesktop::Start& start) {
            readingWhileTheToolRan = window->IsCyclicReading();
            device.SetIdentificationObject(2, "2.15");
            device.FinishUpdate();
            device.Options().dropReplies = silentAfterwards;
            WriteFile(LogPathOf(start), kSuccessLog);
            return ProgramStart{true, {}};
        };

        window->RunFirmwareUpdate();

        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), messages);
        QCOMPARE(FirmwareRevision(*window), revision);
        QVERIFY(window->IsCyclicReading());
        QCOMPARE(window->CyclePeriod(), period);
        if (!bench->desktop.starts.empty())
            QVERIFY(!readingWhileTheToolRan);

        // The reading goes on with its request and the next tick adds a row.
        device.Options().dropReplies = false;
        const int rows = window->RegisterList().rowCount();
        QVERIFY(bench->Tick(*window));
        QCOMPARE(window->RegisterList().rowCount(), rows + 1);
        QCOMPARE(window->RegisterList().CellText(0, 2), QString());
    }

    // The failed update ends the window: its reading is not taken up again.
    void aFailedUpdateEndsTheReadingWithTheWindow() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        window->findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        bench->desktop.openFileNames = {firmware};
        toolLog = kStamp + "Device does not answer\r\n";
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(window->result(), -2);
        QVERIFY(!window->IsCyclicReading());
    }

    // Where the desktop has no program for the log, the technician learns where it lies; a log
    // that never appeared is not pointed to.
    void withoutAProgramForTheLogItSaysWhereTheLogIs() {
        bench->AddDevice(kSlave);
        auto window = bench->Open(kSlave);
        bench->desktop.desktopOpensUrls = false;
        bench->desktop.openFileNames = {firmware};
        toolLog = kSuccessLog;
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->desktop.starts.size(), 1U);
        const QString logPath = LogPathOf(bench->desktop.starts[0]);
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), LoadText(10088), WithPath(10275, logPath)}));
        QCOMPARE(bench->desktop.openedUrls.size(), 1U);

        bench->desktop.openFileNames = {firmware};
        toolLog.reset();
        window->RunFirmwareUpdate();
        QVERIFY(bench->Settle(*window));
        const QString missing = LogPathOf(bench->desktop.starts.at(1));
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10092), FileFailureText(missing, ENOENT) +
                                                   QLatin1Char('\n') + LoadText(10089)}));
        QCOMPARE(bench->desktop.openedUrls.size(), 2U);
    }

private:
    QTemporaryDir configHome;
    std::unique_ptr<RegisterWindowBench> bench;
    std::unique_ptr<QTemporaryDir> folder;
    QString firmware;
    std::optional<QByteArray> toolLog;
    std::function<void()> onWait;
    WaitFunction previousWait;
};

QTEST_MAIN(DeviceCommandsTest)
#include "tst_device_commands.moc"
