// koravin-sim: simulated RS-485 buses with devices of the family on pseudo-terminals.

#include "device_argument.h"
#include "pty_bus.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace koravin;
using namespace koravin::sim;
namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// While no program has a slave open its master reports a hang-up at once, so a hung-up master is
// not polled: an inotify watch on the slave tells when it is opened again. Without inotify the
// master is asked again at this interval.
constexpr auto kHangUpRecheck = std::chrono::milliseconds(2);

const char kHelp[] = R"(Usage: koravin-sim --ports-dir DIR [--device SPEC]... [--realtime] [-v]

Simulates RS-485 buses with current-measuring devices that speak Modbus RTU, for
the KORAVIN Modbus tool, its tests and training without hardware. Each bus is a
pseudo-terminal; DIR/COM<n> becomes a link to it, so that the tool, started with
KORAVIN_PORTS=DIR, finds the bus as COM<n>. When every bus is up the program
prints "ready", then serves until SIGINT or SIGTERM and removes its links.

  --ports-dir DIR  where the COM<n> links are made (created if missing)
  --device SPEC    a device; may be repeated, several devices may share a COM
  --realtime       answer on the real-time scheduler, as a device on a wire
                   answers whatever else the computer does (needs root or
                   CAP_SYS_NICE; without, a warning and the usual scheduling)
  -v               log every frame with a time stamp to stderr
  --help           this text

SPEC is COM<n>:<address>@<baud>,<parity>,<stop>[,option]...
  n        1 to 254
  address  1 to 248
  baud     4800, 9600, 19200, 57600 or 115200
  parity   none, even or odd
  stop     1 or 2
options:
  factor=<n>     the conversion factor, 1 to 10 (default 1)
  delay=<ms>     added to every reply: a device that answers late
  ident=off      function 43 (device identification) is answered with exception 01
  mode=update    the device starts in its update mode (a broken-off update): it
                 waits in its bootloader until an update succeeds
  transfer=fail  every firmware transfer fails halfway (a flash write error)
for example: --device COM3:1@9600,even,1 --device COM3:7@19200,odd,2

Without --device the demo bus is served on COM3:
  address 1   9600 baud, even parity, 1 stop bit
  address 7   9600 baud, even parity, 1 stop bit, factor 5
  address 12  19200 baud, no parity, 1 stop bit
  address 33  9600 baud, odd parity, 2 stop bits, factor 2

A device answers only when the tool's baud rate, parity and stop bits equal its
own, and its reply takes the time it would on the wire. A pseudo-terminal cannot
carry the parity-enable bit, so on these buses even parity and no parity are the
same: a device set to either answers to both. Odd parity and the stop bits are
told apart.

The devices serve holding registers 0..76 with live measured values (function 3),
settings writes to registers 0..4 with function 16 (answered with the old
settings, then in force; a value out of bounds -- address 1..248, baud index
0..4, parity index 0..2, stop bits 1..2, factor 1..10 -- is refused with
exception 03 and the settings stay), restart (257 = 1: silent for 1 s, values
start afresh), the update mode (256 = 1), and device identification (function
43/14, objects 0..6 and 128..130; object 2 is the firmware version, 2.14 at
start). Other functions get exception 01; a bad CRC, another address and
broadcasts get no answer.

In its update mode a device is silent on Modbus and its bootloader waits for the
update tool (ezbl_comm from tools/update), at whatever baud rate the tool uses.
A finished transfer gives the device the firmware's version, and it restarts
with its old bus settings; after a broken or cancelled transfer it waits on. A
device told to update with no tool at work for 60 s restarts on its old
firmware.

Exit status: 0 after a signal, 1 if a bus could not be set up, 2 for bad arguments.
)";

struct Options {
    fs::path portsDir;
    std::vector<DeviceArgument> devices;
    bool realtime = false;
    bool verbose = false;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "koravin-sim: %s\nTry 'koravin-sim --help'.\n", message.c_str());
    return kExitUsage;
}

// The options, or the exit status to end with.
std::variant<Options, int> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--realtime") {
            options.realtime = true;
        } else if (argument == "--ports-dir") {
            const char* dir = value();
            if (!dir)
                return UsageError("--ports-dir needs a directory");
            options.portsDir = dir;
        } else if (argument == "--device") {
            const char* text = value();
            if (!text)
                return UsageError("--device needs a SPEC");
            auto device = ParseDeviceArgument(text);
            if (const auto* message = std::get_if<std::string>(&device))
                return UsageError("bad device " + *message);
            options.devices.push_back(std::get<DeviceArgument>(device));
        } else {
            return UsageError("unknown argument '" + std::string(argument) + "'");
        }
    }
    if (options.portsDir.empty())
        return UsageError("--ports-dir is missing");
    if (options.devices.empty())
        options.devices = DemoDevices();
    return options;
}

