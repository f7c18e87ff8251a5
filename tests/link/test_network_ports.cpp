// The ports on the network against scripted servers on the loopback address: the RFC 2217
// negotiation byte for byte, servers that refuse, never answer, send garbage or close halfway,
// and the raw TCP port.

#include "link/com_port_option.h"
#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/modbus_tcp_port.h"
#include "link/raw_tcp_port.h"
#include "link/rfc2217_port.h"
#include "link/round_trip.h"
#include "link/telnet_stream.h"
#include "pty_fixture.h"
#include "script_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace koravin {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using test::Eventually;
using test::ScriptServer;
using Client = ScriptServer::Client;

constexpr auto kShortTimeout = 300ms;

ByteFrame Cat(std::initializer_list<ByteFrame> parts) {
    ByteFrame all;
    for (const ByteFrame& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

ByteFrame Option(std::uint8_t verb, std::uint8_t option) {
    return NegotiationBytes(verb, option);
}

ByteFrame Sb(const ByteFrame& payload) {
    return SubnegotiationBytes(kComPortOption, payload);
}

// What the client offers first: the COM port option, binary both ways, no go-ahead.
const ByteFrame kOffer =
    Cat({Option(kWill, kComPortOption), Option(kWill, kBinary), Option(kDo, kBinary),
         Option(kWill, kSuppressGoAhead), Option(kDo, kSuppressGoAhead)});
const ByteFrame kAgreement =
    Cat({Option(kDo, kComPortOption), Option(kDo, kBinary), Option(kWill, kBinary),
         Option(kDo, kSuppressGoAhead), Option(kWill, kSuppressGoAhead)});

// The line commands of an Open at 9600 baud (no 0xFF among its bytes): baud rate, data size,
// parity, stop size, control.
constexpr std::size_t kLineCommandsLength = 10 + 4 * 7;

// The commands the client sent, each as its payload.
std::vector<ByteFrame> CommandsIn(const ByteFrame& bytes) {
    StreamReader reader;
    std::vector<ByteFrame> commands;
    for (std::uint8_t byte : bytes)
        if (const auto event = reader.Feed(byte))
            if (const auto* sub = std::get_if<Subnegotiation>(&*event))
                commands.push_back(sub->payload);
    return commands;
}

// Answers every line command with its value, but for `changed`: the command whose answer is
// replaced by that payload.
ByteFrame Acknowledgements(const std::vector<ByteFrame>& commands,
                           const std::optional<ByteFrame>& changed = {}) {
    ByteFrame answers;
    for (ByteFrame payload : commands) {
        payload[0] = static_cast<std::uint8_t>(payload[0] + com_port_option::kServerOffset);
        if (changed && (*changed)[0] == payload[0])
            payload = *changed;
        const ByteFrame bytes = Sb(payload);
        answers.insert(answers.end(), bytes.begin(), bytes.end());
    }
    return answers;
}

// A server's side of a good Open: agrees and acknowledges the line as asked.
void Agree(const Client& client) {
    EXPECT_EQ(client.Read(kOffer.size()), kOffer);
    client.Send(kAgreement);
    client.Send(Acknowledgements(CommandsIn(client.Read(kLineCommandsLength))));
}

SerialError OpenFailure(SerialPort& port, std::uint32_t baud = 9600, int parity = ParityCode::Even,
                        int stopBits = StopBitsCode::One) {
    try {
        port.Open(0, baud, parity, stopBits);
    } catch (const SerialError& failure) {
        return failure;
    }
    ADD_FAILURE() << "Open succeeded";
    return SerialError(0);
}

TEST(Rfc2217Port, NegotiatesTheOptionsAndSetsTheLineByteForByte) {
    ByteFrame commands;
    ScriptServer server([&](const Client& client) {
        EXPECT_EQ(client.Read(kOffer.size()), kOffer);
        client.Send(kAgreement);
        // 19200 baud is 00 00 4B 00; 8 data bits, odd parity (2), two stop bits (2), no flow
        // control (1).
        commands = client.Read(kLineCommandsLength);
        client.Send(Acknowledgements(CommandsIn(commands)));
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name());
    port.Open(0, 19200, ParityCode::Odd, StopBitsCode::Two);
    EXPECT_EQ(commands, Cat({Sb({1, 0x00, 0x00, 0x4B, 0x00}), Sb({2, 8}), Sb({3, 2}), Sb({4, 2}),
                             Sb({5, 1})}));
    EXPECT_EQ(port.AcknowledgedLine().baudRate, 19200u);
    EXPECT_EQ(port.AcknowledgedLine().parity, com_port_option::kParityOdd);
    EXPECT_EQ(port.AcknowledgedLine().stopSize, com_port_option::kStopTwo);
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Close(); // twice is harmless
}

struct RefusalCase {
    const char* name;
    ByteFrame answer; // the server's answer in place of the acknowledgement
    PortSetting setting;
    const char* requested;
    const char* answered;
};

class SettingRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SettingRefusal, NamesTheSettingWhatWasAskedAndWhatTheServerSaid) {
    const RefusalCase& c = GetParam();
    ScriptServer server([&](const Client& client) {
        EXPECT_EQ(client.Read(kOffer.size()), kOffer);
        client.Send(kAgreement);
        client.Send(Acknowledgements(CommandsIn(client.Read(kLineCommandsLength)), c.answer));
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name());
    const SerialError failure = OpenFailure(port, 9600, ParityCode::Odd, StopBitsCode::Two);
    EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EINVAL));
    EXPECT_EQ(failure.Failure().problem, PortProblem::SettingRefused);
    EXPECT_EQ(failure.Failure().setting, c.setting);
    EXPECT_EQ(failure.Failure().requested, c.requested);
    EXPECT_EQ(failure.Failure().answered, c.answered);
    EXPECT_FALSE(failure.PortVanished());
    const std::string text = failure.GetErrorText();
    EXPECT_NE(text.find(ToString(server.Name())), std::string::npos) << text;
    EXPECT_NE(text.find(c.requested), std::string::npos) << text;
    EXPECT_TRUE(port.IsOpen()); // connected: the caller's Close releases it
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingRefusal,
    ::testing::Values(
        RefusalCase{"BaudRate", {101, 0, 0, 0x4B, 0}, PortSetting::BaudRate, "9600", "19200"},
        RefusalCase{"DataBits", {102, 7}, PortSetting::DataBits, "8", "7"},
        RefusalCase{"Parity", {103, 1}, PortSetting::Parity, "odd", "none"},
        RefusalCase{"StopBits", {104, 1}, PortSetting::StopBits, "2", "1"},
        RefusalCase{"UnknownParity", {103, 9}, PortSetting::Parity, "odd", "value 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Port, AServerWithoutTheComPortOptionIsToldApart) {
    ScriptServer server([](const Client& client) {
        client.Read(kOffer.size());
        client.Send(Cat({Option(kDont, kComPortOption), Option(kDo, kBinary)}));
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name(), kShortTimeout);
    const SerialError failure = OpenFailure(port);
    EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EPROTONOSUPPORT));
    EXPECT_EQ(failure.Failure().problem, PortProblem::NotRfc2217);
}

// Silence at each step: before the option is agreed, and after it for the line's answers.
TEST(Rfc2217Port, AServerThatNeverAnswersEndsOpenAtTheTimeOut) {
    struct Case {
        bool agree;
        PortSetting waitingFor;
    };
    for (const Case c : {Case{false, PortSetting::None}, Case{true, PortSetting::BaudRate}}) {
        SCOPED_TRACE(c.agree ? "after the agreement" : "before it");
        ScriptServer server([&](const Client& client) {
            client.Read(kOffer.size());
            if (c.agree)
                client.Send(kAgreement);
            client.AwaitClose();
        });
        Rfc2217Port port(server.Name(), kShortTimeout);
        const auto start = std::chrono::steady_clock::now();
        const SerialError failure = OpenFailure(port);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(ETIMEDOUT));
        EXPECT_EQ(failure.Failure().problem, PortProblem::NoAnswer);
        EXPECT_EQ(failure.Failure().setting, c.waitingFor);
        EXPECT_FALSE(failure.PortVanished());
        EXPECT_GE(took, kShortTimeout);
        EXPECT_LT(took, 10 * kShortTimeout);
        port.Close();
    }
}

TEST(Rfc2217Port, GarbageTelnetIsSkippedAndOtherOptionsAreRefused) {
    ByteFrame refusals;
    ScriptServer server([&](const Client& client) {
        EXPECT_EQ(client.Read(kOffer.size()), kOffer);
        client.Send(Cat({
            {kIac, 241},                      // NOP
            {kIac, 246},                      // are you there
            {kIac, 0x42},                     // IAC before no command at all
            Option(kWill, 1),                 // ECHO: refused
            Option(kDo, 24),                  // TERMINAL-TYPE: refused
            {kIac, kSb, 24, 1, 2, kIac, kSe}, // another option's subnegotiation
            {kIac, kSb, kComPortOption, 107}, // broken off by a command ...
            {kIac, 241},                      // ... NOP
            Sb({106, 0x60}),                  // line state notification
            kAgreement,
        }));
        refusals = client.Read(6);
        const auto commands = CommandsIn(client.Read(kLineCommandsLength));
        client.Send(Cat({Sb({107, 0x30}), Acknowledgements(commands), Sb({107, 0x31})}));
        // Data with a doubled 0xFF, commands and notifications in between.
        client.Send(Cat({{0x01, kIac, kIac, 0x03, kIac, 241, 0x04},
                         Sb({107, 0xB0}),
                         {0x05},
                         Sb({112, 1}),
                         {kIac, kSb, 99, kIac, kIac, kIac, kSe, 0x06}}));
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name());
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(refusals, Cat({Option(kDont, 1), Option(kWont, 24)}));
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 6; }));
    ByteFrame data;
    for (int i = 0; i < 6; ++i)
        data.push_back(port.ReadByte());
    EXPECT_EQ(data, ByteFrame({0x01, 0xFF, 0x03, 0x04, 0x05, 0x06}));
}

