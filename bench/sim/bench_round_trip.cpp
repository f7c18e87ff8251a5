// The simple scan over RFC 2217 through a proxy that delays each direction, against koravin-sim's
// demo bus, with the real ports, real waits and the bus engine, as the windows run them:
//  - for each one-way delay given, the scan of addresses 1..248 at 9600 baud, even parity, one
//    stop bit with the default URL (no ?latency=): the devices it found, its wall time, the round
//    trip the port measured, and the ratio of its time to the sum of the probe waits and one
//    round trip per probe (target <= 1.02).
// Usage: bench_round_trip [ONE_WAY_MS]... (default 50). Run by hand, never as a test.

#include "tests/sim/delaying_proxy.h"
#include "tests/sim/simulator_process.h"

#include "bus/bus_engine.h"
#include "bus/probe_scan.h"
#include "link/line_settings.h"
#include "link/port_map.h"
#include "link/rfc2217_port.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace koravin;
using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    std::vector<int> delays;
    for (int i = 1; i < argc; ++i)
        delays.push_back(std::atoi(argv[i]));
    if (delays.empty())
        delays.push_back(50);

    sim::test::SimulatorProcess simulator({}, {"--rfc2217", "0"});
    if (!simulator.Ready()) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        return 1;
    }
    PortName served = std::get<PortName>(*TargetOfCom(3));
    constexpr int kAddresses = 248;
    const ScanParameters scan{0, 9600, ParityCode::Even, StopBitsCode::One, 1, kAddresses};
    std::printf("Simple scan over RFC 2217 through a delaying proxy, addresses 1..%d, 9600 baud, "
                "even parity, 1 stop bit, default URL\n",
                kAddresses);
    std::printf("%-12s %-10s %10s %14s %10s\n", "one-way ms", "found", "seconds", "round trip ms",
                "ratio");
    for (const int delay : delays) {
        test::DelayingProxy proxy(served.port, std::chrono::milliseconds(delay));
        PortName name = served;
        name.port = proxy.Port();
        auto port = std::make_unique<Rfc2217Port>(name);
        Rfc2217Port& rfc2217 = *port;
        BusEngine engine(std::move(port));
        std::string found;
        std::promise<ProbeScan::Result> done;
        const auto start = Clock::now();
        engine.Post(std::make_shared<ProbeScan>(
            scan, ProbeScan::Callbacks{
                      [&] {},
                      [&](const DeviceEntry& device) {
                          found += (found.empty() ? "" : ",") + std::to_string(device.slaveAddress);
                      },
                      {},
                      [&](const ProbeScan::Result& result) { done.set_value(result); }}));
        const ProbeScan::Result result = done.get_future().get();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double measured =
            rfc2217.MeasuredRoundTrip() ? rfc2217.MeasuredRoundTrip()->count() / 1000.0 : 0.0;
        const double budget =
            kAddresses * (ProbeWait(scan.baudRate).count() / 1000.0 + 2 * delay / 1000.0);
        std::printf("%-12d %-10s %10.3f %14.1f %10.4f%s\n", delay,
                    found.empty() ? "none" : found.c_str(), seconds, measured, seconds / budget,
                    result.failure ? " (port failed)" : "");
    }
    return 0;
}
