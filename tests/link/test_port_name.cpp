// Port names as a command line or a ports-folder file gives them, and the telnet stream that RFC
// 2217 rides on.

#include "link/port_name.h"
#include "link/telnet_stream.h"

#include <gtest/gtest.h>

namespace koravin {
namespace {

using namespace std::chrono_literals;

// One accepted name and what it must parse to; host holds the device path for device names, number
// holds the COM number or the TCP port, and written is the form ToString must give.
struct NameCase {
    const char* text;
    PortKind kind;
    const char* host; // or the device path
    int number;       // the COM number or the TCP port
    int latency;
    const char* written; // the one written form
};

// Lets gtest show each case by its input text.
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.text;
}

class GoodPortNames : public ::testing::TestWithParam<NameCase> {};

// Besides the fields, the written form must parse back to an equal PortName, so ToString and
// ParsePortName stay inverses.
TEST_P(GoodPortNames, AreTakenAndWrittenInOneForm) {
    const NameCase& c = GetParam();
    const auto parsed = ParsePortName(c.text);
    ASSERT_TRUE(std::holds_alternative<PortName>(parsed)) << std::get<std::string>(parsed);
    const PortName& name = std::get<PortName>(parsed);
    EXPECT_EQ(name.kind, c.kind);
    // The default branch covers both network kinds, Rfc2217 and RawTcp.
    switch (c.kind) {
    case PortKind::ComNumber:
        EXPECT_EQ(name.comNumber, c.number);
        EXPECT_EQ(name.OpenNumber(), c.number);
        break;
    case PortKind::Device:
        EXPECT_EQ(name.device, c.host);
        EXPECT_EQ(name.OpenNumber(), 0);
        break;
    default:
        EXPECT_EQ(name.host, c.host);
        EXPECT_EQ(name.port, c.number);
        EXPECT_EQ(name.latency.count(), c.latency);
        EXPECT_TRUE(name.IsRemote());
    }
    EXPECT_EQ(ToString(name), c.written);
    EXPECT_EQ(std::get<PortName>(ParsePortName(ToString(name))), name);
}

// The scheme and "com" are read in any letter case but written in one; latency=0 is dropped from
// the written form; IPv6 hosts are kept without brackets but written with them; a zone after '%'
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, GoodPortNames,
    ::testing::Values(NameCase{"COM5", PortKind::ComNumber, "", 5, 0, "COM5"},
                      NameCase{"com254", PortKind::ComNumber, "", 254, 0, "COM254"},
                      NameCase{"/dev/ttyUSB0", PortKind::Device, "/dev/ttyUSB0", 0, 0,
                               "/dev/ttyUSB0"},
                      NameCase{"rfc2217://plant-gw:4001", PortKind::Rfc2217, "plant-gw", 4001, 0,
                               "rfc2217://plant-gw:4001"},
                      NameCase{"RFC2217://10.0.0.7:4001?latency=20", PortKind::Rfc2217, "10.0.0.7",
                               4001, 20, "rfc2217://10.0.0.7:4001?latency=20"},
                      NameCase{"tcp://gw.plant_1.example:502?latency=0", PortKind::RawTcp,
                               "gw.plant_1.example", 502, 0, "tcp://gw.plant_1.example:502"},
                      NameCase{"tcp://[::1]:65535?latency=60000", PortKind::RawTcp, "::1", 65535,
                               60000, "tcp://[::1]:65535?latency=60000"},
                      NameCase{"rfc2217://[fe80::1%eth0]:4001", PortKind::Rfc2217, "fe80::1%eth0",
                               4001, 0, "rfc2217://[fe80::1%eth0]:4001"}));

class BadPortNames : public ::testing::TestWithParam<const char*> {};

// The refusal text must quote the rejected input, so the user sees what was typed.
TEST_P(BadPortNames, AreRefusedWithAReason) {
    const auto parsed = ParsePortName(GetParam());
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(GetParam()), std::string::npos)
        << std::get<std::string>(parsed);
}

