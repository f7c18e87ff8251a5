/*
 * Prepares and follows one run of the update tool: its command, log name and firmware check, plus
 * two bus operations. ReleasePortForTool closes the bus port and pauses so that the external tool
 * can open it. AwaitUpdateLog then polls until the tool's log appears and waits until it stops
 * growing. It reads the log into a Result for its callback. Both operations call their callback
 * from Run and from Dropped, so a caller waiting for the end hears of it either way.
 */
#include "update_tool_run.h"

#include "bus_engine.h"
#include "update_log.h"

#include "link/wait.h"

#include "link/path_separator.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

namespace koravin {

namespace {
// The size of the file at path (0 for what is not a plain file), or none while nothing is there.
std::optional<std::uintmax_t> SizeOf(const std::string& path) {
    std::error_code error;
    // Both an error and a missing path mean nothing is there. A present file whose size cannot be
    // read counts as size 0, which still means present.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return std::nullopt;
    if (!std::filesystem::is_regular_file(status))
        return 0;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}
} // namespace

ProgramCommand BuildToolCommand(const std::string& toolPath, int comNumber, int baudRate,
                                const std::string& logPath, const std::string& firmwarePath) {
    return {toolPath,
            {"-com=COM" + std::to_string(comNumber), "-baud=" + std::to_string(baudRate),
             "-timeout=" + std::to_string(kToolTimeout), "-log=" + logPath,
             "-artifact=" + firmwarePath},
            std::filesystem::path(firmwarePath).parent_path().string()};
}

std::string UpdateLogPath(const std::string& firmwareFolder,
                          std::chrono::system_clock::time_point started) {
    const std::time_t time = std::chrono::system_clock::to_time_t(started);
    std::tm local{};
    char stamp[32] = {};
    if (localtime_r(&time, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return firmwareFolder + kPathSeparator + stamp + "_KORAVIN_Firmware_Update.log";
}

int FirmwareFileError(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // An error from status leaves a status that does not count as existing, so a path that cannot
    // be examined is reported as ENOENT.
    if (!std::filesystem::exists(status))
        return ENOENT;
    return std::filesystem::is_regular_file(status) ? 0 : EINVAL;
}

ReleasePortForTool::ReleasePortForTool(std::function<void()> released,
                                       std::function<void()> dropped)
    : m_released(std::move(released)), m_dropped(std::move(dropped)) {}

void ReleasePortForTool::Dropped() noexcept {
    if (m_dropped)
        m_dropped();
}

void ReleasePortForTool::Run(BusContext& bus) {
    // The port is closed before the pause, so the whole kPortReleasePause passes before the
    // callback lets the tool start.
    bus.Port().Close();
    Wait(kPortReleasePause);
    if (m_released)
        m_released();
}

AwaitUpdateLog::AwaitUpdateLog(std::string logPath, std::function<void(const Result&)> finished)
    : m_logPath(std::move(logPath)), m_finished(std::move(finished)) {}

void AwaitUpdateLog::Run(BusContext& bus) {
    WaitForLog(bus);
    Result result;
    const LogReading reading = ReadUpdateLog(m_logPath);
    if (reading.error != 0) {
        result.outcome = UpdateOutcome::LogUnreadable;
        result.logError = reading.error;
    } else if (reading.judgement.succeeded) {
        result.outcome = UpdateOutcome::Succeeded;
    } else {
        result.outcome = UpdateOutcome::LogReportsFailure;
        result.lastMessage = reading.judgement.lastMessage;
        result.messageCut = reading.judgement.cut;
    }
    if (m_finished)
        m_finished(result);
}

void AwaitUpdateLog::Dropped() noexcept {
    // A default Result reads as LogUnreadable with logError 0. A run that ends in a failed open
    // always carries a non-zero error, so the two can be told apart.
    if (m_finished)
        m_finished({});
}

void AwaitUpdateLog::WaitForLog(BusContext& bus) const {
    WaitClock sinceStart;
    // The first phase polls every kLogPollInterval until the path exists, a stop is requested, or
    // kLogAppearanceDeadline passes. An existing path that is not a plain file yields 0, not none,
    // and so also ends this phase.
    while (!SizeOf(m_logPath)) {
        if (sinceStart.Elapsed() >= kLogAppearanceDeadline || bus.StopRequested())
            return; // judged as missing
        sinceStart.Wait(kLogPollInterval);
    }
    // The tool writes at least every second until it has finished: a log that stays the same
    // for a second is done, or its tool has stopped.
    WaitClock growing;
    for (;;) {
        // A log that vanishes counts as size 0 and ends the wait like one that stopped growing.
        // growing measures the whole second phase, so kLongestToolRun caps it.
        const auto before = SizeOf(m_logPath).value_or(0);
        growing.Wait(kLogGrowthInterval);
        if (SizeOf(m_logPath).value_or(0) <= before || growing.Elapsed() >= kLongestToolRun ||
            bus.StopRequested())
            return;
    }
}

} // namespace koravin
