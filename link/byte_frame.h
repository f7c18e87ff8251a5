#pragma once

#include <cstdint>
#include <vector>

namespace koravin {

// One request, payload or response frame.
using ByteFrame = std::vector<std::uint8_t>;

} // namespace koravin
