/*
 * Checks the register table: which addresses have a title and a column and which are ring-buffer
 * entries, how values are written (register 22 with two decimals and a point even in a German
 * locale), the conversions between settings registers and line codes, and the parsing of
 * function-43 identification replies, cut ones included.
 */
#include "link/register_map.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace koravin {
namespace {

// Addresses 4 to 76 have column address - 1; 5 to 15 share one title, 16 to 26 each have title
// address + 10029, and 27 to 76 share title 10056 and are ring entries 0 to 49 (address - 27); the
// rest has nothing.
TEST(RegisterMap, TitlesAndColumns) {
    struct Case {
        int address;
        std::optional<int> title;
        std::optional<int> column;
        std::optional<int> ringEntry;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, std::nullopt},
        {3, std::nullopt, std::nullopt, std::nullopt},
        {4, 10043, 3, std::nullopt},
        {5, 10044, 4, std::nullopt},
        {15, 10044, 14, std::nullopt},
        {16, 10045, 15, std::nullopt},
        {17, 10046, 16, std::nullopt},
        {20, 10049, 19, std::nullopt},
        {21, 10050, 20, std::nullopt},
        {22, 10051, 21, std::nullopt},
        {26, 10055, 25, std::nullopt},
        {27, 10056, 26, 0},
        {76, 10056, 75, 49},
        {77, std::nullopt, std::nullopt, std::nullopt},
        {257, std::nullopt, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterTitleText(c.address), c.title) << c.address;
        EXPECT_EQ(RegisterColumn(c.address), c.column) << c.address;
        EXPECT_EQ(RingBufferEntry(c.address), c.ringEntry) << c.address;
    }
}

// Values are read as unsigned, so 65535 and 32768 stay positive; register 22 is divided by 100,
// for example 4999 gives "49.99".
TEST(RegisterMap, ValuesAreUnsignedAndTheFrequencyHasTwoDecimals) {
    EXPECT_EQ(FormatRegisterValue(22, 5000), "50.00");
    EXPECT_EQ(FormatRegisterValue(22, 0), "0.00");
    EXPECT_EQ(FormatRegisterValue(22, 65535), "655.35");
    EXPECT_EQ(FormatRegisterValue(22, 4999), "49.99");
    EXPECT_EQ(FormatRegisterValue(17, 65535), "65535");
    EXPECT_EQ(FormatRegisterValue(4, 0), "0");
    EXPECT_EQ(FormatRegisterValue(76, 32768), "32768");
}

// The numbers of the C library in German, as the GUI gets them on a German system: Qt sets the C
// locale from the environment. The locale is compiled from the system's definitions (package
// locales) into a folder of the test's own, so the machine needs none installed.
class GermanNumbers {
public:
    // Each step can fail (folder, localedef, setlocale); any failure leaves m_active false, and
    // the test then stops with a hint instead of passing without the locale.
    GermanNumbers() {
        char folder[] = "/tmp/koravin-locale-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string compile = "localedef -i de_DE -f UTF-8 " + m_folder + "/de_DE.utf8";
        if (std::system(compile.c_str()) != 0)
            return;
        setenv("LOCPATH", m_folder.c_str(), 1);
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // Restores the "C" numeric locale and removes the folder; m_folder is set only after mkdtemp
    // succeeded, so nothing is removed if it failed.
    ~GermanNumbers() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    bool Active() const { return m_active; }

private:
    std::string m_folder;
    bool m_active = false;
};

TEST(RegisterMap, TheFrequencyHasAPointInAGermanLocaleToo) {
    const GermanNumbers german;
    ASSERT_TRUE(german.Active()) << "no German locale: localedef and the package locales?";
    char decimal[16];
    // Proves the comma is in force, so the point checks below mean something.
    std::snprintf(decimal, sizeof decimal, "%.2f", 50.0);
    ASSERT_STREQ(decimal, "50,00"); // the locale is in force
    EXPECT_EQ(FormatRegisterValue(22, 5000), "50.00");
    EXPECT_EQ(FormatRegisterValue(22, 4999), "49.99");
    EXPECT_EQ(FormatRegisterValue(22, 5), "0.05");
    EXPECT_EQ(FormatRegisterValue(17, 65535), "65535");
}

TEST(RegisterMap, SettingsEncodingsBothWays) {
    const std::uint32_t bauds[] = {4800, 9600, 19200, 57600, 115200};
    // Baud indices 0 to 4 map both ways; any other index or rate gives nothing.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(BaudRateOfIndex(i), bauds[i]);
        EXPECT_EQ(BaudIndexOf(bauds[i]), i);
    }
    EXPECT_EQ(BaudRateOfIndex(5), std::nullopt);
    EXPECT_EQ(BaudRateOfIndex(-1), std::nullopt);
    EXPECT_EQ(BaudIndexOf(38400), std::nullopt);

