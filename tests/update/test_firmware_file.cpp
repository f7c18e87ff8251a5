// Firmware files (.bl2): what the tool accepts, what it calls damaged, and the files shipped for
// the simulated devices.

#include "tools/sim/device.h"
#include "tools/update/firmware_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace koravin::update {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which the
// decoder then calls NotFirmware.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FirmwareFileTest, Crc32IsTheStandardOne) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926U); // the check value of CRC-32/ISO-HDLC
    // Passing the CRC of the first part as the start value continues the computation, so a CRC can
    // be built block by block.
    EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926U);
    // The empty input gives 0, which is why a chained computation may start from 0.
    EXPECT_EQ(Crc32(""), 0U);
}

TEST(FirmwareFileTest, EncodesAndDecodesByteForByte) {
    // The image begins with a zero byte, a colon and 0xFF, so the format must carry any byte value
    // and must not stop at a zero.
    const Firmware firmware{"3.0.1", std::string("\x00\x01:\xFF", 4) + std::string(300, 'x')};
    const std::string file = EncodeFirmware(firmware);
    // The header is "KBL2", format 1, version length 5, the five version characters, then the
    // image length 304 (0x130) as four bytes low first: 4+1+1+5+4 = 15. The literal is split after
    // \x05 because a following '3' would extend the hex escape. The explicit 15 keeps the zero
    // bytes.
    const std::string head("KBL2\x01\x05"
                           "3.0.1\x30\x01\x00\x00",
                           15);
    EXPECT_EQ(file.substr(0, head.size()), head);
    // The encoded file is the header, then the image, then four trailing bytes holding the CRC.
    EXPECT_EQ(file.size(), head.size() + firmware.image.size() + 4);
    const auto decoded = DecodeFirmware(file);
    ASSERT_TRUE(std::holds_alternative<Firmware>(decoded));
    EXPECT_EQ(std::get<Firmware>(decoded).version, firmware.version);
    EXPECT_EQ(std::get<Firmware>(decoded).image, firmware.image);
}

TEST(FirmwareFileTest, TellsWhyAFileIsRefused) {
    const std::string good = EncodeFirmware({"2.15", std::string(64, '\x5A')});
    // Returns a copy of the good file with one byte replaced, to test a single change.
    auto changed = [&](std::size_t at, char value) {
        std::string file = good;
        file[at] = value;
        return file;
    };
    // A good file with its CRC recomputed, so that only the change itself is refused.
    auto resealed = [](std::string body) {
        const std::uint32_t crc = Crc32(body);
        // The CRC is appended low byte first, the layout the decoder accepts as a valid trailer.
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<char>(crc >> (8 * i)));
        return body;
    };
    // The good file without its CRC. For "2.15" the header is 14 bytes: 4 magic, 1 format, 1
    // length, 4 version and 4 image length. It is followed by 64 image bytes, so substr(10) starts
    // at the image length.
    const std::string body = good.substr(0, good.size() - 4);
    struct Case {
        const char* what;
        std::string file;
        FirmwareError error;
    };
    // Byte 4 is the format, bytes 6 to 9 hold '2.15' (so byte 7 is its '.'), and byte 10 is the
    // low byte of the image length 64. Setting it to 65 claims one byte more than there is. Byte
    // 20 lies inside the image. Resealed cases carry a correct CRC, so Malformed comes from the
    // structure alone. A file one byte short or long is Malformed, not Damaged.
    const Case cases[] = {
        {"empty", "", FirmwareError::NotFirmware},
        {"another file", "PK\x03\x04 something else", FirmwareError::NotFirmware},
        {"format 2", changed(4, 2), FirmwareError::UnknownFormat},
        {"no version", resealed(std::string("KBL2\x01\x00", 6) + body.substr(10)),
         FirmwareError::Malformed},
        {"image longer than the file", changed(10, 65), FirmwareError::Malformed},
        {"cut short", good.substr(0, good.size() - 1), FirmwareError::Malformed},
        {"one more byte", good + '\0', FirmwareError::Malformed},
        {"a flipped image bit", changed(20, '\x5B'), FirmwareError::Damaged},
        {"a flipped CRC bit", changed(good.size() - 1, static_cast<char>(good.back() ^ 1)),
         FirmwareError::Damaged},
        {"a control character in the version", resealed(changed(7, '\n').substr(0, body.size())),
         FirmwareError::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = DecodeFirmware(c.file);
        ASSERT_TRUE(std::holds_alternative<FirmwareError>(decoded));
        EXPECT_EQ(std::get<FirmwareError>(decoded), c.error);
    }
}

// The sample must decode as 2.15, differ from the version the simulated devices report, and hold
// over 10 000 image bytes. Its twin passes the structural checks but fails the checksum.
TEST(FirmwareFileTest, TheShippedSampleIsNewerThanTheSimulatedDevicesAndItsTwinIsDamaged) {
    const auto sample = DecodeFirmware(ReadFile(KORAVIN_FIRMWARE_DIR "/KCM-485_2.15.bl2"));
    ASSERT_TRUE(std::holds_alternative<Firmware>(sample));
    EXPECT_EQ(std::get<Firmware>(sample).version, "2.15");
    EXPECT_NE(std::get<Firmware>(sample).version, sim::kFirmwareVersion);
    EXPECT_GT(std::get<Firmware>(sample).image.size(), 10'000U);

    const auto damaged = DecodeFirmware(ReadFile(KORAVIN_FIRMWARE_DIR "/KCM-485_2.15_damaged.bl2"));
    ASSERT_TRUE(std::holds_alternative<FirmwareError>(damaged));
    EXPECT_EQ(std::get<FirmwareError>(damaged), FirmwareError::Damaged);
}

} // namespace
} // namespace koravin::update
