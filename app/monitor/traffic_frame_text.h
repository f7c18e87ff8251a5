#pragma once

#include "bus/traffic/traffic_entry.h"

#include <QString>

namespace koravin {

// The request and the reply of a transaction byte by byte, as rich text for the traffic
// monitor: each frame under its title, sixteen bytes a line in hex and in ASCII, the CRC bytes
// marked (green when they match the frame, red when not) and the verdict in words.
QString FrameDetailHtml(const TrafficEntry& entry);

} // namespace koravin
