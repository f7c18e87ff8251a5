#pragma once

#include "port_argument.h"

#include "bus/scan_matrix.h"

#include "link/device_entry.h"
#include "link/language_id.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace koravin::cli {

enum class Command { Scan, ExtendedScan, Identify, Read, WriteSettings, Restart, Update };
enum class Format { Table, Csv, Json, JsonLines };

// What the command line asks for, every value checked.
struct Invocation {
    Command command = Command::Scan;
    PortArgument port;
    Format format = Format::Table;
    LanguageId language = kUsEnglish;
    // scan: the line settings; the device commands: the device at its settings.
    DeviceEntry device;
    int firstAddress = 1;
    int lastAddress = 248;
    // extended-scan: the rows of the lists' baud rates, each with the lists' parities and stop
    // bits and the address range.
    ScanMatrix matrix;
    // read
    int start = 4;
    int count = 73;
    std::optional<std::chrono::milliseconds> interval; // a cyclic reading when either is set
    std::optional<long long> samples;
    // write-settings: what is not given stays as the device has it.
    std::optional<int> newSlave;
    std::optional<int> newBaudRate;
    std::optional<int> newParity;   // ParityCode
    std::optional<int> newStopBits; // StopBitsCode
    std::optional<int> newFactor;
    // update
    std::string firmware;       // absolute
    std::string firmwareFolder; // where the tool's log goes
    std::string tool;           // absolute
    int toolComNumber = 0;
    bool inUpdateMode = false;

    bool Cyclic() const { return interval || samples; }
};

// The program ends before any port is opened: help (status 0, on stdout) or a bad command line
// (status 2, on stderr).
struct EarlyExit {
    int status = 0;
    std::string text;
};

// Judges the arguments after the program's name. Every option is checked here; a message names
// the option and what it accepts. stdoutIsTerminal chooses the default format; the messages
// are in the language of --language, else in environmentLanguage.
std::variant<Invocation, EarlyExit> ParseCommandLine(const std::vector<std::string>& arguments,
                                                     bool stdoutIsTerminal,
                                                     LanguageId environmentLanguage);

} // namespace koravin::cli
