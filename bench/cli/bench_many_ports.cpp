// koravin-cli on many ports at once, with the real programs and real waits (run by hand in a
// Release build: build/bench/cli/bench_many_ports [PORTS [LAST ADDRESS [RUNS]]]):
//  - PORTS (default 16) simulated gateways, each a koravin-sim serving its demo bus over RFC 2217
//    on the loopback address, scanned together by one koravin-cli (--port given PORTS times),
//    against one of them scanned alone: the time together / alone (target <= 1.10);
//  - the CPU time koravin-cli takes meanwhile (user and system, from wait4) as a share of one core
//    over the scan's wall time, for each port (target < 5 %).
// Scans addresses 1..LAST (default 248) at 9600 baud; with RUNS > 1 the medians. Prints the
// measurements and ends with 1 when a target is missed.
#include "tests/sim/simulator_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of user and system time
    int status = -1;
};

// Runs koravin-cli with its output to /dev/null: its wall and CPU time and its exit status.
Run RunCli(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto started = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(Clock::now() - started).count();
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int ports = argc > 1 ? std::atoi(argv[1]) : 16;
    const int last = argc > 2 ? std::atoi(argv[2]) : 248;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    if (ports < 1 || last < 1 || last > 248 || runs < 1) {
        std::fprintf(stderr, "usage: bench_many_ports [PORTS [LAST ADDRESS [RUNS]]]\n");
        return 2;
    }

    // The gateways, each its own program, as in a plant.
    std::vector<std::unique_ptr<koravin::sim::test::SimulatorProcess>> gateways;
    std::vector<std::string> urls;
    for (int k = 0; k < ports; ++k) {
        gateways.push_back(std::make_unique<koravin::sim::test::SimulatorProcess>(
            std::vector<std::string>{}, std::vector<std::string>{"--rfc2217", "0"}));
        if (!gateways.back()->Ready()) {
            std::fprintf(stderr, "koravin-sim %d did not start\n", k + 1);
            return 1;
        }
        std::ifstream entry(gateways.back()->PortsDir() / "COM3");
        std::string url;
        std::getline(entry, url);
        urls.push_back(url);
    }

    const std::vector<std::string> scan = {
        KORAVIN_CLI_PROGRAM, "scan", "--baud", "9600", "--parity", "even", "--stop", "1", "--to",
        std::to_string(last)};
    std::vector<double> alone;
    std::vector<double> together;
    std::vector<double> cpuShare;
    bool found = true;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::string> one = scan;
        one.insert(one.end(), {"--port", urls.front()});
        const Run single = RunCli(one);
        std::vector<std::string> all = scan;
        for (const std::string& url : urls)
            all.insert(all.end(), {"--port", url});
        const Run many = RunCli(all);
        // The demo bus has devices at 1 and 7 at these settings: found on every port.
        found = found && single.status == 0 && many.status == 0;
        alone.push_back(single.wall);
        together.push_back(many.wall);
        cpuShare.push_back(many.cpu / many.wall / ports);
        std::printf("run %d: alone %.3f s, %d together %.3f s (%.4f), CPU %.3f s = %.2f %% of a "
                    "core a port\n",
                    run + 1, single.wall, ports, many.wall, many.wall / single.wall, many.cpu,
                    100 * cpuShare.back());
    }
    const double ratio = Median(together) / Median(alone);
    const double cpu = Median(cpuShare);
    std::printf("scan 1..%d at 9600 baud over RFC 2217: %d gateways together / one alone = %.4f "
                "(target <= 1.10)\n",
                last, ports, ratio);
    std::printf("koravin-cli's CPU while scanning them: %.2f %% of a core a port (target < 5 %%)\n",
                100 * cpu);
    const bool met = found && ratio <= 1.10 && cpu < 0.05;
    if (!found)
        std::printf("a scan did not find the demo devices\n");
    std::printf("%s\n", met ? "targets met" : "a target missed");
    return met ? 0 : 1;
}
