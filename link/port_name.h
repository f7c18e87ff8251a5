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
//
// host is a name, an IPv4 address, or an IPv6 address in brackets ([::1]); port is 1 to 65535.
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

enum class PortKind : std::uint8_t { ComNumber, Device, Rfc2217, RawTcp };

struct PortName {
    PortKind kind = PortKind::ComNumber;
    int comNumber = 0;  // ComNumber
    std::string device; // Device: the path
    std::string host;   // Rfc2217, RawTcp: the host, without the brackets of an IPv6 address
    std::uint16_t port = 0;
    std::chrono::milliseconds latency{0};

    bool IsRemote() const { return kind == PortKind::Rfc2217 || kind == PortKind::RawTcp; }
    // The number to give Open: the COM number, or 0 for a port bound to its target.
    int OpenNumber() const { return kind == PortKind::ComNumber ? comNumber : 0; }

    friend bool operator==(const PortName&, const PortName&) = default;
};

constexpr std::chrono::milliseconds kLongestLatency{60'000};

// The name in its one written form: "COM5", "/dev/ttyUSB0", "rfc2217://plant-gw:4001",
// "tcp://[::1]:502?latency=20" (the latency only when it is not 0).
std::string ToString(const PortName& name);

// The name, or a message in English that says what is wrong with it.
std::variant<PortName, std::string> ParsePortName(std::string_view text);

// Only the URL forms (rfc2217:// and tcp://): what a ports-folder file may hold.
std::variant<PortName, std::string> ParsePortUrl(std::string_view text);

// The COM number an entry name or a port name stands for: "COM<n>" in any case, n from 1 to 254
// in decimal without leading zeros.
std::optional<int> ComNumberOfName(std::string_view name);

} // namespace koravin
