#pragma once

#include "session.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace koravin::cli {

// Runs the invocation's command; its exit status.
int RunCommand(Session& session);

int RunScan(Session& session);
int RunExtendedScan(Session& session);
int RunIdentify(Session& session);
int RunRead(Session& session);
int RunWriteSettings(Session& session);
int RunRestart(Session& session);
int RunUpdate(Session& session);

// The device's settings registers 0..4 and its identification, as the opening reads them.
struct DeviceReadout {
    std::map<int, std::uint16_t> settings;                 // by address
    std::array<std::optional<std::string>, 9> information; // by row of the information list
};

} // namespace koravin::cli
