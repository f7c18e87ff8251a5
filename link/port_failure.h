#pragma once

#include <cstdint>
#include <string>

namespace koravin {

// What went wrong with a port on the network, or with a ports-folder entry that names no device,
// where the system's message for the error code alone would not tell the technician.
enum class PortProblem : std::uint8_t {
    None,
    BadEntry,       // a COM entry that is neither a link to a device nor a port URL (EINVAL)
    HostNotFound,   // the host name does not resolve (ENXIO)
    Unreachable,    // connecting was refused, found no route or timed out (the system's code)
    NotRfc2217,     // the server refuses the COM port option, so the line cannot be set
    NoAnswer,       // the server did not answer within the time-out (ETIMEDOUT)
    SettingRefused, // the server acknowledged a line setting other than the one asked (EINVAL)
    ConnectionLost, // reset, closed by the server, or a write that failed (EIO)
    NotModbusTcp,   // the server's frames have no Modbus TCP header (EPROTO)
    RequestsOnly,   // a Modbus TCP gateway carries whole requests only, no raw bytes
    ServerSaid,     // the server sent a text and closed ("Port already in use"): text holds it
    Flooding,       // the server sends without pause, far more than any reply (EIO)
};

// The line setting a PortProblem concerns, where it concerns one.
enum class PortSetting : std::uint8_t { None, BaudRate, DataBits, Parity, StopBits, Purge };

// The details of a PortProblem, as plain values: the texts are made by whoever shows them.
struct PortFailure {
    PortProblem problem = PortProblem::None;
    std::string port; // the port as named: its URL, or for BadEntry the entry's path
    PortSetting setting = PortSetting::None;
    std::string requested; // SettingRefused: the value asked ("19200", "even", "1")
    std::string answered;  // SettingRefused: the value the server acknowledged
    std::string text;      // BadEntry: what the entry holds; HostNotFound: the resolver's message;
                           // ServerSaid: what the server said
    int cause = 0;         // ConnectionLost: the system's code, 0 when the server closed it
};

// The failure in English, naming the port, ending with a line break: for the command line and
// the update tool's log. The windows make their own text in the technician's language.
// systemCode is the error's errno value.
std::string EnglishTextOf(const PortFailure& failure, std::uint32_t systemCode);

// The system's message for an errno value, or empty when the system has none for it.
std::string SystemMessageOf(std::uint32_t code);

} // namespace koravin
