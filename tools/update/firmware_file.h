#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace koravin::update {

// A firmware file (.bl2) of the device family, as the update tool reads it and the simulated
// bootloader receives it:
//   "KBL2", format 1 (one byte), the version's length n (one byte, 1..32), the version text
//   (printable ASCII), the image's length (4 bytes, little endian, 1..kMaxImageSize), the image,
//   and the CRC-32 of every byte before it (4 bytes, little endian).
struct Firmware {
    std::string version;
    std::string image;
};

constexpr std::size_t kMaxImageSize = 1 << 20;
constexpr std::size_t kMaxVersionLength = 32;

// Why a file is not a firmware file.
enum class FirmwareError {
    NotFirmware,   // another kind of file: too short or no "KBL2" at its start
    UnknownFormat, // a format this tool does not know
    Malformed,     // its lengths do not fit the file
    Damaged,       // the checksum does not match
};

const char* Describe(FirmwareError error);

std::variant<Firmware, FirmwareError> DecodeFirmware(std::string_view file);
// The file for this version and image (both within the limits above).
std::string EncodeFirmware(const Firmware& firmware);

// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), continued from `crc` (0 to start).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

} // namespace koravin::update
