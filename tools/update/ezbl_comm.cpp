// ezbl_comm: loads a firmware file (.bl2) into a device of the family that waits in its update
// mode, over the COM port, and writes what happens to a log. Started by KORAVIN Modbus with
//   ezbl_comm -com=COM<n> -baud=<rate> -timeout=<ms> -log=<path> -artifact=<path>
// COM<n> is found through the same COM map as the tool's (KORAVIN_PORTS, the config folder,
// the defaults). Exit status 0 only when the firmware was loaded and verified.

#include "command_line.h"
#include "firmware_file.h"
#include "tool_log.h"
#include "transfer.h"

#include "link/line_settings.h"
#include "link/locked_file.h"
#include "link/port_failure.h"
#include "link/port_map.h"
#include "link/port_provider.h"
#include "link/serial_port.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace koravin;
using namespace koravin::update;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: ezbl_comm -com=COM<n> -baud=<rate> [-timeout=<ms>] -log=<file> -artifact=<file.bl2>\n"
    "Loads the firmware file into the device on COM<n> that waits in its update mode, and\n"
    "writes the progress to the log; its last line says how it ended. -timeout (default 5000)\n"
    "is how long the device may take to answer.\n";

// A firmware file is small: anything much larger than the largest image is not one.
constexpr std::size_t kLargestFile = kMaxImageSize + 1024;

// What is wrong with a file that cannot be opened, as the tool says it.
std::string OpenProblem(int error) {
    switch (error) {
    case EINVAL:
    case EISDIR:
        return "not a regular file";
    case ELOOP:
        return "a symbolic link";
    default:
        return std::strerror(error);
    }
}

// The system's message for a port's error code.
std::string PortErrorText(std::uint32_t code) {
    const std::string text = SystemMessageOf(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

// The file's bytes, or the errno of the failure; EFBIG for a file too large to be firmware,
// EINVAL for anything but a plain file (a pipe would keep the tool waiting for a writer).
int ReadArtifact(const std::string& path, std::string& bytes) {
    LockedFile file;
    if (const int error = file.Open(path, LockedFile::Access::Read, {.plainOnly = true}))
        return error;
    char buffer[1 << 16];
    for (;;) {
        std::size_t got = 0;
        if (const int error = file.Read(buffer, sizeof buffer, got))
            return error;
        if (got == 0)
            return 0;
        bytes.append(buffer, got);
        if (bytes.size() > kLargestFile)
            return EFBIG;
    }
}

int Run(const ToolOptions& options, ToolLog& log) {
    log.Write("Firmware update of the device on COM" + std::to_string(options.comNumber) + " at " +
              std::to_string(options.baudRate) + " baud, firmware file " + options.artifactPath);

    std::string file;
    if (const int error = ReadArtifact(options.artifactPath, file); error != 0) {
        log.Write("Cannot read the firmware file (" + OpenProblem(error) + ")");
        log.Write(error == ENOENT ? "Firmware file not found" : "Firmware file cannot be read");
        return kExitFailure;
    }
    const auto decoded = DecodeFirmware(file);
    if (const auto* error = std::get_if<FirmwareError>(&decoded)) {
        std::string message = Describe(*error);
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        log.Write(message);
        return kExitFailure;
    }
    const Firmware& firmware = std::get<Firmware>(decoded);
    log.Write("Firmware " + firmware.version + ", " + std::to_string(firmware.image.size()) +
              " bytes, checksum correct");

    const auto device = DevicePathOfCom(options.comNumber);
    std::unique_ptr<SerialPort> port = CreatePort();
    try {
        port->Open(options.comNumber, options.baudRate, ParityCode::None, StopBitsCode::One);
    } catch (const SerialError& failure) {
        log.Write("Cannot open COM" + std::to_string(options.comNumber) + " (" +
                  device.value_or("no device") + "), " + PortErrorText(failure.m_errorCode));
        log.Write("COM port cannot be opened");
        return kExitFailure;
    }

    try {
        const TransferResult result =
            TransferFirmware(*port, firmware, options.timeout,
                             [&log](const std::string& message) { log.Write(message); });
        port->Close();
        log.Write(result.message);
        return result.succeeded ? kExitSuccess : kExitFailure;
    } catch (const SerialError& failure) {
        port->Close();
        log.Write("COM port failed (" + PortErrorText(failure.m_errorCode) + ")");
        log.Write("Connection to the device lost");
        return kExitFailure;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    const auto* problem = std::get_if<std::string>(&parsed.options);
    if (parsed.logPath.empty()) {
        std::fprintf(stderr, "ezbl_comm: %s\n%s", problem ? problem->c_str() : "", kUsage);
        return kExitUsage;
    }
    ToolLog log;
    if (const int error = log.Open(parsed.logPath); error != 0) {
        std::fprintf(stderr, "ezbl_comm: cannot write the log %s (%s)\n", parsed.logPath.c_str(),
                     OpenProblem(error).c_str());
        return kExitFailure;
    }
    if (problem) {
        log.Write("Command line rejected (" + *problem + ")");
        log.Write("Invalid command line");
        return kExitUsage;
    }
    return Run(std::get<ToolOptions>(parsed.options), log);
}
