/*
 * Prepares the launch of the update tool. It checks that the firmware path names a plain file,
 * makes that path absolute and takes its folder. It names a time-stamped log in that folder and
 * assembles the tool's arguments, with the firmware's folder as working directory.
 */
#include "update_tool_command.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace koravin {

namespace fs = std::filesystem;

int FirmwareFileError(const std::string& path) {
    struct stat status {};
    // An empty path gives ENOENT without calling stat. Because stat follows symbolic links, a link
    // to a plain file passes as 0.
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return ENOENT;
    return S_ISREG(status.st_mode) ? 0 : EINVAL;
}

std::string AbsoluteFirmwarePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // If no absolute path can be formed, the given path is normalised as it is, so a relative
    // folder can result.
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

std::string FirmwareFolderOf(const std::string& absoluteFirmwarePath) {
    return fs::path(absoluteFirmwarePath).parent_path().string();
}

std::string UpdateLogPath(const std::string& firmwareFolder,
                          std::chrono::system_clock::time_point started) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(started);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return firmwareFolder + '/' + stamp + "_KORAVIN_Firmware_Update.log";
}

ProgramCommand UpdateToolCommand(const std::string& toolPath, int comNumber, int baudRate,
                                 const std::string& logPath, const std::string& firmwarePath) {
    return {toolPath,
            {"-com=COM" + std::to_string(comNumber), "-baud=" + std::to_string(baudRate),
             "-timeout=" + std::to_string(kUpdateToolTimeout), "-log=" + logPath,
             "-artifact=" + firmwarePath},
            FirmwareFolderOf(AbsoluteFirmwarePath(firmwarePath))};
}

} // namespace koravin
