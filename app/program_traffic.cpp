/*
 * Holds the program's one traffic ring and the tap that feeds it. Both are created together on
 * first use, with the ring's capacity read from the traffic/capacity setting, or the ring's
 * default capacity when that setting is absent.
 */
#include "program_traffic.h"

#include "settings.h"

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
        ring = std::make_shared<TrafficRing>(static_cast<std::size_t>(capacity));
        tap.Attach(ring);
    }
    TrafficTap tap;
    std::shared_ptr<TrafficRing> ring;
};

// A function-local static, so it is built on the first call of either accessor, and C++ makes that
// initialization thread-safe.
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
