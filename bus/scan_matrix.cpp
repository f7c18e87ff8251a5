/*
 * Expands a row's tick mask of the extended scan into the parity and stop-bit combinations it
 * scans, maps each combination to line-setting codes, and estimates how long the whole matrix
 * takes. EstimatedDuration adds up, for each row whose baud rate is ticked and whose range is
 * valid, that row's time per try times its estimated passes times its number of addresses.
 */
#include "scan_matrix.h"

#include "link/line_settings.h"

#include <bit>

namespace koravin {

bool IsValidAddressRange(int first, int last) {
    const auto inRange = [](int address) {
        return address >= kLowestScanAddress && address <= kHighestScanAddress;
    };
    return inRange(first) && inRange(last) && first <= last;
}

std::vector<std::uint8_t> Combinations(std::uint8_t mask) {
    std::vector<std::uint8_t> combinations;
    // The parity loop is the outer one, so the order is even, no parity, odd, each with one stop
    // bit before two.
    for (const std::uint8_t parity : {RowMask::Even, RowMask::NoParity, RowMask::Odd}) {
        if (!(mask & parity))
            continue;
        for (const std::uint8_t stop : {RowMask::OneStop, RowMask::TwoStop}) {
            if (mask & stop)
                combinations.push_back(static_cast<std::uint8_t>(parity | stop));
        }
    }
    return combinations;
}

// Odd is tested first and NoParity second, so a value with no parity bit at all yields Even.
int ParityOf(std::uint8_t combination) {
    if (combination & RowMask::Odd)
        return ParityCode::Odd;
    if (combination & RowMask::NoParity)
        return ParityCode::None;
    return ParityCode::Even;
}

int StopBitsOf(std::uint8_t combination) {
    return combination & RowMask::TwoStop ? StopBitsCode::Two : StopBitsCode::One;
}

int EstimatedPasses(std::uint8_t mask) {
    static constexpr int passes[] = {0, 0, 1, 2, 4, 6};
    constexpr std::uint8_t options =
        RowMask::Even | RowMask::NoParity | RowMask::Odd | RowMask::OneStop | RowMask::TwoStop;
    // The BaudRate bit is masked out first, so the table is indexed by ticked option boxes only.
    // For example, Even, Odd, OneStop and TwoStop give 4 bits and 4 passes; a single box gives 0
    // passes.
    return passes[std::popcount(static_cast<unsigned>(mask & options))];
}

std::chrono::milliseconds EstimatedTryTime(int row) {
    // Indexed like kScanBaudRates; row must be 0..4, since nothing checks it.
    static constexpr int milliseconds[kScanRowCount] = {125, 77, 77, 49, 49};
    return std::chrono::milliseconds(milliseconds[row]);
}

std::chrono::seconds EstimatedDuration(const ScanMatrix& matrix) {
    std::chrono::milliseconds total{0};
    for (int row = 0; row < kScanRowCount; ++row) {
        const ScanRow& settings = matrix.rows[static_cast<std::size_t>(row)];
        if (!(settings.mask & RowMask::BaudRate) ||
            !IsValidAddressRange(settings.firstAddress, settings.lastAddress))
            continue;
        // For example, row 1 (77 ms) with Even, OneStop and TwoStop ticked has 3 option bits and
        // so 2 passes; over addresses 1..10 that is 77 × 2 × 10 = 1540 ms.
        total += EstimatedTryTime(row) * EstimatedPasses(settings.mask) *
                 (settings.lastAddress - settings.firstAddress + 1);
    }
    // duration_cast truncates, so the 1540 ms above becomes 1 s.
    return std::chrono::duration_cast<std::chrono::seconds>(total);
}

} // namespace koravin
