/*
 * Reads and writes the .bl2 firmware container described in firmware_file.h. DecodeFirmware checks
 * the layout in a fixed order (magic, format, version length, image length, exact file size,
 * checksum, version text) and returns the first FirmwareError it meets. EncodeFirmware builds the
 * same layout. Both use Crc32 over every byte before the trailing checksum, with a lookup table
 * built at compile time, and write lengths as 4-byte little-endian values.
 */
#include "firmware_file.h"

#include <algorithm>
#include <array>

namespace koravin::update {

namespace {

constexpr std::string_view kMagic = "KBL2";
constexpr std::uint8_t kFormat = 1;
constexpr std::size_t kCrcSize = 4;

// Builds the usual reflected CRC-32 table: each entry is one byte value put through eight
// shift-and-xor steps with the polynomial.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

std::uint32_t ReadLittleEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

void AppendLittleEndian(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

bool Printable(std::string_view text) {
    // Only 0x20 through 0x7E pass. Bytes of 0x80 and above fail whether char is signed (negative,
    // below 0x20) or unsigned (not below 0x7F).
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

const char* Describe(FirmwareError error) {
    switch (error) {
    case FirmwareError::NotFirmware:
        return "not a firmware file";
    case FirmwareError::UnknownFormat:
        return "unknown firmware file format";
    case FirmwareError::Malformed:
        return "firmware file is malformed";
    case FirmwareError::Damaged:
        return "firmware file is damaged (checksum mismatch)";
    }
    // Reached only for a value outside the four enumerators.
    return "bad firmware file";
}

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
    // Inverting on entry and on exit lets a result be passed back as `crc` to continue over more
    // bytes, giving the same value as one call over the joined bytes.
    crc = ~crc;
    for (const char c : bytes)
        crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::variant<Firmware, FirmwareError> DecodeFirmware(std::string_view file) {
    // Six bytes are needed so that the format byte file[4] and the version length file[5] can be
    // read.
    if (file.size() < kMagic.size() + 2 || !file.starts_with(kMagic))
        return FirmwareError::NotFirmware;
    if (static_cast<std::uint8_t>(file[4]) != kFormat)
        return FirmwareError::UnknownFormat;
    const std::size_t versionLength = static_cast<std::uint8_t>(file[5]);
    const std::size_t imageLengthAt = 6 + versionLength;
    // Worked layout: version "1.0" gives versionLength 3 and imageLengthAt 9. A 10-byte image then
    // gives imageAt 13, crcAt 23 and a file size of 27. This size bound makes sure the image
    // length and a CRC can be read before ReadLittleEndian is called.
    if (versionLength == 0 || versionLength > kMaxVersionLength ||
        file.size() < imageLengthAt + 4 + kCrcSize)
        return FirmwareError::Malformed;
    const std::size_t imageLength = ReadLittleEndian(file, imageLengthAt);
    const std::size_t imageAt = imageLengthAt + 4;
    // The size test runs only once imageLength is within kMaxImageSize, so the sum stays small.
    // Extra trailing bytes count as Malformed, just as a short file does.
    if (imageLength == 0 || imageLength > kMaxImageSize ||
        file.size() != imageAt + imageLength + kCrcSize)
        return FirmwareError::Malformed;
    const std::size_t crcAt = imageAt + imageLength;
    // The checksum is checked before the version text, so a corrupted file with bad characters
    // reports Damaged, not Malformed.
    if (Crc32(file.substr(0, crcAt)) != ReadLittleEndian(file, crcAt))
        return FirmwareError::Damaged;
    const std::string_view version = file.substr(6, versionLength);
    if (!Printable(version))
        return FirmwareError::Malformed;
    return Firmware{std::string(version), std::string(file.substr(imageAt, imageLength))};
}

std::string EncodeFirmware(const Firmware& firmware) {
    std::string file(kMagic);
    file.push_back(static_cast<char>(kFormat));
    file.push_back(static_cast<char>(firmware.version.size()));
    file += firmware.version;
    AppendLittleEndian(file, static_cast<std::uint32_t>(firmware.image.size()));
    file += firmware.image;
    // The CRC covers everything appended so far, matching the substr(0, crcAt) that DecodeFirmware
    // checks.
    AppendLittleEndian(file, Crc32(file));
    return file;
}

} // namespace koravin::update
