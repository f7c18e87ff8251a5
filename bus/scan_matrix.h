#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace koravin {

// The tick state of one row of the extended scan's matrix. One combination of line settings
// uses the same bits: one parity bit and one stop bit.
namespace RowMask {
constexpr std::uint8_t BaudRate = 0x20;
constexpr std::uint8_t Even = 0x10;
constexpr std::uint8_t NoParity = 0x08;
constexpr std::uint8_t Odd = 0x04;
constexpr std::uint8_t OneStop = 0x02;
constexpr std::uint8_t TwoStop = 0x01;
} // namespace RowMask

constexpr int kScanRowCount = 5;
// The baud rate of each row of the matrix.
constexpr std::array<int, kScanRowCount> kScanBaudRates = {4800, 9600, 19200, 57600, 115200};

constexpr int kLowestScanAddress = 1;
constexpr int kHighestScanAddress = 248;

struct ScanRow {
    std::uint8_t mask = 0; // RowMask bits
    int firstAddress = kLowestScanAddress;
    int lastAddress = kHighestScanAddress;
};

// What the extended scan works through, as the dialog held it when the scan started: one COM
// port, and for each baud rate its ticks and its address range.
struct ScanMatrix {
    int portNumber = 0;
    std::array<ScanRow, kScanRowCount> rows{};
};

// A range the scan accepts: both ends within 1..248, the first not above the last.
bool IsValidAddressRange(int first, int last);

// The ticked combinations of a row in the order they are scanned: (even, 1), (even, 2), (no, 1),
// (no, 2), (odd, 1), (odd, 2).
std::vector<std::uint8_t> Combinations(std::uint8_t mask);
// The ParityCode and StopBitsCode of a combination.
int ParityOf(std::uint8_t combination);
int StopBitsOf(std::uint8_t combination);

// The passes the duration estimate counts for a row. They follow from how many of its five
// option boxes are ticked, not from parities times stop settings: three parities with one stop
// setting count 4 passes where the scan runs 3; every other valid row is counted exactly.
int EstimatedPasses(std::uint8_t mask);
// What the estimate allows for one address in one pass at row r.
std::chrono::milliseconds EstimatedTryTime(int row);
// The time the estimate allows for the whole matrix, in whole seconds: every row whose baud rate
// is ticked, its passes times its addresses; a range the scan refuses counts no addresses.
std::chrono::seconds EstimatedDuration(const ScanMatrix& matrix);

} // namespace koravin
