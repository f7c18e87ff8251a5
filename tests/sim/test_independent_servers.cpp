// The ports on the network against servers that are not ours: ser2net as an RFC 2217 server and
// socat as a raw TCP gateway, each on the loopback address in front of koravin-sim's
// pseudo-terminal. The pty shows the simulator the line the server has set, so a device answers
// only when the settings the tool asked for reached the line (with the pty's rule that even and
// no parity look the same).

#include "frames.h"
#include "simulator_test.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/port_map.h"
#include "link/raw_tcp_port.h"
#include "link/rfc2217_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace koravin::sim {
namespace {

using test::Frame;
using namespace std::chrono_literals;

// A port of the loopback address that is free now.
std::uint16_t FreePort() {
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

// Whether a socket listens on 127.0.0.1:port, as the kernel's table says: asking by connecting
// would use up the one connection a server without fork serves.
bool IsListening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A")
            return true;
    }
    return false;
}

// A server program, ended with SIGTERM (SIGKILL after 5 s) however the test ends.
class ServerProcess {
public:
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  std::uint16_t port) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        // Up once it listens.
        for (int i = 0; i < 500 && m_pid > 0 && !IsListening(port); ++i)
            usleep(10'000);
        m_listening = m_pid > 0 && IsListening(port);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { test::EndProcess(m_pid); }
    bool Listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};

class IndependentServer : public test::SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        const auto pty = DevicePathOfCom(3);
        ASSERT_TRUE(pty);
        pty_ = *pty;
    }

    PortName Name(PortKind kind) const {
        PortName name;
        name.kind = kind;
        name.host = "127.0.0.1";
        name.port = port_;
        // Two programs pass the bytes on between the tool and the simulator.
        name.latency = 20ms;
        return name;
    }

    std::string pty_;
    std::uint16_t port_ = FreePort();
};

TEST_F(IndependentServer, Ser2netSetsTheLineAsTheToolAsks) {
    ASSERT_STRNE(KORAVIN_SER2NET, "") << "ser2net is not installed (scripts/setup installs it)";
    char pidFile[] = "/tmp/koravin-ser2net-pid.XXXXXX";
    const int pidFd = mkstemp(pidFile);
    ASSERT_GE(pidFd, 0);
    close(pidFd);
    // No UUCP lock (-u): the simulator's pty is no device anyone else would take.
    const ServerProcess ser2net(
        KORAVIN_SER2NET,
        {"-n", "-u", "-P", pidFile, "-Y", "connection: &bus", "-Y",
         "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port_), "-Y",
         "  connector: serialdev," + pty_ + ",9600n81,local"},
        port_);
    ASSERT_TRUE(ser2net.Listening());

    struct Case {
        int address;
        std::uint32_t baud;
        int parity;
        int stopBits;
        ResponseStatus expected;
    };
    const Case cases[] = {
        {1, 9600, ParityCode::Even, StopBitsCode::One, ResponseStatus::Accepted},
        {1, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::NothingReceived},
        {1, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
        {12, 19200, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::Two, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
    };
    Rfc2217Port port(Name(PortKind::Rfc2217));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " at " << c.baud << " parity "
                                        << c.parity << " stop " << c.stopBits);
        port.Open(0, c.baud, c.parity, c.stopBits);
        EXPECT_EQ(port.AcknowledgedLine().baudRate, c.baud);
        EXPECT_EQ(Probe(port, c.address), c.expected)
            << "received " << ::testing::PrintToString(response_);
        port.Close();
    }
    unlink(pidFile);
}

TEST_F(IndependentServer, SocatPassesTheFramesThroughOnItsFixedLine) {
    ASSERT_STRNE(KORAVIN_SOCAT, "") << "socat is not installed (scripts/setup installs it)";
    // The gateway's line: 9600 baud, one stop bit, and on the pty no parity, which is even parity
    // there (a pty refuses a parity it cannot keep): as devices 1 and 7 have it.
    const ServerProcess socat(KORAVIN_SOCAT,
                              {"TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
                               "FILE:" + pty_ + ",rawer,b9600,cs8,cstopb=0"},
                              port_);
    ASSERT_TRUE(socat.Listening());
    RawTcpPort port(Name(PortKind::RawTcp));
    port.Open(0, 19200, ParityCode::Odd, StopBitsCode::Two); // the gateway keeps its own line
    EXPECT_EQ(Probe(port, 7), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({7, 3, 8, 0, 7, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Probe(port, 33), ResponseStatus::NothingReceived);
}

} // namespace
} // namespace koravin::sim