// Refused: COM numbers outside 1 to 254 or with a leading zero, bare device names, other schemes,
// a missing host or port, ports 0 or above 65535, any path, user part or space, broken brackets,
// parameters other than one latency of 0 to 60000, and zones that are empty, hold a space or stand
// outside brackets.
INSTANTIATE_TEST_SUITE_P(
    Names, BadPortNames,
    ::testing::Values("", "COM0", "COM255", "COM05", "ttyUSB0", "http://gw:80", "rfc2217://gw",
                      "rfc2217://:4001", "rfc2217://gw:0", "rfc2217://gw:65536", "rfc2217://gw:40a",
                      "rfc2217://gw:4001/", "rfc2217://user@gw:4001", "rfc2217://gw gw:4001",
                      "rfc2217://[::1:4001", "rfc2217://[::1]4001", "rfc2217://[zz]:4001",
                      "tcp://gw:502?", "tcp://gw:502?latency=", "tcp://gw:502?latency=-1",
                      "tcp://gw:502?latency=60001", "tcp://gw:502?timeout=5",
                      "tcp://gw:502?latency=5&x=1", "tcp://[fe80::1%]:502", "tcp://[%eth0]:502",
                      "tcp://[fe80::1%eth 0]:502", "tcp://gw%eth0:502"));

// Unlike ParsePortName, ParsePortUrl refuses device paths and COM names, since a ports-folder file
// may only name a network port.
TEST(PortUrl, AFileHoldsOnlyTheUrlForms) {
    EXPECT_TRUE(std::holds_alternative<PortName>(ParsePortUrl("tcp://gw:502")));
    EXPECT_TRUE(std::holds_alternative<std::string>(ParsePortUrl("/dev/ttyUSB0")));
    EXPECT_TRUE(std::holds_alternative<std::string>(ParsePortUrl("COM3")));
}

