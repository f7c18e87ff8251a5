// How the update tool is started, where its log lies, and what counts as firmware.
#include "bus/update_tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace koravin {
namespace {

namespace fs = std::filesystem;

// The folder's name holds a space and double quotes, and each path must come through whole inside
// its own argument, with no quoting added; port 3 becomes -com=COM3, and the working directory is
// the folder that holds both the log and the artifact.
TEST(UpdateToolCommand, EachArgumentAsItIsInTheFirmwaresFolder) {
    const ProgramCommand command = BuildToolCommand(
        "/opt/tools/ezbl_comm", 3, kDefaultUpdateBaudRate,
        "/fw \"x\"/2021-03-03_14-03-22_KORAVIN_Firmware_Update.log", "/fw \"x\"/dev.bl2");
    EXPECT_EQ(command.program, "/opt/tools/ezbl_comm");
    EXPECT_EQ(
        command.arguments,
        (std::vector<std::string>{"-com=COM3", "-baud=460800", "-timeout=5000",
                                  "-log=/fw \"x\"/2021-03-03_14-03-22_KORAVIN_Firmware_Update.log",
                                  "-artifact=/fw \"x\"/dev.bl2"}));
    EXPECT_EQ(command.workingDirectory, "/fw \"x\"");
}

TEST(UpdateToolCommand, TheLogIsNamedByTheLocalTimeOfTheStart) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    // A fixed zone makes mktime read the fields as that zone's wall clock, so the expected name
    // does not depend on the host's zone; tzset puts the change into effect.
    setenv("TZ", "CET-1CEST", 1);
    tzset();
    std::tm local{};
    local.tm_year = 2021 - 1900;
    // tm_mon counts from zero, so 2 is March; tm_isdst = -1 leaves daylight saving time to mktime.
    local.tm_mon = 2;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 22;
    local.tm_isdst = -1;
    const auto started = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // 999 ms past the start still names second 22: the fraction is dropped, not rounded.
    EXPECT_EQ(UpdateLogPath("/fw", started + std::chrono::milliseconds(999)),
              "/fw/2021-03-03_14-03-22_KORAVIN_Firmware_Update.log");
    // TZ is put back, or removed if it was unset, so later tests in this process see the host's
    // zone.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(UpdateToolCommand, OnlyAPlainFileIsFirmware) {
    const fs::path folder = fs::temp_directory_path() / ("koravin-fw-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "dev.bl2") << "firmware";
    // A symbolic link to a regular file counts as firmware; a directory and a device file give
    // EINVAL, a missing path and the empty one ENOENT.
    fs::create_symlink(folder / "dev.bl2", folder / "link.bl2");
    EXPECT_EQ(FirmwareFileError((folder / "dev.bl2").string()), 0);
    EXPECT_EQ(FirmwareFileError((folder / "link.bl2").string()), 0);
    EXPECT_EQ(FirmwareFileError(folder.string()), EINVAL);
    EXPECT_EQ(FirmwareFileError("/dev/null"), EINVAL);
    EXPECT_EQ(FirmwareFileError((folder / "missing.bl2").string()), ENOENT);
    EXPECT_EQ(FirmwareFileError(""), ENOENT);
    fs::remove_all(folder);
}

} // namespace
} // namespace koravin
