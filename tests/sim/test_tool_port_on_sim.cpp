// The tool's own serial port against koravin-sim on real ptys, with real waits.

#include "frames.h"
#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace koravin::sim {
namespace {

using test::Frame;
using namespace std::chrono_literals;

// koravin-sim serving the demo bus in a fresh ports directory that KORAVIN_PORTS names; ended
// with SIGTERM and cleaned away however the test ends.
class SimulatorProcess {
public:
    SimulatorProcess() {
        char pattern[] = "/tmp/koravin-sim-test.XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string ports = (dir_ / "ports").string();
        const char* argv[] = {KORAVIN_SIM_PROGRAM, "--ports-dir", ports.c_str(), nullptr};
        const int spawned = posix_spawn(&pid_, KORAVIN_SIM_PROGRAM, &actions, nullptr,
                                        const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = out[0];
        if (spawned != 0)
            pid_ = -1;
        setenv("KORAVIN_PORTS", ports.c_str(), 1);
    }

    ~SimulatorProcess() {
        unsetenv("KORAVIN_PORTS");
        Stop();
        close(stdout_);
        std::filesystem::remove_all(dir_);
    }

    // True once the program has said "ready", waiting at most 10 s.
    bool Ready() {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd fd{stdout_, POLLIN, 0};
            char buffer[64];
            if (pid_ < 0 || poll(&fd, 1, 10'000) != 1)
                return false;
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text == "ready\n";
    }

    // Ends it with SIGTERM; its exit status, or -1 if it did not end normally within 5 s (it is
    // then killed).
    int Stop() {
        if (pid_ < 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 500 && ended == 0; ++i) {
            ended = waitpid(pid_, &status, WNOHANG);
            if (ended == 0)
                usleep(10'000);
        }
        if (ended == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status = -1;
        }
        pid_ = -1;
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path PortsDir() const { return dir_ / "ports"; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int stdout_ = -1;
};

class ToolPortOnSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(simulator_.Ready()); }

    // A probe of registers 0..3 with the scan's wait at 9600 baud and above.
    ResponseStatus Probe(SerialPort& port, int address) {
        ModbusMaster::BuildRequest(request_, address, 3, 0, 4, 0);
        port.Write(request_);
        Wait(100ms);
        return ModbusMaster::ReadResponse(port, request_, response_);
    }

    SimulatorProcess simulator_;
    ByteFrame request_;
    ByteFrame response_;
};

TEST_F(ToolPortOnSimulatorTest, ProbeAnsweredAndThePortHeldExclusively) {
    SerialPort port;
    port.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(port, 1), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({1, 3, 8, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Probe(port, 2), ResponseStatus::NothingReceived);

    SerialPort second;
    try {
        second.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
        ADD_FAILURE() << "a second open of COM3 succeeded";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.m_errorCode, static_cast<std::uint32_t>(EBUSY));
    }
    second.Close();
    port.Close();
    // The simulator holds nothing of the port: once closed it can be opened again.
    second.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(second, 7), ResponseStatus::Accepted);
}

TEST_F(ToolPortOnSimulatorTest, DevicesAnswerOnlyTheirLineSettings) {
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
        {1, 9600, ParityCode::Even, StopBitsCode::Two, ResponseStatus::NothingReceived},
        // A pty cannot tell even parity from none.
        {1, 9600, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {12, 19200, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {12, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::Two, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " at " << c.baud << " parity "
                                        << c.parity << " stop " << c.stopBits);
        SerialPort port;
        port.Open(3, c.baud, c.parity, c.stopBits);
        EXPECT_EQ(Probe(port, c.address), c.expected)
            << "received " << ::testing::PrintToString(response_);
    }
}

TEST_F(ToolPortOnSimulatorTest, SettingsWriteIsFollowedByTheNewSettings) {
    SerialPort port;
    port.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    // Address 8, 19200 baud, odd parity, one stop bit, factor 5.
    ModbusMaster::BuildRequest(request_, 7, 16, 0, 5, 0, {0, 8, 0, 2, 0, 2, 0, 1, 0, 5});
    port.Write(request_);
    Wait(250ms);
    EXPECT_EQ(ModbusMaster::ReadResponse(port, request_, response_), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({7, 16, 0, 0, 0, 5}));
    EXPECT_EQ(Probe(port, 7), ResponseStatus::NothingReceived);
    port.Close();
    port.Open(3, 19200, ParityCode::Odd, StopBitsCode::One);
    EXPECT_EQ(Probe(port, 8), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({8, 3, 8, 0, 8, 0, 2, 0, 2, 0, 1}));
}

TEST(ToolPortOnSimulator, EndsOnSigtermAndTakesItsEntriesAlong) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Ready());
    EXPECT_TRUE(std::filesystem::is_symlink(simulator.PortsDir() / "COM3"));
    EXPECT_EQ(simulator.Stop(), 0);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(simulator.PortsDir() / "COM3")));
}

} // namespace
} // namespace koravin::sim
