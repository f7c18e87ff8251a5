// The simple scan and the extended scan from the command line, on every port named at once.
#include "commands.h"
#include "exit_status.h"
#include "report_writers.h"

#include "bus/extended_scan.h"
#include "bus/probe_scan.h"

#include <cstdio>

namespace koravin::cli {

namespace {

// What the scans tell at their end on stderr: how many devices were found (not once stdout has
// gone or failed: nobody reads the rest).
void TellFound(Session& session, int found) {
    if (session.Out().Closed() || session.Out().Failure() != 0)
        return;
    session.Out().Message(found == 0 ? session.Text()(10100)
                                     : session.Text().Filled(10106, {std::to_string(found)}));
}

std::string TwoDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

// The status of a port's scan: a failure told already, else whether it found anything.
int PortStatusOf(Session& session, std::size_t port, const DeviceWriter& devices) {
    if (session.PortStatus(port) == ExitStatus::Success)
        session.SetPortStatus(port,
                              devices.Count(port) > 0 ? ExitStatus::Success : ExitStatus::NoAnswer);
    return session.PortStatus(port);
}

// The scans' end: the devices found, each port's status; the worst is the run's.
int EndOfScan(Session& session, const DeviceWriter& devices) {
    session.Out().EndProgress();
    session.AddToSummary("found", std::to_string(devices.Count()));
    int status = ExitStatus::Success;
    for (std::size_t port = 0; port < session.PortCount(); ++port)
        status = port == 0 ? PortStatusOf(session, port, devices)
                           : WorstStatus(status, PortStatusOf(session, port, devices));
    // One port that failed has nothing to tell; of several, the others have.
    if (session.PortCount() > 1 || status != ExitStatus::PortFailed)
        TellFound(session, devices.Count());
    return status;
}

} // namespace

int RunScan(Session& session) {
    const Invocation& call = session.Call();
    DeviceWriter devices(session);
    devices.Begin();
    const std::size_t ports = session.PortCount();
    const long long addresses = call.lastAddress - call.firstAddress + 1;
    long long done = 0;
    for (std::size_t port = 0; port < ports; ++port) {
        const ScanParameters scan{
            session.Port(port).comNumber, call.device.baudRate, call.device.parity,
            call.device.stopBits,         call.firstAddress,    call.lastAddress};
        const std::string line =
            (ports > 1 ? std::to_string(ports) + " ports" : session.Port(port).name) + " " +
            std::to_string(scan.baudRate) + " " + std::string(ParityWord(scan.parity)) + " " +
            std::to_string(StopBitsNumber(scan.stopBits)) + ": ";
        session.Start(
            std::make_shared<ProbeScan>(
                scan,
                ProbeScan::Callbacks{
                    {},
                    session.OnMain<const DeviceEntry&>(
                        [&devices, port](const DeviceEntry& device) { devices.Add(port, device); }),
                    // Progress only where it is shown: no wake-up of the main thread per address
                    // otherwise.
                    session.Out().ProgressShown() ? session.OnMain<int>([&, line](int) {
                        ++done;
                        session.Out().Progress(line + std::to_string(done) + "/" +
                                               std::to_string(addresses * long(ports)));
                    })
                                                  : std::function<void(int)>(),
                    session.OnMain<const ProbeScan::Result&>(
                        [&session, port](const ProbeScan::Result& ended) {
                            if (ended.failure)
                                session.ReportPortFailure(port, *ended.failure);
                            session.Finish();
                        })}),
            port);
    }
    session.Wait();
    return EndOfScan(session, devices);
}

int RunExtendedScan(Session& session) {
    const Invocation& call = session.Call();
    const std::size_t ports = session.PortCount();
    long long probes = 0;
    for (const ScanRow& row : call.matrix.rows)
        if (row.mask & RowMask::BaudRate)
            probes += static_cast<long long>(Combinations(row.mask).size()) *
                      (row.lastAddress - row.firstAddress + 1);
    // Every probe waits longer by a network's latency and the extra wait; the ports run side by
    // side, so the slowest counts.
    std::chrono::milliseconds longer{0};
    for (const PortArgument& port : call.ports)
        longer = std::max(longer, port.parsed.latency + call.extraWait);
    const long long seconds =
        EstimatedDuration(call.matrix).count() + probes * longer.count() / 1000;
    std::string estimate = session.Text()(10104);
    estimate.replace(estimate.find("%M"), 2, TwoDigits(seconds / 60));
    estimate.replace(estimate.find("%S"), 2, TwoDigits(seconds % 60));
    session.Out().Message(estimate);
    session.AddToSummary("estimate_seconds", std::to_string(seconds));

    long long done = 0;
    DeviceWriter devices(session);
    devices.Begin();
    for (std::size_t port = 0; port < ports; ++port) {
        ScanMatrix matrix = call.matrix;
        matrix.portNumber = session.Port(port).comNumber;
        const std::string name = ports > 1 ? std::to_string(ports) + " ports" : call.Port().name;
        session.Start(
            std::make_shared<ExtendedScan>(
                matrix, std::vector<DeviceEntry>{},
                ExtendedScan::Callbacks{
                    session.OnMain<const DeviceEntry&>(
                        [&devices, port](const DeviceEntry& device) { devices.Add(port, device); }),
                    session.Out().ProgressShown() ? session.OnMain<int>([&, name](int) {
                        ++done;
                        session.Out().Progress(name + ": " + std::to_string(done) + "/" +
                                               std::to_string(probes * long(ports)));
                    })
                                                  : std::function<void(int)>(),
                    // Told on stderr; the scan goes on at once, as after the window's box.
                    session.OnMain<const SerialError&, std::shared_ptr<PendingAnswer<bool>>>(
                        [&session, port](const SerialError& failure,
                                         const std::shared_ptr<PendingAnswer<bool>>& seen) {
                            session.ReportPortFailure(port, failure);
                            seen->Give(true);
                        }),
                    session.OnMain<int>([&session](int) { session.Finish(); })}),
            port);
    }
    session.Wait();
    return EndOfScan(session, devices);
}

} // namespace koravin::cli
