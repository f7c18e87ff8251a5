// koravin-sim: simulated RS-485 buses with devices of the family on pseudo-terminals, or served
// on the loopback address over RFC 2217, raw TCP or Modbus TCP.

#include "device_argument.h"
#include "network_bus_server.h"
#include "pty_bus.h"

#include "link/port_name.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Exit statuses as the help text lists them: 1 when Serve throws while setting up or serving, 2
// for a bad command line; a signal gives 0, which Serve returns itself.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// While no program has a slave open its master reports a hang-up at once, so a hung-up master is
// not polled: an inotify watch on the slave tells when it is opened again. Without inotify the
// master is asked again at this interval.
constexpr auto kHangUpRecheck = std::chrono::milliseconds(2);

// Printed unchanged to stdout by --help; what it says about options, ranges and defaults has to be
// kept in step with ParseArguments and ParseNetworkOption by hand.
const char kHelp[] =
    R"(Usage: koravin-sim [--ports-dir DIR] [--device SPEC]... [--rfc2217 [COM<n>=]PORT]
                  [--tcp [COM<n>=]PORT[@LINE]] [--modbus-tcp [COM<n>=]PORT[@LINE]]
                  [--realtime] [-v]

Simulates RS-485 buses with current-measuring devices that speak Modbus RTU, for
the KORAVIN Modbus tool, its tests and training without hardware. Each bus is a
pseudo-terminal; DIR/COM<n> becomes a link to it, so that the tool, started with
KORAVIN_PORTS=DIR, finds the bus as COM<n>. A bus may instead be served on the
loopback address as a serial device server or a gateway does it: over RFC 2217,
raw TCP or Modbus TCP; DIR/COM<n> is then a file holding its URL
(rfc2217://127.0.0.1:PORT). When every
bus is up and listening the program prints "ready", then serves until SIGINT or
SIGTERM and removes its entries. Each bus on the network is named on stderr before
"ready", with the port it listens on: "COM3 is rfc2217://127.0.0.1:40123".

  --ports-dir DIR  where the COM<n> entries are made (created if missing);
                   needed unless every bus is served over the network
  --device SPEC    a device; may be repeated, several devices may share a COM
  --rfc2217 [COM<n>=]PORT
                   serve the bus COM<n> (without it: the lowest COM of the
                   devices, COM3 for the demo bus) over RFC 2217 on
                   127.0.0.1:PORT instead of a pseudo-terminal; PORT 0 takes a
                   free port. The client sets the line, and the devices tell
                   every setting apart, parity included
  --tcp [COM<n>=]PORT[@LINE]
                   the same as raw TCP ("RTU over TCP"): the frames as they
                   are, on a line fixed at LINE (<baud>,<parity>,<stop>,
                   default 9600,even,1), as on a gateway. A bus may have both
  --modbus-tcp [COM<n>=]PORT[@LINE]
                   the bus behind a Modbus TCP gateway: requests with their MBAP
                   header, the unit identifier as the slave address, forwarded
                   one at a time on the line fixed at LINE (as for --tcp). A
                   device that has not begun to answer 30 ms after the request
                   gets exception 0x0B in its place, units 248 to 255 get 0x0A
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
told apart. Over RFC 2217 every setting is told apart, parity included. A
network server takes one client at a time; a second one is told "Port already in
use" and closed.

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

// One --rfc2217, --tcp or --modbus-tcp option; after ParseArguments its comNumber is always set,
// to a COM that has at least one device.
struct NetworkOption {
    NetworkProtocol protocol = NetworkProtocol::Rfc2217;
    std::optional<int> comNumber; // none: the lowest COM of the devices
    std::uint16_t port = 0;
    // Set only from @LINE; otherwise, and always for RFC 2217, it keeps LineSettings' default.
    LineSettings line; // raw TCP's fixed line
};

// Everything the command line asks for; devices holds the demo devices when no --device was given.
struct Options {
    fs::path portsDir;
    std::vector<DeviceArgument> devices;
    std::vector<NetworkOption> servers;
    bool realtime = false;
    bool verbose = false;
};

// Gives the usage status back so that callers can return it straight out of ParseArguments as its
// int alternative.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "koravin-sim: %s\nTry 'koravin-sim --help'.\n", message.c_str());
    return kExitUsage;
}

