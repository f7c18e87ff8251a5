/*
 * Decodes a telnet stream byte by byte with a StreamReader. Data bytes collect in data_ and go to
 * the MasterLine under the current line_. Negotiations go to Negotiated, and COM-PORT-OPTION
 * subnegotiations go to Command, which may change line_ or purge the line. Both write into the one
 * answers buffer that Feed returns. ours_ and theirs_ remember the agreed options so a repeated
 * request draws no second answer.
 */
#include "rfc2217_session.h"

#include "link/com_port_option.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace koravin::sim {

namespace cpo = com_port_option;
using namespace telnet;

namespace {

// The only rates SET-BAUDRATE accepts; any other leaves line_.baudRate as it was.
constexpr std::array<std::uint32_t, 14> kBaudRates = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600};

// DTR and RTS on and off (SET-CONTROL 8 to 13), acknowledged as set.
constexpr std::uint8_t kFirstDtrRtsControl = 8;
constexpr std::uint8_t kLastDtrRtsControl = 13;

// DSR and CTS up: what a server reports of a line without modem signals wired.
constexpr std::uint8_t kModemStateDsrCts = 0x30;

void Append(ByteFrame& to, const ByteFrame& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A server answer carries the client's command code plus kServerOffset.
ByteFrame Answer(std::uint8_t command, const ByteFrame& value) {
    ByteFrame payload{static_cast<std::uint8_t>(cpo::kServerOffset + command)};
    payload.insert(payload.end(), value.begin(), value.end());
    return SubnegotiationBytes(kComPortOption, payload);
}

} // namespace

ByteFrame Rfc2217Session::Feed(const std::uint8_t* bytes, std::size_t size, SimTime now) {
    ByteFrame answers;
    for (std::size_t i = 0; i < size; ++i) {
        const std::optional<Event> event = reader_.Feed(bytes[i]);
        if (!event)
            continue;
        // A subnegotiation for another option, or with an empty payload, is ignored.
        if (const auto* data = std::get_if<DataByte>(&*event)) {
            data_.push_back(data->value);
        } else if (const auto* negotiation = std::get_if<Negotiation>(&*event)) {
            Negotiated(*negotiation, answers);
        } else if (const auto& sub = std::get<Subnegotiation>(*event);
                   sub.option == kComPortOption && !sub.payload.empty()) {
            // Data before a command went out with the line as it was.
            FlushData(now);
            Command(sub.payload, now, answers);
        }
    }
    // Data after the last command goes on the line once per Feed call, with the settings that
    // command left.
    FlushData(now);
    return answers;
}

void Rfc2217Session::FlushData(SimTime now) {
    if (!data_.empty())
        master_.Heard(data_.data(), data_.size(), now, line_);
    data_.clear();
}

// An answer goes out only when an option's state changes, so that two parties never loop.
void Rfc2217Session::Negotiated(const Negotiation& negotiation, ByteFrame& answers) {
    const std::uint8_t option = negotiation.option;
    const bool known = option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
    // WILL and WONT concern the client's side, tracked in theirs_ and answered DO/DONT. DO and
    // DONT concern the server's side, tracked in ours_ and answered WILL/WONT.
    const bool theirs = negotiation.verb == kWill || negotiation.verb == kWont;
    const bool enable = negotiation.verb == kWill || negotiation.verb == kDo;
    std::bitset<256>& agreed = theirs ? theirs_ : ours_;
    const std::uint8_t agree = theirs ? kDo : kWill;
    const std::uint8_t refuse = theirs ? kDont : kWont;
    // Example: a first WILL COM-PORT-OPTION sets theirs_ and answers DO plus a modem-state notice
    // with DSR and CTS. A second WILL finds the option agreed and gets nothing. A WONT for an
    // option never agreed also gets nothing.
    if (enable && !known) {
        Append(answers, NegotiationBytes(refuse, option));
    } else if (enable && !agreed[option]) {
        agreed[option] = true;
        Append(answers, NegotiationBytes(agree, option));
        if (theirs && option == kComPortOption)
            Append(answers, Answer(cpo::kNotifyModemState, {kModemStateDsrCts}));
    } else if (!enable && agreed[option]) {
        agreed[option] = false;
        Append(answers, NegotiationBytes(refuse, option));
    }
}

void Rfc2217Session::Command(const ByteFrame& payload, SimTime now, ByteFrame& answers) {
    const std::uint8_t command = payload[0];
    // A command with no value byte is treated as a request for the current setting.
    const std::uint8_t value = payload.size() >= 2 ? payload[1] : cpo::kAskCurrent;
    switch (command) {
    case cpo::kSignature:
        Append(answers, Answer(command, {'k', 'o', 'r', 'a', 'v', 'i', 'n', '-', 's', 'i', 'm'}));
        break;
    case cpo::kSetBaudRate: {
        // A rate that cannot be parsed becomes 0, which is not in kBaudRates, so the answer
        // reports the kept rate.
        const std::uint32_t rate = cpo::BaudRateOf(payload).value_or(0);
        if (std::ranges::find(kBaudRates, rate) != kBaudRates.end())
            line_.baudRate = rate;
        ByteFrame answer = cpo::BaudRateCommand(command, line_.baudRate);
        // BaudRateCommand builds the client-side code; adding the offset turns it into the
        // server's answer.
        answer[0] = static_cast<std::uint8_t>(answer[0] + cpo::kServerOffset);
        Append(answers, SubnegotiationBytes(kComPortOption, answer));
        break;
    }
    case cpo::kSetDataSize:
        // Only 8 data bits are answered, whatever the client asked.
        Append(answers, Answer(command, {8}));
        break;
    case cpo::kSetParity:
        // An unknown parity code leaves line_.parity unchanged, and the answer carries the kept
        // value.
        if (const auto parity = cpo::ParityCodeOf(value))
            line_.parity = *parity;
        Append(answers, Answer(command, {cpo::ParityValueOf(line_.parity)}));
        break;
    case cpo::kSetStopSize:
        if (const auto stopBits = cpo::StopBitsCodeOf(value))
            line_.stopBits = *stopBits;
        Append(answers, Answer(command, {cpo::StopSizeValueOf(line_.stopBits)}));
        break;
    case cpo::kSetControl: {
        // Values 8 to 13 are echoed; any other control request, a query included, is answered with
        // no flow control.
        const bool dtrRts = value >= kFirstDtrRtsControl && value <= kLastDtrRtsControl;
        Append(answers, Answer(command, {dtrRts ? value : cpo::kNoFlowControl}));
        break;
    }
    case cpo::kSetLineStateMask:
    case cpo::kSetModemStateMask:
        Append(answers, Answer(command, {value}));
        break;
    case cpo::kPurgeData:
        // Only a purge of the receive buffer, alone or with the transmit one, drops arrived
        // replies; every purge is echoed.
        if (value == cpo::kPurgeReceiveBuffer || value == cpo::kPurgeBothBuffers)
            master_.DiscardArrived(now);
        Append(answers, Answer(command, {value}));
        break;
    // Other commands get no answer.
    default:
        break;
    }
}

} // namespace koravin::sim
