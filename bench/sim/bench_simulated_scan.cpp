// A scan of all 248 addresses on the simulated bus with the virtual clock: the tool's tests rely
// on it taking milliseconds, not the 12 s of bus time it stands for.

#include "link/modbus_master.h"
#include "link/wait.h"
#include "tools/sim/simulated_ports.h"

#include <benchmark/benchmark.h>

namespace {

using namespace koravin;
using namespace koravin::sim;

void BM_ScanOf248Addresses(benchmark::State& state) {
    SimulatedPorts ports;
    Bus& bus = ports.AddBus(3);
    const LineSettings line{9600, ParityCode::Even, StopBitsCode::One};
    for (int address : {1, 7, 12, 33, 100, 248})
        bus.AddDevice(address, line);
    auto port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ByteFrame response;
    for (auto _ : state) {
        int found = 0;
        for (int address = 1; address <= 248; ++address) {
            ModbusMaster::BuildRequest(request, address, 3, 0, 4, 0);
            port->Write(request);
            Wait(std::chrono::milliseconds(50));
            found +=
                ModbusMaster::ReadResponse(*port, request, response) == ResponseStatus::Accepted;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScanOf248Addresses)->Unit(benchmark::kMillisecond);

// Reading all 77 registers: the live values are computed at each read.
void BM_ReadAllRegisters(benchmark::State& state) {
    SimulatedPorts ports;
    ports.AddBus(3).AddDevice(1, LineSettings{});
    auto port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ByteFrame response;
    ModbusMaster::BuildRequest(request, 1, 3, 0, 77, 0);
    for (auto _ : state) {
        port->Write(request);
        Wait(std::chrono::milliseconds(250));
        benchmark::DoNotOptimize(ModbusMaster::ReadResponse(*port, request, response));
    }
}
BENCHMARK(BM_ReadAllRegisters)->Unit(benchmark::kMicrosecond);

} // namespace
