#pragma once

#include "bus/probe_scan.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace koravin {

// How koravin-modbus is to start.
struct StartOptions {
    // --language de|en: the start language instead of the system locale's.
    std::optional<QLocale> language;
    // --ports DIR, made absolute: KORAVIN_PORTS for this run and for the programs it starts,
    // which run in other working folders.
    std::optional<QString> portsDir;
    // --scan COM<n>@<baud>,<parity>,<stop>[,<first>[-<last>]]: a simple scan with these settings
    // as soon as the main window is shown, as if they had been chosen in the connection settings
    // (a run without the dialog, for benchmarks of the whole program and for scripts).
    std::optional<ScanParameters> scan;
    // --report FILE, with --scan: once that scan has ended, the device list is written to FILE,
    // a line per device, "<address> COM<n> <baud> <parity> <stop>" (for tests and scripts
    // that check what the program found, also where no one can read its windows).
    std::optional<QString> reportFile;
};

// The program ends at once: --help and --version print to stdout and end with 0, a bad command
// line prints to stderr and ends with 2.
struct ImmediateExit {
    int status = 0;
    QString text;
    // The verdict came from an option this parser does not know, which may be one of Qt's own
    // (-platform, -style, ...): judge again once QApplication has taken those out.
    bool unknownOption = false;
};

using CommandLineVerdict = std::variant<StartOptions, ImmediateExit>;

// Judges the arguments, the program's name first.
CommandLineVerdict ParseCommandLine(const QStringList& arguments);

// Puts the options that act through the environment in force (KORAVIN_PORTS).
void ApplyToEnvironment(const StartOptions& options);

} // namespace koravin
