// Scans through RFC 2217 against scans through a pseudo-terminal, both on koravin-sim's demo bus
// with the real ports, real waits and the bus engine, as the windows run them:
//  - the simple scan of addresses 1..248 at 9600 baud, even parity, one stop bit, in turns on a
//    pty and over RFC 2217 on the loopback address; prints each run's wall time and the ratio of
//    the fastest runs (RFC 2217 / pty);
//  - the extended scan's whole matrix (every baud rate, parity and stop setting) over RFC 2217,
//    and prints where it found each device beside where the demo bus has them.
// Usage: bench_remote_scan [ROUNDS] [LAST_ADDRESS_OF_THE_MATRIX] (defaults 2 and 248; the matrix
// over all 248 addresses takes about six minutes). Run by hand, never as a test.

#include "tests/sim/simulator_process.h"

#include "bus/bus_engine.h"
#include "bus/extended_scan.h"
#include "bus/probe_scan.h"
#include "link/line_settings.h"
#include "link/port_provider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace koravin;
using sim::test::SimulatorProcess;
using Clock = std::chrono::steady_clock;

const char* ParityName(int parity) {
    switch (parity) {
    case ParityCode::Even:
        return "even";
    case ParityCode::None:
        return "none";
    case ParityCode::Odd:
        return "odd";
    default:
        return "?";
    }
}

struct ScanRun {
    double seconds = 0;
    int found = 0;
    bool failed = false;
};

// One simple scan of COM3 through the ports folder the simulator made.
ScanRun SimpleScan(const std::vector<std::string>& simulatorArguments) {
    SimulatorProcess simulator({}, simulatorArguments);
    if (!simulator.Ready()) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        std::exit(1);
    }
    BusEngine engine(CreatePort());
    std::promise<ProbeScan::Result> done;
    const ScanParameters scan{3, 9600, ParityCode::Even, StopBitsCode::One, 1, 248};
    const auto start = Clock::now();
    engine.Post(std::make_shared<ProbeScan>(
        scan, ProbeScan::Callbacks{
                  {}, {}, {}, [&](const ProbeScan::Result& result) { done.set_value(result); }}));
    const ProbeScan::Result result = done.get_future().get();
    return {std::chrono::duration<double>(Clock::now() - start).count(), result.found,
            result.failure.has_value()};
}

using Found = std::tuple<int, int, int, int>; // address, baud rate, parity, stop bits

std::set<Found> ExtendedScanOverRfc2217(int lastAddress, double& seconds) {
    SimulatorProcess simulator({}, {"--rfc2217", "0"});
    if (!simulator.Ready()) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        std::exit(1);
    }
    ScanMatrix matrix;
    matrix.portNumber = 3;
    for (ScanRow& row : matrix.rows)
        row = {0x3F, 1, lastAddress};
    std::set<Found> found;
    std::promise<void> done;
    BusEngine engine(CreatePort());
    const auto start = Clock::now();
    engine.Post(std::make_shared<ExtendedScan>(
        matrix, std::vector<DeviceEntry>{},
        ExtendedScan::Callbacks{
            [&](const DeviceEntry& device) {
                found.emplace(device.slaveAddress, device.baudRate, device.parity, device.stopBits);
            },
            {},
            [](const SerialError& failure, std::shared_ptr<PendingAnswer<bool>> answer) {
                std::fprintf(stderr, "port failure: %s", failure.GetErrorText().c_str());
                answer->Give(true);
            },
            [&](int) { done.set_value(); }}));
    done.get_future().wait();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return found;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int lastAddress = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 248) : 248;

    std::printf("Simple scan, COM3, addresses 1..248, 9600 baud, even parity, 1 stop bit\n");
    std::printf("%-8s %-10s %10s %6s\n", "round", "port", "seconds", "found");
    double bestPty = 1e9;
    double bestRfc2217 = 1e9;
    for (int round = 1; round <= rounds; ++round) {
        const ScanRun pty = SimpleScan({});
        const ScanRun rfc2217 = SimpleScan({"--rfc2217", "0"});
        std::printf("%-8d %-10s %10.3f %6d%s\n", round, "pty", pty.seconds, pty.found,
                    pty.failed ? " (port failed)" : "");
        std::printf("%-8d %-10s %10.3f %6d%s\n", round, "rfc2217", rfc2217.seconds, rfc2217.found,
                    rfc2217.failed ? " (port failed)" : "");
        bestPty = std::min(bestPty, pty.seconds);
        bestRfc2217 = std::min(bestRfc2217, rfc2217.seconds);
    }
    std::printf("fastest: pty %.3f s, rfc2217 %.3f s, waits alone %.3f s; rfc2217 / pty = %.4f "
                "(target <= 1.02)\n\n",
                bestPty, bestRfc2217, 248 * 0.050, bestRfc2217 / bestPty);

    double seconds = 0;
    const std::set<Found> found = ExtendedScanOverRfc2217(lastAddress, seconds);
    const std::set<Found> demo = {{1, 9600, ParityCode::Even, StopBitsCode::One},
                                  {7, 9600, ParityCode::Even, StopBitsCode::One},
                                  {12, 19200, ParityCode::None, StopBitsCode::One},
                                  {33, 9600, ParityCode::Odd, StopBitsCode::Two}};
    std::printf("Extended scan over RFC 2217, whole matrix (5 baud rates x 3 parities x 2 stop "
                "settings), addresses 1..%d: %.1f s\n",
                lastAddress, seconds);
    std::printf("%-8s %-7s %-7s %-5s %s\n", "address", "baud", "parity", "stop", "");
    std::set<Found> all = found;
    all.insert(demo.begin(), demo.end());
    bool exact = true;
    for (const auto& [address, baud, parity, stop] : all) {
        if (address > lastAddress)
            continue;
        const bool wasFound = found.contains({address, baud, parity, stop});
        const bool isDemo = demo.contains({address, baud, parity, stop});
        exact = exact && wasFound == isDemo;
        std::printf("%-8d %-7d %-7s %-5d %s\n", address, baud, ParityName(parity),
                    stop == StopBitsCode::Two ? 2 : 1,
                    wasFound && isDemo ? "found, as on the demo bus"
                    : wasFound         ? "found, but the demo bus has no such device"
                                       : "NOT found");
    }
    std::printf("%s\n", exact ? "exactly the demo devices, each at its own settings only"
                              : "NOT exactly the demo devices");
    return exact ? 0 : 1;
}