// [COM<n>=]PORT[@LINE] of --rfc2217, --tcp and --modbus-tcp (LINE not for --rfc2217), or what is
// wrong with it.
std::variant<NetworkOption, std::string> ParseNetworkOption(std::string_view text,
                                                            NetworkProtocol protocol) {
    NetworkOption option;
    option.protocol = protocol;
    // Each message starts with the option's text in quotes, so "502@x" gives a message beginning
    // "'502@x': ".
    const std::string quoted = "'" + std::string(text) + "': ";
    // The COM prefix is cut off first, leaving PORT[@LINE]; without '=' comNumber stays empty for
    // ParseArguments to fill with the lowest COM.
    if (const std::size_t equals = text.find('='); equals != std::string_view::npos) {
        option.comNumber = ComNumberOfName(text.substr(0, equals));
        if (!option.comNumber)
            return quoted + "the bus must be COM1 to COM254";
        text = text.substr(equals + 1);
    }
    // @LINE is split off before the port is read, so ParseWholeNumber sees only the digits:
    // "COM4=502@19200,odd,2" leaves "502".
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        // An RFC 2217 client sets the line itself, so a fixed line is refused rather than silently
        // ignored.
        if (protocol == NetworkProtocol::Rfc2217)
            return quoted + "only raw TCP and Modbus TCP have a fixed line";
        auto line = ParseLineSettings(text.substr(at + 1));
        if (const auto* problem = std::get_if<std::string>(&line))
            return quoted + *problem;
        option.line = std::get<LineSettings>(line);
        text = text.substr(0, at);
    }
    // The range check keeps the narrowing cast below lossless; 0 asks for a free port.
    const auto port = ParseWholeNumber(text, 0, 65535);
    if (!port)
        return quoted + "the port must be 0 to 65535";
    option.port = static_cast<std::uint16_t>(*port);
    return option;
}

// The options, or the exit status to end with.
std::variant<Options, int> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the next argument as this option's value by advancing i, so the loop does not see
        // it again; null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // --help ends parsing at once with status 0, wherever it stands, and nothing is served.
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
        } else if (argument == "--rfc2217" || argument == "--tcp" || argument == "--modbus-tcp") {
            const char* text = value();
            if (!text)
                return UsageError(std::string(argument) + " needs a PORT");
            const NetworkProtocol protocol = argument == "--tcp" ? NetworkProtocol::RawTcp
                                             : argument == "--modbus-tcp"
                                                 ? NetworkProtocol::ModbusTcp
                                                 : NetworkProtocol::Rfc2217;
            auto server = ParseNetworkOption(text, protocol);
            if (const auto* message = std::get_if<std::string>(&server))
                return UsageError("bad " + std::string(argument) + " " + *message);
            options.servers.push_back(std::get<NetworkOption>(server));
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
    // The demo devices stand in only after every argument is read, so a network option without
    // COM<n>= then refers to the demo bus's COM.
    if (options.devices.empty())
        options.devices = DemoDevices();
    // The default bus for network options without COM<n>=; devices on COM5 and COM3 give 3.
    const int lowest = std::ranges::min(options.devices, {}, &DeviceArgument::comNumber).comNumber;
    // Each server's COM is fixed here and must have a device, so that Serve's lookup of its bus
    // with buses.at finds one.
    for (NetworkOption& server : options.servers) {
        server.comNumber = server.comNumber.value_or(lowest);
        if (std::ranges::none_of(options.devices, [&](const DeviceArgument& device) {
                return device.comNumber == *server.comNumber;
            }))
            return UsageError("no device on COM" + std::to_string(*server.comNumber) +
                              " to serve over the network");
    }
    // True when every device's bus has a server; only then does no pty exist and no link need a
    // directory, so only then may --ports-dir be left out.
    const bool everyBusOnTheNetwork = std::ranges::all_of(options.devices, [&](const auto& device) {
        return std::ranges::any_of(options.servers, [&](const NetworkOption& server) {
            return server.comNumber == device.comNumber;
        });
    });
    if (options.portsDir.empty() && !everyBusOnTheNetwork)
        return UsageError("--ports-dir is missing");
    return options;
}

