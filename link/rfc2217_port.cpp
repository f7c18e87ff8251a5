#include "rfc2217_port.h"

#include "com_port_option.h"

#include <cerrno>

namespace koravin {

namespace cpo = com_port_option;
using namespace telnet;

namespace {
constexpr std::uint8_t kDataBits = 8;
// How long after its round trip a purge's acknowledgement may still come.
constexpr std::chrono::milliseconds kPurgeGrace{100};
} // namespace

Rfc2217Port::Rfc2217Port(PortName name, std::chrono::milliseconds timeout)
    : NetworkPort(std::move(name), timeout) {}

Rfc2217Port::OptionState* Rfc2217Port::OptionStates::Of(std::uint8_t option) {
    switch (option) {
    case kBinary:
        return &binary;
    case kSuppressGoAhead:
        return &suppressGoAhead;
    case kComPortOption:
        return &comPort;
    default:
        return nullptr;
    }
}

void Rfc2217Port::Close() noexcept {
    NetworkPort::Close();
    m_reader = {};
    m_ours = {};
    m_theirs = {};
    m_comPortRefused = false;
    m_purgesAwaited = 0;
    m_purgeUnanswered = false;
    m_flowQuestionSent.reset();
    m_line = {};
}

void Rfc2217Port::Open(int /*portNumber*/, std::uint32_t baudRate, int parity, int stopBits) {
    Close();
    const Deadline deadline = DeadlineFromNow();
    Connect(deadline);
    // The client offers the COM port option (RFC 2217); both directions binary, without go-ahead.
    ByteFrame offer;
    const auto ask = [&](std::uint8_t verb, std::uint8_t option, OptionStates& side) {
        *side.Of(option) = OptionState::Asked;
        const ByteFrame bytes = NegotiationBytes(verb, option);
        offer.insert(offer.end(), bytes.begin(), bytes.end());
    };
    ask(kWill, kComPortOption, m_ours);
    ask(kWill, kBinary, m_ours);
    ask(kDo, kBinary, m_theirs);
    ask(kWill, kSuppressGoAhead, m_ours);
    ask(kDo, kSuppressGoAhead, m_theirs);
    auto sent = std::chrono::steady_clock::now();
    Send(offer);
    AwaitAnswer([this] { return m_ours.comPort != OptionState::Asked; }, deadline,
                PortSetting::None);
    AnsweredAfter(sent, true);
    if (m_comPortRefused)
        Raise(EPROTONOSUPPORT, PortProblem::NotRfc2217);

    ApplyLine(baudRate, parity, stopBits, deadline);
}

bool Rfc2217Port::ChangeLine(std::uint32_t baudRate, int parity, int stopBits) {
    if (!IsOpen() || m_ours.comPort != OptionState::On)
        return false;
    ApplyLine(baudRate, parity, stopBits, DeadlineFromNow());
    // What came before the acknowledgements came on the old line.
    m_data.clear();
    return true;
}

void Rfc2217Port::ApplyLine(std::uint32_t baudRate, int parity, int stopBits, Deadline deadline) {
    m_line = {};
    const std::uint8_t parityValue = cpo::ParityValueOf(parity);
    const std::uint8_t stopValue = cpo::StopSizeValueOf(stopBits);
    const auto sent = std::chrono::steady_clock::now();
    SetLine(baudRate, parityValue, stopValue);
    AwaitAnswer([this] { return m_ackBaudRate.has_value(); }, deadline, PortSetting::BaudRate);
    AnsweredAfter(sent, true);
    AwaitAnswer([this] { return m_ackDataSize.has_value(); }, deadline, PortSetting::DataBits);
    AwaitAnswer([this] { return m_ackParity.has_value(); }, deadline, PortSetting::Parity);
    AwaitAnswer([this] { return m_ackStopSize.has_value(); }, deadline, PortSetting::StopBits);

    if (*m_ackBaudRate != baudRate)
        RaiseRefused(PortSetting::BaudRate, std::to_string(baudRate),
                     std::to_string(*m_ackBaudRate));
    if (*m_ackDataSize != kDataBits)
        RaiseRefused(PortSetting::DataBits, std::to_string(kDataBits),
                     std::to_string(*m_ackDataSize));
    if (parityValue != cpo::kAskCurrent && *m_ackParity != parityValue)
        RaiseRefused(PortSetting::Parity, cpo::ParityText(parityValue),
                     cpo::ParityText(*m_ackParity));
    if (stopValue != cpo::kAskCurrent && *m_ackStopSize != stopValue)
        RaiseRefused(PortSetting::StopBits, cpo::StopSizeText(stopValue),
                     cpo::StopSizeText(*m_ackStopSize));
    m_line = {*m_ackBaudRate, *m_ackDataSize, *m_ackParity, *m_ackStopSize};
}

void Rfc2217Port::SetLine(std::uint32_t baudRate, int parity, int stopBits) {
    m_ackBaudRate.reset();
    m_ackDataSize.reset();
    m_ackParity.reset();
    m_ackStopSize.reset();
    ByteFrame commands;
    for (const ByteFrame& payload :
         {cpo::BaudRateCommand(cpo::kSetBaudRate, baudRate),
          cpo::Command(cpo::kSetDataSize, kDataBits),
          cpo::Command(cpo::kSetParity, static_cast<std::uint8_t>(parity)),
          cpo::Command(cpo::kSetStopSize, static_cast<std::uint8_t>(stopBits)),
          cpo::Command(cpo::kSetControl, cpo::kNoFlowControl)}) {
        const ByteFrame bytes = SubnegotiationBytes(kComPortOption, payload);
        commands.insert(commands.end(), bytes.begin(), bytes.end());
    }
    Send(commands);
}

void Rfc2217Port::RaiseRefused(PortSetting setting, std::string requested,
                               std::string answered) const {
    PortFailure failure;
    failure.problem = PortProblem::SettingRefused;
    failure.port = ToString(Name());
    failure.setting = setting;
    failure.requested = std::move(requested);
    failure.answered = std::move(answered);
    throw SerialError(EINVAL, std::move(failure));
}

// Each request carries a question for the flow control in force (SET-CONTROL 0), which changes
// nothing: its answer times the round trip request by request, so that the measure keeps up with
// the network and its margin shrinks to what the network's spread asks for.
void Rfc2217Port::Write(const ByteFrame& frame) {
    ByteFrame bytes;
    if (!m_flowQuestionSent && m_line.baudRate != 0) {
        bytes =
            SubnegotiationBytes(kComPortOption, cpo::Command(cpo::kSetControl, cpo::kAskCurrent));
        m_flowQuestionSent = std::chrono::steady_clock::now();
    }
    const ByteFrame data = EscapeData(frame);
    bytes.insert(bytes.end(), data.begin(), data.end());
    Send(bytes);
}

// The purge is not waited for: the request goes right behind it, and the server, which takes
// both in order, acknowledges the purge before any reply to the request. Everything before the
// acknowledgement is dropped as it comes. A purge still unacknowledged when the next one is due,
// a round trip and more after it went, was not taken: the server does not purge, and from then on
// the port purges only what it has received itself.
void Rfc2217Port::PurgeInput() {
    ReceiveArrived();
    m_data.clear();
    if (m_purgeUnanswered)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_purgesAwaited > 0) {
        if (now - m_purgeSent < ServerRoundTrip().AddedWait() + kPurgeGrace)
            return; // the last one is still on its way, and purges all this one would
        m_purgesAwaited = 0;
        m_purgeUnanswered = true;
        return;
    }
    m_purgesAwaited = 1;
    m_purgeSent = now;
    Send(SubnegotiationBytes(kComPortOption,
                             cpo::Command(cpo::kPurgeData, cpo::kPurgeReceiveBuffer)));
}

