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
    Cancelled,         // the technician stopped at the first question or the firmware dialog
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

// The update tool's part of the firmware update: the port closed so that the tool can open it,
// a pause for the system to release it, the tool started, its log waited for (it must appear
// within 5 s of the start; then it is watched until it stops growing for a second) and judged by
// its last message. The port stays closed. A stop request ends the waiting for the log, which is
// then judged as it is.
class UpdateToolRun final : public Operation {
public:
    struct Result {
        UpdateOutcome outcome = UpdateOutcome::Cancelled;
        std::string toolError;   // ToolNotStarted: the system's text
        int logError = 0;        // LogUnreadable: the errno of the failed open
        std::string lastMessage; // LogReportsFailure: the log's last message, as its bytes
        bool messageCut = false; // ... cut at its shown length
    };
    // Starts the tool; the test seam in place of the system's start.
    using Starter = std::function<ProgramStart(const ProgramCommand&)>;

    UpdateToolRun(ProgramCommand tool, std::string logPath, Starter start,
                  std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    // Waits until the log exists (at most kLogAppearanceDeadline from the tool's start), then
    // until it has stopped growing.
    void WaitForLog(BusContext& bus) const;

    ProgramCommand m_tool;
    std::string m_logPath;
    Starter m_start;
    std::function<void(const Result&)> m_finished;
};

} // namespace koravin
