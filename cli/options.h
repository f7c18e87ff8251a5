#pragma once

#include "port_argument.h"

#include "bus/scan_matrix.h"
#include "bus/traffic/traffic_capture.h"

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
// A reading in the table: one register a line, or one row a reading.
enum class Layout { Lines, Wide };
enum class Trace { Off, Transactions, Bytes };

// What the command line asks for, every value checked.
struct Invocation {
    Command command = Command::Scan;
    // At least one; several only for scan, extended-scan and identify, each on a bus of its own.
    std::vector<PortArgument> ports;
    Format format = Format::Table;
    LanguageId language = kUsEnglish;
    // scan: the line settings; the device commands: the devices' line settings.
    DeviceEntry device;
    // identify, read, write-settings: one or more slave addresses; restart, update: one.
    std::vector<int> slaves;
    int firstAddress = 1;
    int lastAddress = 248;
    // extended-scan: the rows of the lists' baud rates, each with the lists' parities and stop
    // bits and the address range (the port number is each port's own).
    ScanMatrix matrix;
    // read
    int start = 4;
    int count = 73;
    std::optional<std::chrono::milliseconds> interval; // a cyclic reading when either is set
    std::optional<long long> samples;
    Layout layout = Layout::Lines;
    bool raw = false;        // numbers as the registers hold them, no scaling
    bool hex = false;        // numbers in hex
    bool exitOnLoss = false; // a cyclic reading ends when the port is lost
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
    // every command
    Trace trace = Trace::Off;
    std::string capture; // a file for every transaction, empty for none
    CaptureFormat captureFormat = CaptureFormat::Pcap;
    std::chrono::milliseconds extraWait{0}; // added to every fixed wait

    bool Cyclic() const { return interval || samples; }
    const PortArgument& Port() const { return ports.front(); }
    // The device at that slave address on the port with that index.
    DeviceEntry Device(std::size_t port, int slave) const {
        DeviceEntry entry = device;
        entry.portNumber = ports[port].comNumber;
        entry.slaveAddress = slave;
        return entry;
    }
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

// The words the parity goes by, in every output: even, none (also "no", as the device list
// shows it), odd; in any case.
std::optional<int> ParityOfWord(std::string_view word);

} // namespace koravin::cli