// Each byte becomes a space and two upper-case hex digits, so {0x01, 0x03} gives " 01 03"; digits
// holds those three characters and the terminating NUL.
std::string Hex(const ByteFrame& bytes) {
    std::string text;
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, " %02X", b);
        text += digits;
    }
    return text;
}

// The COM entries this run made: links to its ptys, files with its servers' URLs. Removed again
// on the way out, but only while they are still what this run made.
class PortEntries {
public:
    // An entry is removed only if it still points to, or still holds, what this run put there, so
    // one replaced meanwhile by another run or by hand stays; the link loop passes an error_code,
    // so a failed read or remove is ignored.
    ~PortEntries() {
        for (const auto& [entry, target] : links_) {
            std::error_code error;
            if (fs::read_symlink(entry, error) == target)
                fs::remove(entry, error);
        }
        for (const auto& [entry, url] : files_)
            if (ContentOf(entry) == url)
                fs::remove(entry);
    }

    // create_symlink throws if the link cannot be made, and the entry is recorded only after it
    // exists, so the destructor touches only paths this run made.
    void Link(const fs::path& entry, const fs::path& target) {
        ClearLeftover(entry);
        fs::create_symlink(target, entry);
        links_.emplace_back(entry, target);
    }

    // The temporary stream's state is not kept, so the file is read back instead; a mismatch
    // throws and the entry is not recorded.
    void File(const fs::path& entry, const std::string& url) {
        ClearLeftover(entry);
        std::ofstream(entry) << url << '\n';
        if (ContentOf(entry) != url)
            throw std::runtime_error("cannot write " + entry.string());
        files_.emplace_back(entry, url);
    }

private:
    // A link or a URL file left by a run that did not end cleanly goes; anything else stays.
    static void ClearLeftover(const fs::path& entry) {
        // symlink_status looks at the entry itself, not at what a link points to, so a dangling
        // link left by a dead run still counts as a link.
        std::error_code error;
        const auto status = fs::symlink_status(entry, error);
        // A regular file is a leftover only when its first line parses as a port name with
        // ParsePortUrl.
        const bool leftover =
            fs::is_symlink(status) ||
            (fs::is_regular_file(status) &&
             std::holds_alternative<PortName>(ParsePortUrl(ContentOf(entry).value_or(""))));
        // Anything else that exists, such as a directory or a user's file, is kept, and the throw
        // ends the program with status 1 through main.
        if (leftover)
            fs::remove(entry);
        else if (fs::exists(status))
            throw std::runtime_error(entry.string() + " exists and is no link nor port URL file");
    }

    // Only the first line counts, without its newline, which matches File writing the URL followed
    // by '\n'; nullopt when the file cannot be opened or has no line.
    static std::optional<std::string> ContentOf(const fs::path& entry) {
        std::ifstream file(entry);
        std::string line;
        if (!file || !std::getline(file, line))
            return std::nullopt;
        return line;
    }

    // Each pair holds an entry and what it must still hold at exit for the destructor to remove
    // it.
    std::vector<std::pair<fs::path, fs::path>> links_;
    std::vector<std::pair<fs::path, std::string>> files_;
};

// A reply is on time only if this process gets the processor within a few milliseconds of each
// deadline; on a busy machine the normal scheduler does not promise that. The work per wake-up is
// tiny, so the lowest real-time priority is enough and takes nothing from anyone for long.
void ServeInRealTime() {
    // SCHED_RESET_ON_FORK sends children of this process back to normal scheduling.
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // A failure is only warned about; serving goes on with the usual scheduling.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) != 0)
        std::fprintf(stderr,
                     "koravin-sim: no real-time scheduling (%s), answers may come late "
                     "on a busy machine\n",
                     std::strerror(errno));
}

