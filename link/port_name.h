#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace koravin {

// The names a port goes by, as a command line (--port) or a ports-folder entry gives them:
//
//   COM5                               a COM number, 1 to 254, through the COM map (any case)
//   /dev/ttyUSB0                       a serial device by its absolute path
//   rfc2217://host:port[?latency=MS]   a serial device server speaking RFC 2217: the tool sets
//                                      the line (baud rate, parity, stop bits) on the server
//   tcp://host:port[?latency=MS]       a gateway that passes the RTU frames through a socket
//                                      as they are; its line settings are fixed on the gateway
//   mbtcp://host[:port][?latency=MS]   a Modbus TCP gateway to an RTU line (port 502 unless
//                                      given): the slave address is the unit identifier, the
//                                      line settings are fixed on the gateway
//
// host is a name, an IPv4 address, or an IPv6 address in brackets ([::1], with the interface of
// a link-local one: [fe80::1%eth0]); port is 1 to 65535.
// latency (0 to 60000 ms, default 0) is added to every fixed wait after a request, for the
// network's round trip. The scheme is taken in any case.
//
// A program that opens a port by such a name (koravin-cli):
//
//   const auto parsed = ParsePortName(text);
//   if (const auto* problem = std::get_if<std::string>(&parsed)) { /* bad name: *problem */ }
//   const PortName& name = std::get<PortName>(parsed);
//   std::unique_ptr<SerialPort> port = CreatePortFor(name);         // port_provider.h
//   port->Open(name.OpenNumber(), baudRate, parity, stopBits);
//
// The port of a device path or URL opens that target whatever COM number Open is given; the
// port of a COM number is the provider's, which goes through the COM map. Failures to reach a
// server raise SerialError with a PortFailure (port_failure.h); GetErrorText tells them.
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 254;

enum class PortKind : std::uint8_t { ComNumber, Device, Rfc2217, RawTcp, ModbusTcp };

struct PortName {
    PortKind kind = PortKind::ComNumber;
    int comNumber = 0;  // ComNumber
    std::string device; // Device: the path
    std::string host;   // on the network: the host, without the brackets of an IPv6 address
    std::uint16_t port = 0;
    std::chrono::milliseconds latency{0};

    bool IsRemote() const {
        return kind == PortKind::Rfc2217 || kind == PortKind::RawTcp || kind == PortKind::ModbusTcp;
    }
    // Whether the line settings can be set through this port: not on a gateway's fixed line.
    bool CanSetLine() const { return kind != PortKind::RawTcp && kind != PortKind::ModbusTcp; }
    // Whether the port carries bytes as they are: a Modbus TCP gateway carries requests only.
    bool CarriesRawBytes() const { return kind != PortKind::ModbusTcp; }
    // The number to give Open: the COM number, or 0 for a port bound to its target.
    int OpenNumber() const { return kind == PortKind::ComNumber ? comNumber : 0; }

    friend bool operator==(const PortName&, const PortName&) = default;
};

constexpr std::chrono::milliseconds kLongestLatency{60'000};

// The name in its one written form: "COM5", "/dev/ttyUSB0", "rfc2217://plant-gw:4001",
// "tcp://[::1]:502?latency=20", "mbtcp://gw:502" (the latency only when it is not 0, the port
// always).
std::string ToString(const PortName& name);

// The name, or a message in English that says what is wrong with it.
std::variant<PortName, std::string> ParsePortName(std::string_view text);

// Only the URL forms (rfc2217://, tcp:// and mbtcp://).
std::variant<PortName, std::string> ParsePortUrl(std::string_view text);

// What a ports-folder file holds: one URL on a line of its own, with blank lines and lines that
// start with '#' (comments) around it, a UTF-8 byte-order mark before it, white space around
// each line.
std::variant<PortName, std::string> ParsePortEntry(std::string_view content);

// The COM number an entry name or a port name stands for: "COM<n>" in any case, n from 1 to 254
// in decimal without leading zeros.
std::optional<int> ComNumberOfName(std::string_view name);

} // namespace koravin
