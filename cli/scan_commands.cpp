// The simple scan and the extended scan from the command line.
#include "commands.h"
#include "exit_status.h"
#include "report_writers.h"

#include "bus/extended_scan.h"
#include "bus/probe_scan.h"

#include <cstdio>

namespace koravin::cli {

namespace {

// What the scans tell at their end on stderr: how many devices were found.
void TellFound(Session& session, int found) {
    session.Out().Message(found == 0 ? session.Text()(10100)
                                     : session.Text().Filled(10106, {std::to_string(found)}));
}

std::string TwoDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

} // namespace

int RunScan(Session& session) {
    const Invocation& call = session.Call();
    const ScanParameters scan{call.port.comNumber,  call.device.baudRate, call.device.parity,
                              call.device.stopBits, call.firstAddress,    call.lastAddress};
    const std::string line = call.port.name + " " + std::to_string(scan.baudRate) + " " +
                             std::string(ParityWord(scan.parity)) + " " +
                             std::to_string(StopBitsNumber(scan.stopBits)) + ": ";
    DeviceWriter devices(session);
    devices.Begin();
    ProbeScan::Result result;
    session.Run(std::make_shared<ProbeScan>(
        scan, ProbeScan::Callbacks{
                  {},
                  session.OnMain<const DeviceEntry&>(
                      [&devices](const DeviceEntry& device) { devices.Add(device); }),
                  // Progress only where it is shown: no wake-up of the main thread per address
                  // otherwise.
                  session.Out().ProgressShown() ? session.OnMain<int>([&](int address) {
                      session.Out().Progress(line + std::to_string(address) + "/" +
                                             std::to_string(scan.lastAddress));
                  })
                                                : std::function<void(int)>(),
                  session.OnMain<const ProbeScan::Result&>([&](const ProbeScan::Result& ended) {
                      result = ended;
                      session.Finish();
                  })}));
    session.Out().EndProgress();
    devices.End();
    if (result.failure)
        return ReportPortFailure(session, *result.failure);
    TellFound(session, devices.Count());
    if (const int stopped = session.StopStatus())
        return stopped;
    return devices.Count() > 0 ? ExitStatus::Success : ExitStatus::NoAnswer;
}

int RunExtendedScan(Session& session) {
    const Invocation& call = session.Call();
    const ScanMatrix& matrix = call.matrix;
    const long long seconds = EstimatedDuration(matrix).count();
    std::string estimate = session.Text()(10104);
    estimate.replace(estimate.find("%M"), 2, TwoDigits(seconds / 60));
    estimate.replace(estimate.find("%S"), 2, TwoDigits(seconds % 60));
    session.Out().Message(estimate);

    long long total = 0;
    for (const ScanRow& row : matrix.rows)
        if (row.mask & RowMask::BaudRate)
            total += static_cast<long long>(Combinations(row.mask).size()) *
                     (row.lastAddress - row.firstAddress + 1);
    long long done = 0;
    bool portFailed = false;
    DeviceWriter devices(session);
    devices.Begin();
    session.Run(std::make_shared<ExtendedScan>(
        matrix, std::vector<DeviceEntry>{},
        ExtendedScan::Callbacks{
            session.OnMain<const DeviceEntry&>(
                [&devices](const DeviceEntry& device) { devices.Add(device); }),
            session.Out().ProgressShown() ? session.OnMain<int>([&](int) {
                ++done;
                session.Out().Progress(call.port.name + ": " + std::to_string(done) + "/" +
                                       std::to_string(total));
            })
                                          : std::function<void(int)>(),
            // Told on stderr; the scan goes on at once, as after the window's box.
            session.OnMain<const SerialError&, std::shared_ptr<PendingAnswer<bool>>>(
                [&](const SerialError& failure, const std::shared_ptr<PendingAnswer<bool>>& seen) {
                    portFailed = true;
                    ReportPortFailure(session, failure);
                    seen->Give(true);
                }),
            session.OnMain<int>([&](int) { session.Finish(); })}));
    session.Out().EndProgress();
    devices.End(",\"estimate_seconds\":" + std::to_string(seconds));
    TellFound(session, devices.Count());
    if (portFailed)
        return ExitStatus::PortFailed;
    if (const int stopped = session.StopStatus())
        return stopped;
    return devices.Count() > 0 ? ExitStatus::Success : ExitStatus::NoAnswer;
}

} // namespace koravin::cli
