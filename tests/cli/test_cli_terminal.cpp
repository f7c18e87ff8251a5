// koravin-cli and terminals: the terminal it runs on is no port, and a terminal used as a port
// gets its settings back however the run ends.
#include "../link/pty_fixture.h"
#include "cli_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/ioctl.h>

namespace koravin::cli::test {
namespace {

using koravin::test::PtyPair;

// A terminal's settings that matter to whoever types on it.
void ExpectCooked(const termios& settings, const std::string& what) {
    EXPECT_TRUE(settings.c_lflag & ICANON) << what;
    EXPECT_TRUE(settings.c_lflag & ECHO) << what;
    EXPECT_TRUE(settings.c_lflag & ISIG) << what;
    EXPECT_TRUE(settings.c_oflag & OPOST) << what;
}

termios SettingsOf(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

// koravin-cli in a session of its own whose controlling terminal is the pty, as in a terminal
// window: its status and what it wrote there.
std::pair<int, std::string> RunOnTerminal(const PtyPair& pty, const std::string& port) {
    const pid_t pid = fork();
    if (pid == 0) {
        // setsid puts the child in a new session with no controlling terminal, so the pty opened
        // next can become its controlling terminal through TIOCSCTTY, and /dev/tty in the child
        // then names this pty.
        setsid();
        const int terminal = open(pty.SlavePath().c_str(), O_RDWR);
        ioctl(terminal, TIOCSCTTY, 0);
        // All three standard streams go to the terminal, so whatever the CLI writes arrives at the
        // master side, where the parent reads it.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(terminal, fd);
        execl(KORAVIN_CLI_PROGRAM, KORAVIN_CLI_PROGRAM, "read", "--port", port.c_str(), "--slave",
              "1", "--baud", "9600", "--parity", "even", "--stop", "1", nullptr);
        // Reached only if execl fails; the parent then sees status 127, which never matches the
        // expected 2.
        _exit(127);
    }
    int status = 0;
    // The parent waits for the child to end before draining the master, so the text read is all
    // the child wrote.
    waitpid(pid, &status, 0);
    std::string said;
    pollfd ready{pty.Master(), POLLIN, 0};
    char chunk[512];
    // The loop ends once nothing arrives within 100 ms, or once read reports an end or an error.
    while (poll(&ready, 1, 100) == 1) {
        const ssize_t n = read(pty.Master(), chunk, sizeof chunk);
        if (n <= 0)
            break;
        said.append(chunk, static_cast<std::size_t>(n));
    }
    // A child ended by a signal gives -1, so it cannot pass as any exit status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST(CliTerminal, TheTerminalItRunsOnIsNoPort) {
    // The slave's own path and /dev/tty name the same terminal here; both must be refused with
    // status 2 and leave the terminal cooked.
    for (const bool byPath : {false, true}) {
        const PtyPair pty;
        const std::string port = byPath ? pty.SlavePath() : "/dev/tty";
        const auto [status, said] = RunOnTerminal(pty, port);
        EXPECT_EQ(status, 2) << port << ": " << said;
        EXPECT_NE(said.find("koravin-cli: " + port + " is this session's terminal, not a bus"),
                  std::string::npos)
            << said;
        ExpectCooked(SettingsOf(pty.Slave()), port);
    }
}

TEST(CliTerminal, ATerminalUsedAsAPortGetsItsSettingsBack) {
    struct Case {
        const char* what;
        std::vector<std::string> more;
        int signal; // 0: none
        int status;
    };
    // The expected statuses: 4 when no device answers; a signal gives 128 plus its number, so
    // SIGTERM (15) gives 143 and SIGINT (2) gives 130.
    for (const auto& [what, more, signal, status] : {
             Case{"a reading nobody answers", {}, 0, 4},
             Case{"a cyclic reading ended by SIGTERM", {"--interval", "100"}, SIGTERM, 143},
             Case{"... by SIGINT", {"--interval", "100"}, SIGINT, 130},
         }) {
        const PtyPair pty;
        // Checking the settings before the run ties the check after the run to a known cooked
        // start.
        ExpectCooked(SettingsOf(pty.Slave()), "before");
        std::vector<std::string> arguments = {
            "read", "--port",   pty.SlavePath(), "--slave", "1", "--baud",
            "9600", "--parity", "even",          "--stop",  "1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const CliRun run =
            RunCli(arguments, [&, sent = false](pid_t pid, const std::string& out, auto) mutable {
                // The signal goes once, after the first whole line on stdout, so it hits a cyclic
                // reading that is under way; sent is a mutable capture that keeps it from being
                // sent twice.
                if (signal != 0 && !sent && std::ranges::count(out, '\n') >= 1) {
                    kill(pid, signal);
                    sent = true;
                }
                return false;
            });
        EXPECT_EQ(run.status, status) << what << ": " << run.err;
        ExpectCooked(SettingsOf(pty.Slave()), what);
    }
}

} // namespace
} // namespace koravin::cli::test