    // Register 2: 0 none, 1 even, 2 odd; ParityCode: 0 even, 2 none, 3 odd.
    const int parityCodes[] = {2, 0, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ParityCodeOfIndex(i), parityCodes[i]);
        EXPECT_EQ(ParityIndexOf(parityCodes[i]), i);
    }
    EXPECT_EQ(ParityCodeOfIndex(3), std::nullopt);
    EXPECT_EQ(ParityIndexOf(1), std::nullopt); // mark
    EXPECT_EQ(ParityIndexOf(4), std::nullopt); // space

    // Stop bits: one is code 0 and two is code 2; code 1 has no register value.
    EXPECT_EQ(StopBitsCodeOfValue(1), 0);
    EXPECT_EQ(StopBitsCodeOfValue(2), 2);
    EXPECT_EQ(StopBitsCodeOfValue(0), std::nullopt);
    EXPECT_EQ(StopBitsCodeOfValue(3), std::nullopt);
    EXPECT_EQ(StopBitsValueOf(0), 1);
    EXPECT_EQ(StopBitsValueOf(2), 2);
    EXPECT_EQ(StopBitsValueOf(1), std::nullopt); // one and a half
}

// A function-43 reply: header, then (id, length, value) per object, then two CRC bytes (their
// value does not matter to the parser).
ByteFrame IdentificationReply(int code, const std::vector<std::pair<int, std::string>>& objects) {
    // Byte 7 is the object count; objects start at byte 8 as id, length, value. The two closing
    // bytes only fill the place of the CRC.
    ByteFrame f = {1,    43, 14, static_cast<std::uint8_t>(code),
                   0x83, 0,  0,  static_cast<std::uint8_t>(objects.size())};
    for (const auto& [id, value] : objects) {
        f.push_back(static_cast<std::uint8_t>(id));
        f.push_back(static_cast<std::uint8_t>(value.size()));
        f.insert(f.end(), value.begin(), value.end());
    }
    f.push_back(0xAB);
    f.push_back(0xCD);
    return f;
}

TEST(ParseDeviceIdentification, WellFormedReplies) {
    const auto regular = ParseDeviceIdentification(
        IdentificationReply(2, {{3, "www.x"}, {4, "Sensor"}, {5, "CM-20"}, {6, ""}}));
    EXPECT_FALSE(regular.malformed);
    EXPECT_EQ(regular.objects, (std::vector<std::string>{"www.x", "Sensor", "CM-20", ""}));

    // Bytes are taken unchanged, one character each.
    const auto raw = ParseDeviceIdentification(IdentificationReply(1, {{0, "\xE4\x01z"}}));
    EXPECT_FALSE(raw.malformed);
    EXPECT_EQ(raw.objects, std::vector<std::string>{"\xE4\x01z"});

    // A reply with no objects is well formed and gives an empty list.
    const auto none = ParseDeviceIdentification(IdentificationReply(3, {}));
    EXPECT_FALSE(none.malformed);
    EXPECT_TRUE(none.objects.empty());
}

TEST(ParseDeviceIdentification, MalformedRepliesAreNeverReadPastTheirEnd) {
    // Each case is cut to its exact size, so reading past it is caught by the sanitizer build.
    const ByteFrame good = IdentificationReply(1, {{0, "ABC"}, {1, "DEFG"}});
    struct Case {
        const char* name;
        ByteFrame reply;
        std::vector<std::string> objects;
    };
    ByteFrame lengthPastEnd = good;
    lengthPastEnd[9] = 200;
    ByteFrame secondPastEnd = good;
    secondPastEnd[14] = 50;
    ByteFrame countTooHigh = good;
    countTooHigh[7] = 5;
    // Objects read before the fault are kept: a cut at 17 ends inside "DEFG", so only "ABC"
    // remains; a count of 5 keeps both objects but still marks the reply malformed.
    const Case cases[] = {
        {"nine bytes", ByteFrame(good.begin(), good.begin() + 9), {}},
        {"empty", ByteFrame{}, {}},
        {"first length past the end", lengthPastEnd, {}},
        {"second length past the end", secondPastEnd, {"ABC"}},
        {"count beyond the objects", countTooHigh, {"ABC", "DEFG"}},
        {"cut inside the second object", ByteFrame(good.begin(), good.begin() + 17), {"ABC"}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseDeviceIdentification(c.reply);
        EXPECT_TRUE(parsed.malformed) << c.name;
        EXPECT_EQ(parsed.objects, c.objects) << c.name;
    }
}

} // namespace
} // namespace koravin
