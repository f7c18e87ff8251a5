#pragma once

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"

namespace koravin {

// The traffic of every bus of the program: the one tap every engine tells its transactions to
// (BusClient attaches it), and the ring of the newest that the traffic monitor shows. The ring
// records from the first transaction on, whether the monitor is open or not; its capacity is
// the one the technician set last (settings file), 100,000 at first.
TrafficTap& ProgramTrafficTap();
// The capacities the technician may set.
constexpr std::size_t kTrafficCapacityMin = 1'000;
constexpr std::size_t kTrafficCapacityMax = 10'000'000;
TrafficRing& ProgramTrafficRing();

} // namespace koravin
