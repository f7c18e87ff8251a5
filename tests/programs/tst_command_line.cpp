/*
 * Checks how ParseCommandLine turns an argument list into either StartOptions, which start the
 * tool, or an ImmediateExit with a status and text. It also checks how --ports feeds into the
 * environment through ApplyToEnvironment and DevicePathOfCom. Each _data slot fills a table with
 * QTest rows, and Qt runs the slot of the same name once for each row. The last two pairs start
 * the built program with QProcess through Run and judge what it prints and its exit code.
 */
#include "app/language.h"
#include "command_line.h"
#include "link/line_settings.h"
#include "link/port_map.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace koravin {

// The C strings are taken as UTF-8, giving the QStringList that ParseCommandLine and QProcess
// take.
QStringList Args(std::initializer_list<const char*> arguments) {
    QStringList list;
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // How each command line ends or starts the tool; start is the start language the main
    // window takes from the result on a Swiss German system, 0 where the program ends at once.
    void verdicts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");

        // With no --language, the start language comes from the Swiss German locale the test
        // passes as the system locale.
        QTest::newRow("no options: the locale") << Args({}) << -1 << 2055 << QString();
        QTest::newRow("German") << Args({"--language", "de"}) << -1 << 1031 << QString();
        QTest::newRow("English") << Args({"--language=en"}) << -1 << 1033 << QString();
        QTest::newRow("any case") << Args({"--language", "EN"}) << -1 << 1033 << QString();
        // "EN" must give the same result as "en".
        QTest::newRow("last one counts")
            << Args({"--language", "en", "--language", "de"}) << -1 << 1031 << QString();
        QTest::newRow("French") << Args({"--language", "fr"}) << 2 << 0
                                << QStringLiteral("--language takes de or en, not 'fr'");
        // The expected text only names the option, so only that fragment is looked for in the
        // output.
        QTest::newRow("no value") << Args({"--language"}) << 2 << 0 << QStringLiteral("--language");
        QTest::newRow("a file argument") << Args({"COM3"}) << 2 << 0 << QStringLiteral("'COM3'");
        QTest::newRow("unknown option")
            << Args({"--baud", "9600"}) << 2 << 0 << QStringLiteral("'baud'");
        QTest::newRow("help") << Args({"-h"}) << 0 << 0
                              << QStringLiteral("Usage: koravin-modbus [options]\n");
        // Help exits with 0 even though -platform is an option this parser does not know.
        QTest::newRow("help wins over an unknown option")
            << Args({"-platform", "offscreen", "--help"}) << 0 << 0
            << QStringLiteral("--ports <dir>");
        QTest::newRow("a scan without its stop bits")
            << Args({"--scan", "COM3@9600,even"}) << 2 << 0
            << QStringLiteral("--scan takes COM<n>@<baud>,<parity>,<stop>");
        QTest::newRow("a scan at a rate the devices lack")
            << Args({"--scan", "COM3@9601,even,1"}) << 2 << 0
            << QStringLiteral("'COM3@9601,even,1'");
        QTest::newRow("a scan of addresses backwards")
            << Args({"--scan", "COM3@9600,even,1,20-5"}) << 2 << 0 << QStringLiteral("not '");
        QTest::newRow("a scan beyond the last address")
            << Args({"--scan", "COM3@9600,even,1,1-249"}) << 2 << 0 << QStringLiteral("not '");
        QTest::newRow("a scan of COM0")
            << Args({"--scan", "COM0@9600,even,1"}) << 2 << 0 << QStringLiteral("not '");
        QTest::newRow("a report without a scan")
            << Args({"--report", "found.txt"}) << 2 << 0 << QStringLiteral("--report needs --scan");
        QTest::newRow("version") << Args({"--version"}) << 0 << 0
                                 << QStringLiteral("KORAVIN Modbus " KORAVIN_VERSION "\n");
    }
    void verdicts() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(int, start);
        QFETCH(QString, text);
        // Each argument list begins with the program's name, as main's list would.
        arguments.prepend(QStringLiteral("koravin-modbus"));
        const CommandLineVerdict verdict = ParseCommandLine(arguments);
        if (status < 0) {
            QVERIFY(std::holds_alternative<StartOptions>(verdict));
            const auto& options = std::get<StartOptions>(verdict);
            // The locale is only used when the command line gave no --language.
            const QLocale swiss(QLocale::German, QLocale::Switzerland);
            QCOMPARE(int(StartLanguageOf(options.language.value_or(swiss))), start);
            // None of these rows passes --ports, so no ports folder may be set.
            QVERIFY(!options.portsDir);
            return;
        }
        QVERIFY(std::holds_alternative<ImmediateExit>(verdict));
        const auto& exit = std::get<ImmediateExit>(verdict);
        QCOMPARE(exit.status, status);
        // The text only has to contain the row's fragment. The message is printed if it does not.
        QVERIFY2(exit.text.contains(text), qPrintable(exit.text));
        // Every failing command line ends with the same hint to run --help.
        if (status != 0)
            QVERIFY(exit.text.endsWith(QStringLiteral("Try 'koravin-modbus --help'.\n")));
    }

    // --scan gives the scan's settings as the connection settings would.
    void scanTakesPortLineAndAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected"); // port, baud, parity, stop bits, first, last
        // Without an address range, the scan covers 1 to 248.
        QTest::newRow("every address")
            << QStringLiteral("COM3@9600,even,1")
            << QList<int>{3, 9600, ParityCode::Even, StopBitsCode::One, 1, 248};
        // Both the "com" prefix and the parity word are accepted in any case.
        QTest::newRow("a range, any case")
            << QStringLiteral("com12@19200,ODD,2,5-20")
            << QList<int>{12, 19200, ParityCode::Odd, StopBitsCode::Two, 5, 20};
        // A single address gives the same first and last address.
        QTest::newRow("one address")
            << QStringLiteral("COM254@115200,none,1,248")
            << QList<int>{254, 115200, ParityCode::None, StopBitsCode::One, 248, 248};
    }
    void scanTakesPortLineAndAddresses() {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        const CommandLineVerdict verdict =
            ParseCommandLine({QStringLiteral("koravin-modbus"), QStringLiteral("--scan"), text});
        QVERIFY(std::holds_alternative<StartOptions>(verdict));
        const auto& scan = std::get<StartOptions>(verdict).scan;
        QVERIFY(scan);
        QCOMPARE((QList<int>{scan->portNumber, scan->baudRate, scan->parity, scan->stopBits,
                             scan->firstAddress, scan->lastAddress}),
                 expected);
    }

    void helpNamesEveryOption() {
        const auto help =
            std::get<ImmediateExit>(ParseCommandLine(Args({"koravin-modbus", "--help"})));
        for (const char* option : {"-h, --help", "-v, --version", "--language <de|en>",
                                   "--ports <dir>", "KORAVIN_PORTS", "--scan"})
            QVERIFY2(help.text.contains(QLatin1String(option)), option);
        // Qt's own --help-all would need an application object; it is not offered.
        QVERIFY(!help.text.contains(QStringLiteral("--help-all")));
    }

    // Only an option this parser does not know may be one of Qt's: main() judges again after
    // QApplication took those out. Everything else is final before the GUI starts.
    void onlyUnknownOptionsWaitForQt() {
        // This returns true only for an ImmediateExit that is marked as an unknown option.
        auto unknown = [](std::initializer_list<const char*> list) {
            QStringList arguments = Args(list);
            arguments.prepend(QStringLiteral("koravin-modbus"));
            const auto verdict = ParseCommandLine(arguments);
            return std::holds_alternative<ImmediateExit>(verdict) &&
                   std::get<ImmediateExit>(verdict).unknownOption;
        };
        QVERIFY(unknown({"-platform", "offscreen"}));
        // An unknown option is still reported as unknown, even when --language is also wrong.
        QVERIFY(unknown({"-style", "fusion", "--language", "fr"}));
        // A wrong value for a known option, or a stray argument, is final and not left for Qt to
        // judge.
        QVERIFY(!unknown({"--language", "fr"}));
        QVERIFY(!unknown({"extra"}));
    }

    // --ports names a folder, made absolute, which becomes KORAVIN_PORTS: the port map and the
    // update tool, which runs in the firmware's folder, find the same ports.
    void portsFolderActsAsThePortsVariable() {
        // The folder contains ports/COM5 linked to /dev/null, which later shows that the port map
        // reads this folder.
        QTemporaryDir top;
        QVERIFY(top.isValid());
        QVERIFY(QDir(top.path()).mkdir(QStringLiteral("ports")));
        QVERIFY(
            QFile::link(QStringLiteral("/dev/null"), top.filePath(QStringLiteral("ports/COM5"))));
        const QString previous = QDir::currentPath();
        // The relative "ports" is resolved against the temporary folder. The old working folder is
        // restored right after parsing, before any check can return early.
        QVERIFY(QDir::setCurrent(top.path()));
        const auto verdict = ParseCommandLine(Args({"koravin-modbus", "--ports", "ports"}));
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(std::holds_alternative<StartOptions>(verdict));
        const auto& options = std::get<StartOptions>(verdict);
        // The folder must come back as an absolute path inside the temporary folder.
        QCOMPARE(options.portsDir.value_or(QString()), top.filePath(QStringLiteral("ports")));

        // A different value is set first, so the comparison below shows that ApplyToEnvironment
        // overwrote it.
        qputenv("KORAVIN_PORTS", "/nonexistent");
        ApplyToEnvironment(options);
        QCOMPARE(qgetenv("KORAVIN_PORTS"), QFile::encodeName(*options.portsDir));
        // COM5 has to resolve through the folder that --ports named.
        QCOMPARE(DevicePathOfCom(5).value_or(""), "/dev/null");
        QVERIFY(!DevicePathOfCom(1)); // not the default /dev/ttyS0: only the folder counts
        // Unsetting the variable keeps it from reaching later tests.
        qunsetenv("KORAVIN_PORTS");
    }

    void portsMustBeAFolder_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/ports");
        // KORAVIN_MODBUS_PROGRAM is the path to the built program, a file that exists but is not a
        // folder.
        QTest::newRow("a file") << QStringLiteral(KORAVIN_MODBUS_PROGRAM);
        QTest::newRow("empty") << QString();
    }
    void portsMustBeAFolder() {
        QFETCH(QString, value);
        const auto verdict = ParseCommandLine(
            QStringList{QStringLiteral("koravin-modbus"), QStringLiteral("--ports"), value});
        QVERIFY(std::holds_alternative<ImmediateExit>(verdict));
        const auto& exit = std::get<ImmediateExit>(verdict);
        QCOMPARE(exit.status, 2);
        QVERIFY2(exit.text.contains(QStringLiteral("'%1' is not a folder").arg(value)),
                 qPrintable(exit.text));
    }

    // The program answers --help, --version and a bad command line without a display; with one of
    // Qt's options it lets QApplication take that and judges the rest.
    void programAnswersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("version") << Args({"--version"}) << 0
                                 << QStringLiteral("KORAVIN Modbus " KORAVIN_VERSION "\n");
        QTest::newRow("help") << Args({"--help"}) << 0 << QStringLiteral("--language <de|en>");
        QTest::newRow("bad language") << Args({"--language", "fr"}) << 2 << QStringLiteral("'fr'");
        QTest::newRow("bad ports") << Args({"--ports", "/nonexistent"}) << 2
                                   << QStringLiteral("'/nonexistent' is not a folder");
    }
    void programAnswersWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these variables removed, the program has no display to use. A run that started the
        // GUI would fail or hang instead of answering.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        // Run returns -1 for a program that crashed or took longer than ten seconds.
        const auto [exitCode, text] = Run(arguments, environment);
        QCOMPARE(exitCode, status);
        QVERIFY2(text.contains(output), qPrintable(text));
    }

    void programJudgesWhatQtLeaves_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad language") << Args({"-platform", "offscreen", "--language", "fr"})
                                      << QStringLiteral("--language takes de or en, not 'fr'");
        QTest::newRow("unknown option") << Args({"-platform", "offscreen", "--bogus"})
                                        << QStringLiteral("Unknown option 'bogus'");
    }
    void programJudgesWhatQtLeaves() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The system environment is kept here, and -platform offscreen lets QApplication start
        // without a display.
        const auto [exitCode, text] = Run(arguments, QProcessEnvironment::systemEnvironment());
        QCOMPARE(exitCode, 2);
        QVERIFY2(text.contains(error), qPrintable(text));
        // No complaint about -platform may appear: QApplication has taken it, and only the rest is
        // judged.
        QVERIFY2(!text.contains(QStringLiteral("platform")), qPrintable(text));
    }

private:
    // Exit code and everything the program printed; -1 if it did not end within ten seconds.
    static std::pair<int, QString> Run(const QStringList& arguments,
                                       const QProcessEnvironment& environment) {
        QProcess program;
        program.setProcessEnvironment(environment);
        // Merging the channels lets the text hold both what the program wrote to stdout and what
        // it wrote to stderr.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KORAVIN_MODBUS_PROGRAM), arguments);
        // Waiting stops after 10000 ms. The program is then killed and waited for, so no process
        // is left running after the test.
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
            return {-1, QString::fromLocal8Bit(program.readAll())};
        }
        // A crash or a kill gives -1 instead of an exit code that would mean nothing.
        return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                QString::fromLocal8Bit(program.readAll())};
    }
};

} // namespace koravin

// The tests run without a GUI application object. The command-line checks above construct no
// QApplication.
QTEST_GUILESS_MAIN(koravin::CommandLineTest)
#include "tst_command_line.moc"
