// koravin-cli's read against two independent Modbus slaves on pseudo-terminals: pymodbus's serial
// server, and libmodbus's unit-test-server, whose special registers answer with an exception,
// from a wrong slave id, and late.
#include "../link/pty_fixture.h"
#include "cli_process.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <csignal>
#include <spawn.h>
#include <stop_token>
#include <thread>

namespace koravin::cli::test {
namespace {

using koravin::test::Eventually;
using koravin::test::PtyPair;
using nlohmann::json;

// A null-modem cable between the two ptys' master sides.
class PtyBridge {
public:
    PtyBridge(int a, int b)
        : m_thread([a, b](std::stop_token stop) {
              pollfd sides[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
              while (!stop.stop_requested()) {
                  if (::poll(sides, 2, 10) <= 0)
                      continue;
                  for (int k = 0; k < 2; ++k) {
                      if (!(sides[k].revents & POLLIN))
                          continue;
                      std::uint8_t chunk[512];
                      const ssize_t n = ::read(sides[k].fd, chunk, sizeof chunk);
                      if (n > 0 && ::write(sides[1 - k].fd, chunk, static_cast<size_t>(n)) != n)
                          return;
                  }
              }
          }) {}

private:
    std::jthread m_thread;
};

// A program serving one end of the cable, ended with SIGTERM.
class Peer {
public:
    explicit Peer(std::vector<std::string> argv) {
        std::vector<char*> pointers;
        for (std::string& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its chatter (libmodbus's debug output) is of no interest.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The peer's side is ready once it has set its baud rate on the line.
bool LineAt(const PtyPair& pty, speed_t speed) {
    return Eventually([&] {
        const termios line = pty.MasterSettings();
        return cfgetospeed(&line) == speed;
    });
}

std::vector<std::string> Read(const std::string& device, int slave, int baud,
                              const std::string& parity, int start, int count) {
    return {"read",
            "--port",
            device,
            "--slave",
            std::to_string(slave),
            "--baud",
            std::to_string(baud),
            "--parity",
            parity,
            "--stop",
            "1",
            "--start",
            std::to_string(start),
            "--count",
            std::to_string(count),
            "--format",
            "json"};
}

json OnlyReading(const CliRun& run) {
    const std::vector<json> readings = run.Results("reading");
    EXPECT_EQ(readings.size(), 1U);
    return readings.empty() ? json() : readings[0];
}

TEST(CliIndependentSlaves, PymodbusServesTheRegistersItHolds) {
    PtyPair server;
    PtyPair client;
    const PtyBridge cable(server.Master(), client.Master());
    const Peer pymodbus(
        {KORAVIN_SYSTEM_PYTHON, KORAVIN_PYMODBUS_SLAVE, server.SlavePath(), "5", "19200"});
    ASSERT_TRUE(pymodbus.Started());
    ASSERT_TRUE(LineAt(server, B19200));

    CliRun run = RunCli(Read(client.SlavePath(), 5, 19200, "none", 10, 20));
    ASSERT_EQ(run.status, 0) << run.err;
    const json reading = OnlyReading(run);
    EXPECT_EQ(reading["outcome"], "valid");
    ASSERT_EQ(reading["registers"].size(), 20U);
    for (int address = 10; address < 30; ++address)
        EXPECT_EQ(reading["registers"][std::to_string(address)]["raw"], address * 257) << address;

    // Beyond its registers it answers with an exception; another slave does not answer.
    run = RunCli(Read(client.SlavePath(), 5, 19200, "none", 95, 10));
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(OnlyReading(run)["outcome"], "exception");
    EXPECT_EQ(OnlyReading(run)["exception_code"], 2);
    EXPECT_EQ(RunCli(Read(client.SlavePath(), 6, 19200, "none", 0, 1)).status, 4);
}

TEST(CliIndependentSlaves, LibmodbusUnitTestServerAndItsSpecialRegisters) {
    PtyPair server;
    PtyPair client;
    const PtyBridge cable(server.Master(), client.Master());
    const Peer unitTestServer({KORAVIN_UNIT_TEST_SERVER, "rtu", server.SlavePath()});
    ASSERT_TRUE(unitTestServer.Started());
    ASSERT_TRUE(LineAt(server, B115200));

    // Its registers hold what a master wrote: libmodbus's own client writes the example's values.
    {
        modbus_t* master = modbus_new_rtu(client.SlavePath().c_str(), 115200, 'N', 8, 1);
        ASSERT_NE(master, nullptr);
        modbus_set_slave(master, 17);
        ASSERT_EQ(modbus_connect(master), 0);
        const std::uint16_t values[] = {0x022B, 0x0001, 0x0064};
        EXPECT_EQ(modbus_write_registers(master, 0x160, 3, values), 3);
        modbus_close(master);
        modbus_free(master);
    }
    CliRun run = RunCli(Read(client.SlavePath(), 17, 115200, "none", 0x160, 3));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(OnlyReading(run)["registers"],
              json::parse(R"({"352":{"raw":555,"value":555},"353":{"raw":1,"value":1},
                              "354":{"raw":100,"value":100}})"));

    // An exception and a reply from another slave are told apart: each carries its own member.
    struct Case {
        const char* what;
        int start;
        int status;
        const char* outcome;
        const char* member; // the member that tells more, or none
        int value;
    };
    for (const auto& [what, start, status, outcome, member, value] : {
             Case{"an exception: server busy", 0x170, 5, "exception", "exception_code", 0x06},
             Case{"a reply from slave 18", 0x171, 5, "wrong_slave_or_function", "answered_by", 18},
             Case{"a reply 500 ms late", 0x172, 4, "no_answer", nullptr, 0},
         }) {
        run = RunCli(Read(client.SlavePath(), 17, 115200, "none", start, 1));
        EXPECT_EQ(run.status, status) << what;
        const json reading = OnlyReading(run);
        EXPECT_EQ(reading["outcome"], outcome) << what;
        for (const char* other : {"exception_code", "answered_by"}) {
            if (member && std::string_view(member) == other)
                EXPECT_EQ(reading[other], value) << what;
            else
                EXPECT_FALSE(reading.contains(other)) << what;
        }
    }

    // A slow converter: the late reply arrives within the fixed wait and the extra one.
    std::vector<std::string> slow = Read(client.SlavePath(), 17, 115200, "none", 0x172, 1);
    slow.insert(slow.end(), {"--extra-wait", "600"});
    run = RunCli(slow);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(OnlyReading(run)["outcome"], "valid");
}

} // namespace
} // namespace koravin::cli::test