// Runs until a signal and returns 0; errors throw and main turns them into status 1, and on both
// ways out the PortEntries destructor removes this run's entries.
int Serve(const Options& options) {
    if (options.realtime)
        ServeInRealTime();
    // A reader of our output that went away must not end us before the links are removed.
    std::signal(SIGPIPE, SIG_IGN);
    // The signals are blocked and read through signalfd, so they arrive as a readable descriptor
    // in the same ppoll as the buses; the loop then returns normally and the destructors run,
    // which a handler cutting the program short would skip.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");

    // Every bus shares this clock of time since startup, so SimTime 0 is the start and the -v time
    // stamps count from here.
    const auto started = std::chrono::steady_clock::now();
    const Bus::Clock clock = [started] {
        return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - started);
    };

    // Devices with the same COM number share one Bus, created on the first of them; the map keeps
    // buses in COM order.
    std::map<int, std::unique_ptr<Bus>> buses;
    for (const DeviceArgument& device : options.devices) {
        auto& bus = buses[device.comNumber];
        if (!bus)
            bus = std::make_unique<Bus>(clock);
        bus->AddDevice(device.address, device.line, device.conversionFactor, device.options);
    }
    // A bus served over the network has no pty; every other bus has one.
    std::vector<std::unique_ptr<NetworkBusServer>> servers;
    // Each server holds its bus by reference; buses is declared before servers and so is destroyed
    // after them.
    for (const NetworkOption& server : options.servers)
        servers.push_back(std::make_unique<NetworkBusServer>(*buses.at(*server.comNumber),
                                                             *server.comNumber, server.protocol,
                                                             server.port, server.line));
    // Only a bus with no network server gets a pty.
    std::map<int, std::unique_ptr<PtyBus>> ptys;
    for (const auto& [comNumber, bus] : buses) {
        const int number = comNumber; // a lambda may not take a structured binding (clang 14)
        if (std::ranges::none_of(servers,
                                 [&](const auto& server) { return server->ComNumber() == number; }))
            ptys.emplace(number, std::make_unique<PtyBus>(number, *bus));
    }

    if (options.verbose) {
        // Shared by ptys and servers; the time is seconds since start to the microsecond, so a
        // request at 1.5 s on COM3 logs "    1.500000 COM3 < 01 03 ...".
        const auto log = [](int com, char direction, const ByteFrame& bytes, SimTime at) {
            std::fprintf(stderr, "%12.6f COM%d %c%s\n", std::chrono::duration<double>(at).count(),
                         com, direction, Hex(bytes).c_str());
        };
        for (auto& [number, pty] : ptys)
            pty->SetFrameLog(log);
        for (auto& server : servers)
            server->SetFrameLog(log);
    }

    // Declared before any entry is made, so its destructor removes them on every way out of Serve,
    // a return or a throw.
    PortEntries entries;
    // create_directories also creates missing parents, and throws if it cannot.
    if (!options.portsDir.empty())
        fs::create_directories(options.portsDir);
    const auto entryOf = [&](int number) {
        return options.portsDir / ("COM" + std::to_string(number));
    };
    for (const auto& [number, pty] : ptys) {
        if (!options.portsDir.empty())
            entries.Link(entryOf(number), pty->SlavePath());
        if (options.verbose)
            std::fprintf(stderr, "COM%d is %s\n", number, pty->SlavePath().c_str());
    }
    // Where a bus has both kinds of server, its entry names the RFC 2217 one.
    std::map<int, const NetworkBusServer*> named;
    for (const auto& server : servers)
        if (!named.contains(server->ComNumber()) || server->Protocol() == NetworkProtocol::Rfc2217)
            named[server->ComNumber()] = server.get();
    // Said whether or not -v: with port 0 this is the only place that tells the port taken.
    for (const auto& server : servers)
        std::fprintf(stderr, "COM%d is %s\n", server->ComNumber(), server->Url().c_str());
    if (!options.portsDir.empty())
        for (const auto& [number, server] : named)
            entries.File(entryOf(number), server->Url());
    // "ready" comes only after every link and URL file exists, so a test waiting for it can open
    // COM<n> at once; the flush is needed because stdout to a pipe is fully buffered.
    std::puts("ready");
    std::fflush(stdout);

    // One watch for every slave: it is opened (by the tool, or by our own probe of nothing).
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If inotify cannot be set up, or any watch fails, watching is false and hung-up masters are
    // rechecked every kHangUpRecheck instead.
    bool watching = inotifyFd >= 0;
    for (const auto& [number, pty] : ptys)
        watching = watching && inotify_add_watch(inotifyFd, pty->SlavePath().c_str(), IN_OPEN) >= 0;

    // Rebuilt at the start of every turn for each pty.
    std::map<int, bool> hungUp;
    for (;;) {
        // Hung-up masters are only asked whether a program has opened their slave meanwhile.
        for (auto& [number, pty] : ptys) {
            // A zero-timeout probe: a master counts as hung up only on POLLHUP without POLLIN, so
            // bytes still waiting are read before the hang-up is acted on.
            pollfd probe{pty->MasterFd(), POLLIN, 0};
            hungUp[number] =
                poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) && !(probe.revents & POLLIN);
        }
        // fds[0] and fds[1] are always present, which the fixed indices below rely on; ppoll
        // ignores a negative descriptor, which leaves an absent inotify out.
        std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {watching ? inotifyFd : -1, POLLIN, 0}};
        std::optional<SimTime> deadline;
        // Keeps the earliest of all deadlines offered; with none, ppoll waits without a timeout.
        const auto until = [&](std::optional<SimTime> next) {
            if (next)
                deadline = std::min(deadline.value_or(SimTime::max()), *next);
        };
        std::vector<std::pair<PtyBus*, std::size_t>> polled; // with the index of its pollfd
        for (auto& [number, pty] : ptys) {
            // A hung-up master is kept out of the poll set, where its POLLHUP would wake ppoll at
            // once on every turn; HangUp is called on every turn while the hang-up lasts.
            if (hungUp[number]) {
                pty->HangUp();
                if (!watching)
                    until(clock() + kHangUpRecheck);
                continue;
            }
            // The index is taken before push_back, so it is the new entry's position.
            polled.emplace_back(pty.get(), fds.size());
            fds.push_back({pty->MasterFd(), POLLIN, 0});
            until(pty->NextDeadline());
        }
        const std::size_t firstServer = fds.size();
        for (const auto& server : servers) {
            // Two entries each: the client (or nothing), then the listener.
            fds.push_back({server->ClientFd(), POLLIN, 0});
            fds.push_back({server->ListenFd(), POLLIN, 0});
            until(server->NextDeadline());
        }
        // The remaining time, counted in nanoseconds as this conversion takes SimTime, is split
        // up: 2.5 ms left gives tv_sec 0 and tv_nsec 2'500'000. A deadline already past gives
        // zero, and ppoll returns at once.
        timespec timeout{};
        if (deadline) {
            const auto wait = std::max(SimTime::zero(), *deadline - clock());
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        }
        // EINTR just starts the turn again, with the deadlines worked out afresh.
        if (ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        // A signal ends the loop before anything else is served this turn; the return of 0 runs
        // the destructors.
        if (fds[0].revents & POLLIN)
            return 0;
        // The events are only drained, since their content does not matter: the next turn probes
        // every master again anyway. The descriptor is non-blocking, so the read loop ends once
        // the queue is empty.
        if (fds[1].revents & POLLIN) {
            char events[4096];
            while (read(inotifyFd, events, sizeof events) > 0) {
            }
        }
        // One time for everything read this turn; Serve gets a fresh clock(), so replies that fell
        // due while reading are still delivered.
        const SimTime now = clock();
        for (const auto& [pty, index] : polled) {
            if (fds[index].revents & POLLIN)
                pty->ReadRequests(now);
            // Serve runs for every polled pty, input or not, because a deadline (the silence that
            // ends a request, reply bytes due) may be what woke ppoll.
            pty->Serve(clock());
        }
        // Server i's two pollfds sit at firstServer + 2i (client) and firstServer + 2i + 1
        // (listener), in the order they were pushed.
        for (std::size_t i = 0; i < servers.size(); ++i) {
            NetworkBusServer& server = *servers[i];
            // A client that left is let go before a new one is taken, so that the next program
            // to open the port (the update tool after the tool) is not turned away.
            if (fds[firstServer + 2 * i].revents)
                server.ReadClient(now);
            if (fds[firstServer + 2 * i + 1].revents & POLLIN)
                server.Accept();
            server.Serve(clock());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Parsing stays outside the try: it prints its own messages and gives back an int status, 0
    // after --help and 2 for bad arguments.
    auto parsed = ParseArguments(argc, argv);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    try {
        return Serve(std::get<Options>(parsed));
    } catch (const std::exception& e) {
        // Setup failures, such as an entry that is no link, a ports directory that cannot be made
        // or a failed signalfd, end here with the program's prefix.
        std::fprintf(stderr, "koravin-sim: %s\n", e.what());
        return kExitFailure;
    }
}
