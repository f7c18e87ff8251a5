#pragma once

#include "link/language_id.h"
#include "link/port_failure.h"

#include <cstdint>
#include <string>

namespace koravin {

// What went wrong with a port on the network or with a ports-folder entry that names no device,
// in the language, naming the port (texts 10340..10350), without a line end; empty for
// PortProblem::None. code is the error's errno value. The windows and the command line show the
// same text.
std::string PortFailureText(const PortFailure& failure, std::uint32_t code, LanguageId language);

} // namespace koravin