// The first request also asks for the flow control in force, which times the round trip; while
// that is not answered, no other question goes.
TEST(Rfc2217Port, DataBytes0xFFAreDoubledOnTheWay) {
    const ByteFrame question = Sb({5, 0});
    ByteFrame received;
    {
        ScriptServer server([&](const Client& client) {
            Agree(client);
            received = client.Read(question.size() + 8);
            client.AwaitClose();
        });
        Rfc2217Port port(server.Name());
        port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
        port.Write({0x01, 0xFF});
        port.Write({0x02, 0xFF});
    } // the server has read what came
    EXPECT_EQ(received, Cat({question, {0x01, 0xFF, 0xFF}, {0x02, 0xFF, 0xFF}}));
}

// Each answer to a question of the port that comes while it waits is a sample of the round trip.
TEST(Rfc2217Port, TheServersAnswersTimeTheRoundTrip) {
    ScriptServer server([&](const Client& client) {
        Agree(client);
        for (int request = 0; request < 3; ++request) {
            client.ReadThrough({0x42});
            std::this_thread::sleep_for(40ms);
            client.Send(Sb({105, 1}));
        }
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name());
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    for (int request = 0; request < 3; ++request) {
        const auto samples = port.MeasuredRoundTrip();
        const auto written = std::chrono::steady_clock::now();
        port.Write({0x42});
        port.WaitWatching(written, 100ms, [] { return false; });
        EXPECT_NE(port.MeasuredRoundTrip(), samples) << "request " << request;
    }
    EXPECT_GE(*port.MeasuredRoundTrip(), 10ms); // smoothed from the opening's quicker ones
    EXPECT_GE(port.ExtraWait(), 40ms);
}

// What the server had sent before it purged is dropped; what comes after its acknowledgement is
// the new reply.
TEST(Rfc2217Port, APurgeDropsWhatCameBeforeTheServersAcknowledgement) {
    const ByteFrame purge = Sb({12, 1});
    ScriptServer server([&](const Client& client) {
        Agree(client);
        client.Send({0xAA, 0xBB});
        EXPECT_EQ(client.ReadThrough(purge), purge);
        client.Send({0xCC}); // still on its way when the server purged
        std::this_thread::sleep_for(50ms);
        client.Send(Cat({Sb({112, 1}), {0x11, 0x22}}));
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name());
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 2; }));
    port.PurgeInput();
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 2; }));
    EXPECT_EQ(port.ReadByte(), 0x11);
    EXPECT_EQ(port.ReadByte(), 0x22);
}

