#pragma once

#include "operation.h"
#include "program_start.h"

#include <chrono>
#include <functional>
#include <string>

namespace koravin {

// How one firmware update ended.
enum class UpdateOutcome {
    Succeeded,         // the tool's log ends with its success line
    Cancelled,         // the technician stopped at a question or a file dialog
    FirmwareNotFound,  // the chosen firmware is not there as a plain file
    PortFailed,        // the port failed while the update command was sent
    NoConnection,      // no valid answer to the update command, and the device is not in its
                       // update mode already
    ToolNotFound,      // no update tool beside the firmware nor chosen
    ToolNotStarted,    // the system refused to start the tool
    LogUnreadable,     // the log could not be opened (missing, or still held by the tool)
    LogReportsFailure, // the log's last message is anything but the success line
};

constexpr std::chrono::milliseconds kPortReleasePause{1000};
constexpr std::chrono::milliseconds kLogAppearanceDeadline{5000};
constexpr std::chrono::milliseconds kLogPollInterval{20};
constexpr std::chrono::milliseconds kLogGrowthInterval{1000};
// A log that grows for longer than this is judged anyway: no tool needs this long, so one that
// never stops writing cannot keep the update waiting forever.
constexpr std::chrono::milliseconds kLongestToolRun{10 * 60 * 1000};

constexpr int kToolTimeout = 5000;             // the tool's -timeout argument, in milliseconds
constexpr int kDefaultUpdateBaudRate = 460800; // when none was chosen
constexpr const char* kUpdateToolName = "ezbl_comm";

// The update tool's command: the program, its arguments (each one argument as it is, the paths
// with whatever blanks, quotes or other characters they hold) and the firmware's folder as its
// working directory.
ProgramCommand BuildToolCommand(const std::string& toolPath, int comNumber, int baudRate,
                                const std::string& logPath, const std::string& firmwarePath);

// <firmware folder>/<YYYY-MM-DD_HH-MM-SS>_KORAVIN_Firmware_Update.log for an update started at
// that time (in local time), so that the logs lie beside the firmware and sort by time.
std::string UpdateLogPath(const std::string& firmwareFolder,
                          std::chrono::system_clock::time_point started);

// 0 when the firmware is a plain file (also through a link), ENOENT when nothing is there,
// EINVAL for anything else: a pipe would keep the tool waiting for a writer.
int FirmwareFileError(const std::string& path);

// Before the update tool starts: the port closed so that the tool can open it, and a pause for
// the system to release it.
class ReleasePortForTool final : public Operation {
public:
    // dropped: told instead when it did not release the port (withdrawn before its turn, or
    // broken off), so that a caller waiting for its end hears of it either way.
    ReleasePortForTool(std::function<void()> released, std::function<void()> dropped);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    std::function<void()> m_released;
    std::function<void()> m_dropped;
};

// Once the update tool has started: its log waited for (it must appear within 5 s; then it is
// watched until it stops growing for a second) and judged by its last message. A stop request
// ends the waiting; the log is then judged as it is.
class AwaitUpdateLog final : public Operation {
public:
    struct Result {
        UpdateOutcome outcome = UpdateOutcome::LogUnreadable; // or Succeeded, LogReportsFailure
        int logError = 0;        // LogUnreadable: the errno of the failed open
        std::string lastMessage; // LogReportsFailure: the log's last message, as its bytes
        bool messageCut = false; // ... cut at its shown length
    };

    AwaitUpdateLog(std::string logPath, std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    void WaitForLog(BusContext& bus) const;

    std::string m_logPath;
    std::function<void(const Result&)> m_finished;
};

} // namespace koravin