// What a ports-folder file may hold around its URL, as editors on either system write it.
TEST(PortEntry, TakesTheOneUrlAmongCommentsBlankLinesAndAByteOrderMark) {
    // url is nullptr where the content must be refused.
    struct Case {
        const char* what;
        std::string_view content;
        const char* url; // nullptr: refused
    };
    // A file holds exactly one URL: comments only on their own lines, blank lines anywhere, and a
    // byte-order mark only at the very start.
    const Case cases[] = {
        {"bare", "rfc2217://gw:4001", "rfc2217://gw:4001"},
        {"byte-order mark, CRLF", "\xEF\xBB\xBFrfc2217://gw:4001\r\n", "rfc2217://gw:4001"},
        {"comments and blank lines",
         "# the plant's gateway\n\n  tcp://10.1.2.3:4002?latency=20  \n# hall 2\n",
         "tcp://10.1.2.3:4002?latency=20"},
        {"a mark before a comment", "\xEF\xBB\xBF# gw\r\ntcp://gw:502\r\n", "tcp://gw:502"},
        {"only comments", "# nothing yet\n\n", nullptr},
        {"two URLs", "tcp://a:1\ntcp://b:2\n", nullptr},
        {"a comment after the URL on its line", "tcp://gw:502 # hall 2", nullptr},
        {"a mark inside", "tcp://gw:502\n\xEF\xBB\xBF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = ParsePortEntry(c.content);
        if (c.url)
            EXPECT_EQ(ToString(std::get<PortName>(parsed)), c.url);
        else
            EXPECT_TRUE(std::holds_alternative<std::string>(parsed));
    }
}

// ---- the telnet stream ----

using namespace telnet;

// Feeds the stream one byte at a time to a single reader, so its state must carry commands across
// calls; bytes that end no event give nothing.
std::vector<Event> Events(const ByteFrame& stream) {
    StreamReader reader;
    std::vector<Event> events;
    for (std::uint8_t byte : stream)
        if (auto event = reader.Feed(byte))
            events.push_back(std::move(*event));
    return events;
}

// What the events say, as text, so that a case reads as one line.
std::string Described(const std::vector<Event>& events) {
    // Writes data as "d<value>", negotiations as "n<verb>/<option>" and subnegotiations as
    // "s<option>[<payload>,]", each followed by a space.
    std::string text;
    for (const Event& event : events) {
        if (const auto* data = std::get_if<DataByte>(&event)) {
            text += "d" + std::to_string(data->value) + " ";
        } else if (const auto* n = std::get_if<Negotiation>(&event)) {
            text += "n" + std::to_string(n->verb) + "/" + std::to_string(n->option) + " ";
        } else {
            const auto& sub = std::get<Subnegotiation>(event);
            text += "s" + std::to_string(sub.option) + "[";
            for (std::uint8_t byte : sub.payload)
                text += std::to_string(byte) + ",";
            text += "] ";
        }
    }
    return text;
}

// A doubled IAC is one data byte 255; two-byte commands, IAC before a byte that is no command, and
// a stray SE vanish; a subnegotiation cut off by another command is dropped while that command
// still counts.
TEST(TelnetStream, SplitsDataFromCommands) {
    struct Case {
        const char* what;
        ByteFrame stream;
        const char* events;
    };
    const Case cases[] = {
        {"data", {1, 2, 3}, "d1 d2 d3 "},
        {"doubled 0xFF", {1, kIac, kIac, 2}, "d1 d255 d2 "},
        {"negotiation", {kIac, kDo, 44, 7}, "n253/44 d7 "},
        {"subnegotiation",
         {kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe},
         "s44[101,0,0,37,128,] "},
        {"0xFF in a subnegotiation", {kIac, kSb, 44, 1, kIac, kIac, kIac, kSe}, "s44[1,255,] "},
        {"two-byte commands skipped", {kIac, 241, 5, kIac, 246, kIac, 249, 6}, "d5 d6 "},
        {"IAC before no command", {kIac, 0x42, 7}, "d7 "},
        {"stray SE", {kIac, kSe, 8}, "d8 "},
        {"broken-off subnegotiation", {kIac, kSb, 44, 107, kIac, kWill, 1, 9}, "n251/1 d9 "},
        {"empty subnegotiation", {kIac, kSb, 44, kIac, kSe}, "s44[] "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Described(Events(c.stream)), c.events) << c.what;
}

// The payload stops at kLongestSubnegotiation bytes, the rest up to IAC SE is dropped, and the
// byte 42 after it reads as data again.
TEST(TelnetStream, ALongSubnegotiationIsCutAndTheStreamGoesOn) {
    ByteFrame stream{kIac, kSb, 44};
    stream.insert(stream.end(), 1000, 7);
    stream.insert(stream.end(), {kIac, kSe, 42});
    const auto events = Events(stream);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<Subnegotiation>(events[0]).payload.size(), kLongestSubnegotiation);
    EXPECT_EQ(std::get<DataByte>(events[1]).value, 42);
}

// EscapeData doubles each 0xFF, so the six data bytes become nine; the lone SE byte needs no
// escape. Reading the result gives back the data, and SubnegotiationBytes escapes 0xFF inside its
// payload too.
TEST(TelnetStream, WhatIsWrittenReadsBackTheSame) {
    const ByteFrame data{0, kIac, 1, kIac, kIac, kSe};
    EXPECT_EQ(EscapeData(data), ByteFrame({0, kIac, kIac, 1, kIac, kIac, kIac, kIac, kSe}));
    EXPECT_EQ(Described(Events(EscapeData(data))), "d0 d255 d1 d255 d255 d240 ");
    EXPECT_EQ(Described(Events(SubnegotiationBytes(44, {101, kIac, 2}))), "s44[101,255,2,] ");
    EXPECT_EQ(NegotiationBytes(kWill, 44), ByteFrame({kIac, kWill, 44}));
}

} // namespace
} // namespace koravin