std::string Hex(const ByteFrame& bytes) {
    std::string text;
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, " %02X", b);
        text += digits;
    }
    return text;
}

// The COM links this run made; removed again on the way out, but only while they still point to
// this run's ptys.
class PortLinks {
public:
    ~PortLinks() {
        for (const auto& [link, target] : links_) {
            std::error_code error;
            if (fs::read_symlink(link, error) == target)
                fs::remove(link, error);
        }
    }

    void Make(const fs::path& link, const fs::path& target) {
        std::error_code error;
        const auto status = fs::symlink_status(link, error);
        if (fs::is_symlink(status))
            fs::remove(link); // left by a run that did not end cleanly
        else if (fs::exists(status))
            throw std::runtime_error(link.string() + " exists and is not a link");
        fs::create_symlink(target, link);
        links_.emplace_back(link, target);
    }

private:
    std::vector<std::pair<fs::path, fs::path>> links_;
};

// A reply is on time only if this process gets the processor within a few milliseconds of each
// deadline; on a busy machine the normal scheduler does not promise that. The work per wake-up is
// tiny, so the lowest real-time priority is enough and takes nothing from anyone for long.
void ServeInRealTime() {
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) != 0)
        std::fprintf(stderr,
                     "koravin-sim: no real-time scheduling (%s), answers may come late "
                     "on a busy machine\n",
                     std::strerror(errno));
}

int Serve(const Options& options) {
    if (options.realtime)
        ServeInRealTime();
    // A reader of our output that went away must not end us before the links are removed.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");

    const auto started = std::chrono::steady_clock::now();
    const Bus::Clock clock = [started] {
        return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - started);
    };

    std::map<int, std::unique_ptr<PtyBus>> buses;
    for (const DeviceArgument& device : options.devices) {
        auto& bus = buses[device.comNumber];
        if (!bus)
            bus = std::make_unique<PtyBus>(device.comNumber, clock);
        bus->GetBus().AddDevice(device.address, device.line, device.conversionFactor,
                                device.options);
    }
    if (options.verbose) {
        for (auto& [number, bus] : buses) {
            bus->SetFrameLog([](int com, char direction, const ByteFrame& bytes, SimTime at) {
                std::fprintf(stderr, "%12.6f COM%d %c%s\n",
                             std::chrono::duration<double>(at).count(), com, direction,
                             Hex(bytes).c_str());
            });
        }
    }

    fs::create_directories(options.portsDir);
    PortLinks links;
    for (const auto& [number, bus] : buses) {
        const fs::path link = options.portsDir / ("COM" + std::to_string(number));
        links.Make(link, bus->SlavePath());
        if (options.verbose)
            std::fprintf(stderr, "COM%d is %s\n", number, bus->SlavePath().c_str());
    }
    std::puts("ready");
    std::fflush(stdout);

    // One watch for every slave: it is opened (by the tool, or by our own probe of nothing).
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watching = inotifyFd >= 0;
    for (const auto& [number, bus] : buses)
        watching = watching && inotify_add_watch(inotifyFd, bus->SlavePath().c_str(), IN_OPEN) >= 0;

    std::map<int, bool> hungUp;
    for (;;) {
        // Hung-up masters are only asked whether a program has opened their slave meanwhile.
        for (auto& [number, bus] : buses) {
            pollfd probe{bus->MasterFd(), POLLIN, 0};
            hungUp[number] =
                poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) && !(probe.revents & POLLIN);
        }
        std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {watching ? inotifyFd : -1, POLLIN, 0}};
        constexpr std::size_t kFirstBus = 2;
        std::vector<PtyBus*> polled;
        std::optional<SimTime> deadline;
        for (auto& [number, bus] : buses) {
            if (hungUp[number]) {
                bus->HangUp();
                if (!watching)
                    deadline =
                        std::min(deadline.value_or(SimTime::max()), clock() + kHangUpRecheck);
                continue;
            }
            fds.push_back({bus->MasterFd(), POLLIN, 0});
            polled.push_back(bus.get());
            if (const auto next = bus->NextDeadline())
                deadline = std::min(deadline.value_or(SimTime::max()), *next);
        }
        timespec timeout{};
        if (deadline) {
            const auto wait = std::max(SimTime::zero(), *deadline - clock());
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        }
        if (ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        if (fds[0].revents & POLLIN)
            return 0;
        if (fds[1].revents & POLLIN) {
            char events[4096];
            while (read(inotifyFd, events, sizeof events) > 0) {
            }
        }
        const SimTime now = clock();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (fds[kFirstBus + i].revents & POLLIN)
                polled[i]->ReadRequests(now);
            polled[i]->Serve(clock());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    auto parsed = ParseArguments(argc, argv);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    try {
        return Serve(std::get<Options>(parsed));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "koravin-sim: %s\n", e.what());
        return kExitFailure;
    }
}
