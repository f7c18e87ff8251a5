#pragma once

namespace koravin {

// The codes in which line settings travel through the system: the order of the parity and
// stop-bit radio buttons of the connection settings dialog. Mark, space and one and a half stop
// bits are never offered to the user.
namespace ParityCode {
constexpr int Even = 0;
constexpr int Mark = 1;
constexpr int None = 2;
constexpr int Odd = 3;
constexpr int Space = 4;
} // namespace ParityCode

namespace StopBitsCode {
constexpr int One = 0;
constexpr int OneAndHalf = 1;
constexpr int Two = 2;
} // namespace StopBitsCode

} // namespace koravin