// The reply after the unanswered purge is lost, the next ones come: the port purges itself.
TEST(Rfc2217Port, AServerThatNeverAcknowledgesAPurgeIsPurgedForLocally) {
    const ByteFrame purge = Sb({12, 1});
    ByteFrame afterPurge;
    ScriptServer server([&](const Client& client) {
        Agree(client);
        client.ReadThrough(purge);
        client.ReadThrough({0x33});
        client.Send({0xAA});
        afterPurge = client.ReadThrough({0x10});
        client.Send({0xBB});
        client.AwaitClose();
    });
    Rfc2217Port port(server.Name(), kShortTimeout);
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    port.PurgeInput();
    port.Write({0x33});
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(port.GetInputQueueLength(), 0u);
    port.PurgeInput();
    port.Write({0x10});
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 1; }));
    EXPECT_EQ(port.ReadByte(), 0xBB);
    EXPECT_EQ(std::ranges::search(afterPurge, purge).size(), 0u) << "a second purge";
}

TEST(RoundTrip, SettlesOnWhatTheSamplesShowAndKeepsAMarginForTheirSpread) {
    RoundTrip steady;
    EXPECT_EQ(steady.AddedWait(), 0ms);
    steady.Add(100ms);
    EXPECT_EQ(steady.AddedWait(), 300ms); // one sample: half of it again as its deviation
    for (int i = 0; i < 40; ++i)
        steady.Add(100ms);
    EXPECT_EQ(*steady.Smoothed(), 100ms);
    EXPECT_LE(steady.AddedWait(), 101ms);

    RoundTrip jittery;
    for (int i = 0; i < 40; ++i)
        jittery.Add(i % 2 ? 80ms : 120ms);
    const double smoothed = std::chrono::duration<double, std::milli>(*jittery.Smoothed()).count();
    EXPECT_NEAR(smoothed, 100, 3);
    EXPECT_GE(jittery.AddedWait(), 170ms); // four deviations of 20 ms on top
    EXPECT_LE(jittery.AddedWait(), 190ms);
}

