#pragma once

#include "network_port.h"
#include "telnet_stream.h"

#include <optional>

namespace koravin {

// A serial port on a serial device server that speaks RFC 2217: telnet with the COM-PORT-OPTION,
// through which the tool sets the server's line as it would a local port's.
//
// Open connects, negotiates BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION, and sets baud rate,
// 8 data bits, parity, stop bits and no flow control; it returns once the server has
// acknowledged the four line settings, each as asked, or raises: NotRfc2217 when the server
// refuses the option, SettingRefused (naming the setting, what was asked and what the server
// said) when it acknowledges another value, NoAnswer when it stays silent for the time-out.
// An unknown parity or stop-bits code asks for the server's current value instead, as a local
// port keeps the driver's. As with a local port, the port counts as open once connected, also
// when a setting then fails; the caller's Close releases it.
//
// Data goes through with 0xFF doubled. PurgeInput asks the server to purge what it has received
// from the line (PURGE-DATA): everything that comes before its acknowledgement is dropped, so no
// late reply of an earlier request is read as the next one's. A server that does not acknowledge
// it is purged for locally from the second purge on. The acknowledgements time the round trip.
// Unknown telnet commands are skipped, options other than the three are refused, and the server's
// line-state and modem-state notifications are taken and ignored.
class Rfc2217Port final : public NetworkPort {
public:
    explicit Rfc2217Port(PortName name, std::chrono::milliseconds timeout = kNetworkTimeout);

    // Ignores the COM number: the port is the server's.
    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override;
    // Sets the line on the connection at hand, as Open does after connecting: the extended scan
    // keeps one connection for all its passes.
    bool ChangeLine(std::uint32_t baudRate, int parity, int stopBits) override;
    void Close() noexcept override;
    void Write(const ByteFrame& frame) override;
    void PurgeInput() override;

    // The line the server acknowledged at the last Open, in the option's values.
    struct Line {
        std::uint32_t baudRate = 0;
        std::uint8_t dataSize = 0;
        std::uint8_t parity = 0;   // com_port_option::kParity...
        std::uint8_t stopSize = 0; // com_port_option::kStop...
    };
    const Line& AcknowledgedLine() const { return m_line; }

private:
    // Where a telnet option stands on one side: ours (WILL/WONT) or the server's (DO/DONT).
    enum class OptionState : std::uint8_t { Off, Asked, On };
    struct OptionStates {
        OptionState binary = OptionState::Off;
        OptionState suppressGoAhead = OptionState::Off;
        OptionState comPort = OptionState::Off;
        OptionState* Of(std::uint8_t option);
    };

    void Received(const std::uint8_t* bytes, std::size_t count) override;
    void Negotiated(const telnet::Negotiation& negotiation);
    void Subnegotiated(const telnet::Subnegotiation& subnegotiation);
    void SetLine(std::uint32_t baudRate, int parity, int stopBits);
    // Sends the line settings, awaits their acknowledgements and checks them.
    void ApplyLine(std::uint32_t baudRate, int parity, int stopBits, Deadline deadline);
    [[noreturn]] void RaiseRefused(PortSetting setting, std::string requested,
                                   std::string answered) const;

    telnet::StreamReader m_reader;
    OptionStates m_ours;
    OptionStates m_theirs;
    bool m_comPortRefused = false;
    // The acknowledgements of the line settings since they were last sent.
    std::optional<std::uint32_t> m_ackBaudRate;
    std::optional<std::uint8_t> m_ackDataSize;
    std::optional<std::uint8_t> m_ackParity;
    std::optional<std::uint8_t> m_ackStopSize;
    int m_purgesAwaited = 0; // data is dropped until the server acknowledges these
    std::chrono::steady_clock::time_point m_purgeSent;
    bool m_purgeUnanswered = false; // the server does not acknowledge purges: none are sent
    std::optional<std::chrono::steady_clock::time_point> m_flowQuestionSent; // unanswered
    Line m_line;
};

} // namespace koravin
