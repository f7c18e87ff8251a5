/*
 * Holds the program's one traffic tap and ring, made together on the first call of either
 * accessor: the ring's capacity is read from the settings once and clamped to the monitor's range,
 * and the tap feeds the ring.
 */
#include "program_traffic.h"

#include "app/settings.h"

#include <algorithm>
#include <memory>

namespace koravin {

namespace {

struct ProgramTraffic {
    ProgramTraffic() {
        const auto settings = OpenSettings();
        const qulonglong capacity = settings
                                        ->value(QStringLiteral("traffic/capacity"),
                                                qulonglong{TrafficRing::kDefaultCapacity})
                                        .toULongLong();
        // A value edited by hand stays within what the monitor offers.
        ring = std::make_shared<TrafficRing>(std::clamp<std::size_t>(
            static_cast<std::size_t>(capacity), kTrafficCapacityMin, kTrafficCapacityMax));
        // Attached in the constructor, so any caller of ProgramTrafficTap gets a tap that already
        // feeds the ring.
        tap.Attach(ring);
    }
    TrafficTap tap;
    std::shared_ptr<TrafficRing> ring;
};

ProgramTraffic& Traffic() {
    static ProgramTraffic traffic;
    return traffic;
}

} // namespace

TrafficTap& ProgramTrafficTap() {
    return Traffic().tap;
}

TrafficRing& ProgramTrafficRing() {
    return *Traffic().ring;
}

} // namespace koravin
