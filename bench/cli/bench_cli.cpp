// koravin-cli's pace, with the real program, the real serial port and real waits on pseudo-
// terminals (run by hand in a Release build: build/bench/cli/bench_cli):
//  - a scan of addresses 1..248 at 9600 baud against koravin-sim's demo bus, against the sum of
//    its fixed waits (248 x 50 ms; target <= 1.01) and against mbpoll probing the same addresses
//    with the same time-out, in the same run (target <= 1.0);
//  - the start-up: from starting the program to the first byte of its request on the wire
//    (target <= 20 ms).
// Prints the measurements and ends with 1 when a target is missed.
#include "tests/sim/simulator_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Runs the program with its output to /dev/null and waits for it; its exit status.
int RunQuietly(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From starting koravin-cli to the first byte it writes on a pty that this program holds.
double StartupToFirstByte() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return -1;
    std::vector<std::string> argv = {
        KORAVIN_CLI_PROGRAM, "read", "--port", name, "--slave",  "1",    "--baud", "115200",
        "--parity",          "none", "--stop", "1",  "--format", "jsonl"};
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    const auto started = Clock::now();
    pid_t pid = -1;
    posix_spawn(&pid, KORAVIN_CLI_PROGRAM, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    double elapsed = -1;
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) == 1)
        elapsed = Seconds(Clock::now() - started);
    waitpid(pid, nullptr, 0);
    close(master);
    close(slave);
    return elapsed;
}

} // namespace

int main() {
    bool met = true;
    {
        koravin::sim::test::SimulatorProcess sim; // the demo bus on COM3
        if (!sim.Ready()) {
            std::fprintf(stderr, "koravin-sim did not start\n");
            return 1;
        }
        const std::string device = std::filesystem::read_symlink(sim.PortsDir() / "COM3").string();
        constexpr int kAddresses = 248;
        const double waits = kAddresses * 0.050;

        auto start = Clock::now();
        const int status = RunQuietly({KORAVIN_CLI_PROGRAM, "scan", "--port", "COM3", "--baud",
                                       "9600", "--parity", "even", "--stop", "1"});
        const double cli = Seconds(Clock::now() - start);
        start = Clock::now();
        RunQuietly({"mbpoll", "-m", "rtu", "-b", "9600", "-P", "even", "-s", "1",    "-a",  "1:248",
                    "-r",     "1",  "-c",  "4",  "-t",   "4",  "-1",   "-o", "0.05", device});
        const double mbpoll = Seconds(Clock::now() - start);

        std::printf("scan 1..248 at 9600 baud: %.3f s (status %d), fixed waits %.3f s: %.4f "
                    "(target <= 1.01)\n",
                    cli, status, waits, cli / waits);
        std::printf("mbpoll, same addresses, time-out 50 ms: %.3f s: koravin-cli / mbpoll %.4f "
                    "(target <= 1.0)\n",
                    mbpoll, cli / mbpoll);
        met = met && status == 0 && cli / waits <= 1.01 && cli / mbpoll <= 1.0;
    }

    std::vector<double> startups;
    std::vector<double> baseline; // what starting any program costs on this machine now
    for (int run = 0; run < 20; ++run) {
        startups.push_back(StartupToFirstByte());
        const auto start = Clock::now();
        RunQuietly({"/bin/true"});
        baseline.push_back(Seconds(Clock::now() - start));
    }
    std::sort(baseline.begin(), baseline.end());
    std::sort(startups.begin(), startups.end());
    std::printf("start-up to the first byte on the wire: median %.1f ms, slowest %.1f ms of %zu "
                "(target <= 20 ms)\n",
                startups[startups.size() / 2] * 1e3, startups.back() * 1e3, startups.size());
    std::printf("  (starting and ending /bin/true meanwhile: median %.1f ms)\n",
                baseline[baseline.size() / 2] * 1e3);
    met = met && startups.front() >= 0 && startups[startups.size() / 2] <= 0.020;
    std::printf("%s\n", met ? "targets met" : "a target missed");
    return met ? 0 : 1;
}
