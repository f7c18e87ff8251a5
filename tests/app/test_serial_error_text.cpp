#include "app/serial_error_text.h"
#include "app/texts.h"

#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace koravin {
namespace {

struct SerialErrorTextTest : ::testing::Test {
    ~SerialErrorTextTest() override { SetCurrentLanguage(kUsEnglish); }
};

// The system's text first, then a hint in the tool's language for what the technician can do.
TEST_F(SerialErrorTextTest, FailuresTheTechnicianCanActOnCarryAHintInTheCurrentLanguage) {
    struct Case {
        std::uint32_t code;
        const char* german; // a word of the hint in each language
        const char* english;
    };
    const Case cases[] = {
        {EACCES, "Gruppe \"dialout\"", "group \"dialout\""},
        {EPERM, "Gruppe \"dialout\"", "group \"dialout\""},
        {EIO, "abgezogen", "unplugged"},
        {ENXIO, "abgezogen", "unplugged"},
        {ENODEV, "abgezogen", "unplugged"},
        {ENOENT, "eingesteckt", "plugged in"},
    };
    for (const Case& c : cases) {
        const SerialError failure(c.code);
        const QString system = QString::fromStdString(failure.GetErrorText());
        SetCurrentLanguage(kGerman);
        const QString german = SerialErrorText(failure);
        SetCurrentLanguage(kUsEnglish);
        const QString english = SerialErrorText(failure);

        EXPECT_TRUE(german.startsWith(system) && english.startsWith(system)) << c.code;
        EXPECT_TRUE(german.contains(QString::fromUtf8(c.german))) << c.code;
        EXPECT_TRUE(english.contains(QString::fromUtf8(c.english))) << c.code;
        EXPECT_FALSE(german.contains(QString::fromUtf8(c.english))) << c.code;
    }
}

TEST_F(SerialErrorTextTest, OtherFailuresShowTheSystemTextAlone) {
    for (const std::uint32_t code : {EBUSY, EINVAL, ENOTTY}) {
        const SerialError failure(code);
        EXPECT_EQ(SerialErrorText(failure), QString::fromStdString(failure.GetErrorText()));
    }
}

} // namespace
} // namespace koravin