void Rfc2217Port::Received(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<Event> event = m_reader.Feed(bytes[i]);
        if (!event)
            continue;
        if (const auto* data = std::get_if<DataByte>(&*event)) {
            // What the server sent before it purged is what the purge is for.
            if (m_purgesAwaited == 0)
                m_data.push_back(data->value);
        } else if (const auto* negotiation = std::get_if<Negotiation>(&*event)) {
            Negotiated(*negotiation);
        } else {
            Subnegotiated(std::get<Subnegotiation>(*event));
        }
    }
}

// The options each side may have are the three; a request for any other is refused. An answer
// goes out only when an option's state changes, so that two parties never loop.
void Rfc2217Port::Negotiated(const Negotiation& negotiation) {
    const bool forUs = negotiation.verb == kDo || negotiation.verb == kDont;
    const bool enable = negotiation.verb == kDo || negotiation.verb == kWill;
    OptionStates& side = forUs ? m_ours : m_theirs;
    OptionState* state = side.Of(negotiation.option);
    const std::uint8_t agree = forUs ? kWill : kDo;
    const std::uint8_t refuse = forUs ? kWont : kDont;
    if (enable) {
        if (!state) {
            Send(NegotiationBytes(refuse, negotiation.option));
            return;
        }
        if (*state == OptionState::Off)
            Send(NegotiationBytes(agree, negotiation.option));
        *state = OptionState::On;
        return;
    }
    if (!state)
        return;
    if (forUs && negotiation.option == kComPortOption && *state == OptionState::Asked)
        m_comPortRefused = true;
    if (*state == OptionState::On)
        Send(NegotiationBytes(refuse, negotiation.option));
    *state = OptionState::Off;
}

void Rfc2217Port::Subnegotiated(const Subnegotiation& subnegotiation) {
    if (subnegotiation.option != kComPortOption || subnegotiation.payload.empty())
        return;
    const ByteFrame& payload = subnegotiation.payload;
    const std::optional<std::uint8_t> value =
        payload.size() >= 2 ? std::optional<std::uint8_t>(payload[1]) : std::nullopt;
    switch (payload[0]) {
    case cpo::kServerOffset + cpo::kSetBaudRate:
        if (const auto rate = cpo::BaudRateOf(payload))
            m_ackBaudRate = *rate;
        break;
    case cpo::kServerOffset + cpo::kSetDataSize:
        m_ackDataSize = value;
        break;
    case cpo::kServerOffset + cpo::kSetParity:
        m_ackParity = value;
        break;
    case cpo::kServerOffset + cpo::kSetStopSize:
        m_ackStopSize = value;
        break;
    case cpo::kServerOffset + cpo::kPurgeData:
        if (m_purgesAwaited > 0 && --m_purgesAwaited == 0)
            AnsweredAfter(m_purgeSent);
        break;
    case cpo::kServerOffset + cpo::kSetControl:
        if (m_flowQuestionSent) {
            AnsweredAfter(*m_flowQuestionSent);
            m_flowQuestionSent.reset();
        }
        break;
    default:
        // Line-state and modem-state notifications, the signature's answer: taken and ignored.
        break;
    }
}

} // namespace koravin
