/*
 * Turns the tool's arguments into either start options or an immediate exit with a text and
 * status. ParseCommandLine lets Qt's parser read the options, then checks them in a fixed order:
 * help, version, unknown options, parse errors, stray arguments, then each option's value. ScanOf
 * reads the --scan text into bus parameters. ApplyToEnvironment later puts the ports folder into
 * the environment.
 */
#include "command_line.h"

#include "link/line_settings.h"
#include "link/register_map.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace koravin {

namespace {

constexpr int kExitUsage = 2;
const QString kProgram = QStringLiteral("koravin-modbus");

// Builds the stderr text in the form "<program>: <message>" followed by a line pointing to --help;
// the status is always 2.
ImmediateExit UsageError(const QString& message, bool unknownOption = false) {
    return {kExitUsage, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(kProgram, message),
            unknownOption};
}

// COM<n>@<baud>,<parity>,<stop>[,<first>[-<last>]], as koravin-sim names its devices' settings;
// nothing if the text is not such a scan.
std::optional<ScanParameters> ScanOf(const QString& text) {
    // The pattern is built once and compiled on first use. It only bounds digit counts and the
    // words used, and CaseInsensitiveOption also admits "com3" or "EVEN". The numeric ranges are
    // checked below.
    static const QRegularExpression shape(
        QStringLiteral(
            "^COM(\\d{1,3})@(\\d{1,6}),(none|even|odd),([12])(?:,(\\d{1,3})(?:-(\\d{1,3}))?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    ScanParameters scan;
    scan.portNumber = match.captured(1).toInt();
    scan.baudRate = match.captured(2).toInt();
    const QString parity = match.captured(3).toLower();
    // The parity word was lowered first, so "Even" and "EVEN" both give ParityCode::Even; only
    // "odd" can reach the last branch, because the pattern admits nothing else.
    scan.parity = parity == QLatin1String("none")   ? ParityCode::None
                  : parity == QLatin1String("even") ? ParityCode::Even
                                                    : ParityCode::Odd;
    scan.stopBits = match.captured(4) == QLatin1String("2") ? StopBitsCode::Two : StopBitsCode::One;
    // Without an address part, the addresses stay as ScanParameters sets them. A single address
    // means first equals last: "COM3@9600,odd,2,5" gives 5..5, and "COM3@9600,even,1,1-248" gives
    // 1..248.
    if (match.hasCaptured(5)) {
        scan.firstAddress = match.captured(5).toInt();
        scan.lastAddress = match.hasCaptured(6) ? match.captured(6).toInt() : scan.firstAddress;
    }
    // The baud rate must be one listed in kBaudRates; the pattern alone would accept any number of
    // up to six digits.
    const bool known = std::ranges::find(kBaudRates, static_cast<std::uint32_t>(scan.baudRate)) !=
                       kBaudRates.end();
    // "COM0" and "COM255" match the pattern but fail here, and so does "7-3", where first exceeds
    // last.
    if (scan.portNumber < 1 || scan.portNumber > 254 || !known || scan.firstAddress < 1 ||
        scan.lastAddress > 248 || scan.firstAddress > scan.lastAddress)
        return std::nullopt;
    return scan;
}

} // namespace

CommandLineVerdict ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform, -style); read alike, they are named as
    // such in an error.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Service tool for current-measuring devices on an RS-485 bus (Modbus RTU): finds them,\n"
        "reads and logs their registers, changes their bus settings and updates their firmware.\n"
        "Qt's own options (-platform, -style, ...) are accepted too."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("Starts in German (de) or English (en) instead of the language of the "
                       "system locale."),
        QStringLiteral("de|en"));
    const QCommandLineOption ports(
        QStringLiteral("ports"),
        QStringLiteral("Takes the serial ports from the COM<n> entries of <dir> (links to "
                       "devices), as KORAVIN_PORTS=<dir> does."),
        QStringLiteral("dir"));
    const QCommandLineOption scan(
        QStringLiteral("scan"),
        QStringLiteral("Scans at start, without the connection settings: port, baud rate, parity "
                       "(none, even, odd), stop bits (1, 2) and the addresses (1-248 without "
                       "them), for example COM3@9600,even,1,1-248."),
        QStringLiteral("COM<n>@<baud>,<parity>,<stop>[,<first>-<last>]"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("With --scan: writes the device list to <file> once that scan has ended, a "
                       "line per device: address, COM port, baud rate, parity, stop bits."),
        QStringLiteral("file"));
    parser.addOptions({help, version, language, ports, scan, report});

    // The result is kept but checked only after help and version. A command line with an error
    // still shows help or the version when asked for.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) {
        // Qt names the program by its path, or not at all before QApplication exists.
        const QString text = parser.helpText();
        // Qt's first line names the program by its path, or by nothing at all. It is replaced by a
        // fixed name, and everything from the first newline on is kept.
        return ImmediateExit{0, QStringLiteral("Usage: %1 [options]").arg(kProgram) +
                                    text.mid(text.indexOf(u'\n'))};
    }
    if (parser.isSet(version))
        return ImmediateExit{
            0, QStringLiteral("KORAVIN Modbus %1\n").arg(QStringLiteral(KORAVIN_VERSION))};
    // Unknown options are tested before the general parse failure so that the verdict carries
    // unknownOption, and the caller can judge again after QApplication has removed its own
    // options.
    if (!parser.unknownOptionNames().isEmpty())
        return UsageError(parser.errorText(), true);
    if (!parsed)
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument '%1'")
                              .arg(parser.positionalArguments().constFirst()));

    StartOptions options;
    if (parser.isSet(language)) {
        // Lowered so that "DE" or "En" are accepted; the error message quotes the value as it was
        // given.
        const QString name = parser.value(language).toLower();
        if (name == QLatin1String("de"))
            options.language = QLocale(QLocale::German, QLocale::Germany);
        else if (name == QLatin1String("en"))
            options.language = QLocale(QLocale::English, QLocale::UnitedStates);
        else
            return UsageError(
                QStringLiteral("--language takes de or en, not '%1'").arg(parser.value(language)));
    }
    if (parser.isSet(ports)) {
        const QFileInfo dir(parser.value(ports));
        // An empty value would make QFileInfo look at the working folder, so it is rejected before
        // isDir is consulted.
        if (parser.value(ports).isEmpty() || !dir.isDir())
            return UsageError(
                QStringLiteral("--ports: '%1' is not a folder").arg(parser.value(ports)));
        options.portsDir = dir.absoluteFilePath();
    }
    if (parser.isSet(scan)) {
        options.scan = ScanOf(parser.value(scan));
        if (!options.scan)
            return UsageError(QStringLiteral("--scan takes COM<n>@<baud>,<parity>,<stop>"
                                             "[,<first>-<last>] (COM1..254, a baud rate of "
                                             "4800..115200, addresses 1..248), not '%1'")
                                  .arg(parser.value(scan)));
    }
    // This must follow the --scan block, because it depends on options.scan having been filled
    // there. The report path is made absolute but not checked for existence.
    if (parser.isSet(report)) {
        if (!options.scan)
            return UsageError(QStringLiteral("--report needs --scan"));
        options.reportFile = QFileInfo(parser.value(report)).absoluteFilePath();
    }
    return options;
}

// Does nothing without --ports, so a KORAVIN_PORTS value that is already set stays in force.
// QFile::encodeName gives the path in the narrow encoding used for file names.
void ApplyToEnvironment(const StartOptions& options) {
    if (options.portsDir)
        qputenv("KORAVIN_PORTS", QFile::encodeName(*options.portsDir));
}

} // namespace koravin