// A server that closes in the middle of a reply: the bytes that came are read, then the
// connection is lost, which counts as a vanished port.
TEST(Rfc2217Port, AServerThatClosesMidReadingLosesTheConnection) {
    ScriptServer server([&](const Client& client) {
        Agree(client);
        client.Read(Sb({5, 0}).size() + 8); // the question for the flow control, the request
        client.Send({0x01, 0x03, 0x08});
    });
    Rfc2217Port port(server.Name());
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    port.Write({0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09});
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 3; }));
    for (std::uint8_t expected : {0x01, 0x03, 0x08})
        EXPECT_EQ(port.ReadByte(), expected);
    try {
        EXPECT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 99; }));
        FAIL() << "the connection outlived its server";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EIO));
        EXPECT_EQ(failure.Failure().problem, PortProblem::ConnectionLost);
        EXPECT_EQ(failure.Failure().cause, 0);
        EXPECT_TRUE(failure.PortVanished());
        EXPECT_NE(failure.GetErrorText().find("closed by the server"), std::string::npos);
    }
    EXPECT_THROW(port.Write({0x01}), SerialError);
    EXPECT_THROW(port.ReadByte(), SerialError);
}

TEST(Rfc2217Port, AServerThatClosesDuringTheNegotiationLosesTheConnection) {
    ScriptServer server([](const Client& client) { client.Read(kOffer.size()); });
    Rfc2217Port port(server.Name());
    const SerialError failure = OpenFailure(port);
    EXPECT_EQ(failure.Failure().problem, PortProblem::ConnectionLost);
}

TEST(NetworkPort, OperationsOnAClosedPortRaiseEbadf) {
    PortName name;
    name.kind = PortKind::Rfc2217;
    name.host = "127.0.0.1";
    name.port = 1;
    Rfc2217Port port(name);
    for (const auto& operation : std::initializer_list<std::function<void()>>{
             [&] { port.Write({1}); }, [&] { port.PurgeInput(); },
             [&] { port.GetInputQueueLength(); }, [&] { port.ReadByte(); }}) {
        try {
            operation();
            ADD_FAILURE() << "an operation on a closed port went through";
        } catch (const SerialError& failure) {
            EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EBADF));
        }
    }
}

// A port of the loopback address that nobody listens on.
std::uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(NetworkPort, ServersThatCannotBeReachedAreVanishedPorts) {
    PortName refused;
    refused.kind = PortKind::RawTcp;
    refused.host = "127.0.0.1";
    refused.port = ClosedPort();
    // A label of 64 letters is no DNS name: the resolver refuses it without asking the network.
    PortName unknown = refused;
    unknown.kind = PortKind::Rfc2217;
    unknown.host = std::string(64, 'a');
    struct Case {
        PortName name;
        PortProblem problem;
        std::uint32_t code;
    };
    for (const Case& c : {Case{refused, PortProblem::Unreachable, ECONNREFUSED},
                          Case{unknown, PortProblem::HostNotFound, ENXIO}}) {
        SCOPED_TRACE(ToString(c.name));
        const std::unique_ptr<SerialPort> port =
            c.name.kind == PortKind::RawTcp
                ? std::unique_ptr<SerialPort>(std::make_unique<RawTcpPort>(c.name))
                : std::make_unique<Rfc2217Port>(c.name);
        const SerialError failure = OpenFailure(*port);
        EXPECT_EQ(failure.m_errorCode, c.code);
        EXPECT_EQ(failure.Failure().problem, c.problem);
        EXPECT_EQ(failure.Failure().port, ToString(c.name));
        EXPECT_TRUE(failure.PortVanished());
        EXPECT_FALSE(port->IsOpen());
    }
}

