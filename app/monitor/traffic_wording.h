#pragma once

#include "app/texts.h"

#include "bus/traffic/traffic_text.h"

#include <iterator>

namespace koravin {

// The texts of the outcomes, in the order of TrafficOutcome.
constexpr int kTrafficOutcomeTexts[] = {10316, 10317, 10318, 10319, 10320, 10321, 10322, 10511};
static_assert(std::size(kTrafficOutcomeTexts) == kTrafficOutcomeCount);

// The words of the traffic monitor's summaries and outcomes in that language (texts 10316 to
// 10328, 10511 and 10512).
TrafficWording TrafficWordingOf(LanguageId language);

} // namespace koravin
