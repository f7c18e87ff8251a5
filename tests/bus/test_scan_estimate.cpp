// The extended scan's duration estimate over a whole matrix, as the dialog shows it and the
// command line prints it first.
#include "bus/scan_matrix.h"

#include <gtest/gtest.h>

namespace koravin {
namespace {

constexpr std::uint8_t kEverything = RowMask::BaudRate | RowMask::Even | RowMask::NoParity |
                                     RowMask::Odd | RowMask::OneStop | RowMask::TwoStop;

TEST(ScanEstimate, CountsTicksPassesAndAddressesOfEveryTickedRow) {
    struct Case {
        const char* what;
        ScanMatrix matrix;
        long long seconds;
    };
    ScanMatrix only9600Small;
    only9600Small.rows[1] = {RowMask::BaudRate | RowMask::Even | RowMask::OneStop, 1, 10};
    ScanMatrix only9600All;
    only9600All.rows[1] = {kEverything, 1, 248};
    ScanMatrix all;
    all.rows.fill({kEverything, 1, 248});
    ScanMatrix threeParitiesOneStop;
    threeParitiesOneStop.rows[0] = {RowMask::BaudRate | RowMask::Even | RowMask::NoParity |
                                        RowMask::Odd | RowMask::OneStop,
                                    1, 100};
    ScanMatrix refused = all;
    refused.rows[0].firstAddress = 200;
    refused.rows[0].lastAddress = 100; // counts nothing
    ScanMatrix unticked = all;
    for (ScanRow& row : unticked.rows)
        row.mask &= static_cast<std::uint8_t>(~RowMask::BaudRate);
    for (const auto& [what, matrix, seconds] :
         {Case{"9600, 1..10, one combination: 0.77 s", only9600Small, 0},
          Case{"9600, 1..248, everything: 114.576 s", only9600All, 114},
          Case{"every row, everything", all, 560},
          // three parities and one stop setting count 4 passes: 125 ms x 4 x 100
          Case{"the dialog's count of passes", threeParitiesOneStop, 50},
          Case{"a refused range counts nothing", refused, 560 - 186},
          Case{"no baud rate ticked", unticked, 0}})
        EXPECT_EQ(EstimatedDuration(matrix).count(), seconds) << what;
}

} // namespace
} // namespace koravin