// A server that sends without pause: the port keeps no more than a few replies' worth, takes a
// bounded amount per look, and reports the flood.
TEST(RawTcpPort, AServerThatFloodsIsHeldToAFewRepliesAndReported) {
    std::atomic<bool> gone{false};
    ScriptServer server([&](const Client& client) {
        const ByteFrame chunk(4096, 0x55);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!gone && std::chrono::steady_clock::now() < end && client.TrySend(chunk)) {
        }
    });
    RawTcpPort port(server.Name(PortKind::RawTcp));
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    std::uint32_t longest = 0;
    try {
        for (int look = 0; look < 5000; ++look) {
            longest = std::max(longest, port.GetInputQueueLength());
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no flood reported";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.Failure().problem, PortProblem::Flooding);
        EXPECT_FALSE(failure.PortVanished());
    }
    EXPECT_LE(longest, kLongestQueue);
    gone = true;
    port.Close();
}

TEST(RawTcpPort, FramesGoThroughAsTheyAreAndAPurgeDropsWhatCame) {
    ByteFrame received;
    ScriptServer server([&](const Client& client) {
        received = client.Read(3);
        client.Send({0xFF, 0x01});
        client.Read(1);
        client.Send({0x02, 0xFF});
        client.AwaitClose();
    });
    PortName name = server.Name(PortKind::RawTcp);
    name.latency = 25ms;
    RawTcpPort port(name);
    EXPECT_EQ(port.ExtraWait(), 25ms);
    port.Open(0, 19200, ParityCode::Odd, StopBitsCode::Two);
    port.Write({0x01, 0xFF, 0x02});
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 2; }));
    EXPECT_EQ(received, ByteFrame({0x01, 0xFF, 0x02}));
    port.PurgeInput();
    EXPECT_EQ(port.GetInputQueueLength(), 0u);
    port.Write({0x03});
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == 2; }));
    EXPECT_EQ(port.ReadByte(), 0x02);
    EXPECT_EQ(port.ReadByte(), 0xFF);
}

// The gateway's side, byte for byte: the RTU request goes out as a Modbus TCP request, and only
// the reply with the transaction identifier of the last request comes back, as the RTU frame.
TEST(ModbusTcpPort, CarriesRequestsWithTheirHeaderAndDropsLateReplies) {
    ByteFrame first;
    ByteFrame second;
    ScriptServer server([&](const Client& client) {
        first = client.Read(12);
        second = client.Read(12);
        // The first request's reply comes late, after the second was sent; then the second's,
        // split in two.
        client.Send({0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x0B});
        client.Send({0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02});
        client.Send({0x12, 0x34});
        client.AwaitClose();
    });
    ModbusTcpPort port(server.Name(PortKind::ModbusTcp));
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ModbusMaster::BuildRequest(request, 7, 3, 0, 4, 0);
    port.Write(request);
    ModbusMaster::BuildRequest(request, 1, 3, 0x10, 1, 0);
    port.Write(request);
    ByteFrame reply{0x01, 0x03, 0x02, 0x12, 0x34};
    ModbusMaster::AppendCrc(reply);
    ASSERT_TRUE(Eventually([&] { return port.GetInputQueueLength() == reply.size(); }));
    EXPECT_EQ(first, ByteFrame({0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0, 0, 0, 4}));
    EXPECT_EQ(second, ByteFrame({0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0, 0x10, 0, 1}));
    ByteFrame response;
    EXPECT_EQ(ModbusMaster::ReadResponse(port, request, response), ResponseStatus::Accepted);
    EXPECT_EQ(response, reply);
}

TEST(ModbusTcpPort, RefusesRawBytesAndAServerThatIsNoModbusTcpGateway) {
    ScriptServer server([&](const Client& client) {
        client.Read(12);
        client.Send({'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e', 'a', 'd', 'y'});
        client.AwaitClose();
    });
    ModbusTcpPort port(server.Name(PortKind::ModbusTcp));
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    try {
        port.Write({0x7E, 0x01, 0x02}); // a bootloader's bytes, no RTU frame
        ADD_FAILURE() << "raw bytes went through";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.Failure().problem, PortProblem::RequestsOnly);
        EXPECT_FALSE(failure.PortVanished());
    }
    ByteFrame request;
    ModbusMaster::BuildRequest(request, 1, 3, 0, 4, 0);
    port.Write(request);
    try {
        Eventually([&] { return port.GetInputQueueLength() > 0; });
        ADD_FAILURE() << "the server's text was taken for a reply";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.Failure().problem, PortProblem::NotModbusTcp);
        EXPECT_NE(failure.GetErrorText().find("Modbus TCP"), std::string::npos);
    }
}

} // namespace
} // namespace koravin
