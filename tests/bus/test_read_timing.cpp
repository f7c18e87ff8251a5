// The cyclic reading's period as the register window and the command line bound it.
#include "bus/read_timing.h"

#include <gtest/gtest.h>

namespace koravin {
namespace {

using std::chrono::milliseconds;

TEST(CyclePeriod, RaisedToTheBaudRatesShortestAndHeldToADay) {
    struct Case {
        std::uint32_t baudRate;
        long long period;
        long long bounded;
    };
    for (const auto [baudRate, period, bounded] :
         {Case{9600, 100, 333}, Case{9600, 333, 333}, Case{9600, 500, 500}, Case{115200, 100, 100},
          Case{115200, 10, 100}, Case{4800, 0, 500}, Case{19200, 86'400'001, 86'400'000},
          // a rate the table lacks keeps the timing it had: none yet
          Case{1200, 5, 5}})
        EXPECT_EQ(BoundedCyclePeriod(milliseconds(period), TimingForBaudRate(baudRate, {})).count(),
                  bounded)
            << baudRate << " baud, " << period << " ms";
}

} // namespace
} // namespace koravin
