#pragma once

#include "app/texts.h"

#include "bus/traffic/traffic_text.h"

namespace koravin {

// The words of the traffic monitor's summaries and outcomes in that language (texts 10316 to
// 10328).
TrafficWording TrafficWordingOf(LanguageId language);

} // namespace koravin
