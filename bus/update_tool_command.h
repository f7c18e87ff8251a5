#pragma once

#include "program_start.h"

#include <chrono>
#include <string>
#include <string_view>

namespace koravin {

// The update tool's file name, looked for beside the firmware.
constexpr std::string_view kUpdateToolName = "ezbl_comm";
// What the tool is told to wait for the device, in milliseconds.
constexpr int kUpdateToolTimeout = 5000;
// The baud rate the tool loads the firmware with unless another was chosen.
constexpr int kDefaultUpdateBaudRate = 460800;

// 0 for a plain file (also through a link), ENOENT when nothing is there, EINVAL for anything
// else: only a plain file is firmware, and the tool is looked for beside it.
int FirmwareFileError(const std::string& path);

// The firmware's absolute path, and the folder that holds it.
std::string AbsoluteFirmwarePath(const std::string& path);
std::string FirmwareFolderOf(const std::string& absoluteFirmwarePath);

// <firmware folder>/<YYYY-MM-DD_HH-MM-SS>_KORAVIN_Firmware_Update.log for an update started at
// that time (in local time), so that the logs lie beside the firmware and sort by time.
std::string UpdateLogPath(const std::string& firmwareFolder,
                          std::chrono::system_clock::time_point started);

// How the tool is started: -com=COM<n>, -baud=, -timeout=, -log= and -artifact=, each one
// argument as it is (the paths with whatever blanks or quotes they hold), in the firmware's
// folder.
ProgramCommand UpdateToolCommand(const std::string& toolPath, int comNumber, int baudRate,
                                 const std::string& logPath, const std::string& firmwarePath);

} // namespace koravin
