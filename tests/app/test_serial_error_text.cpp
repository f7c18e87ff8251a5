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

TEST_F(SerialErrorTextTest, PermissionFailuresNameTheDialoutGroupInTheCurrentLanguage) {
    for (const std::uint32_t code : {EACCES, EPERM}) {
        const SerialError failure(code);
        const QString system = QString::fromStdString(failure.GetErrorText());

        SetCurrentLanguage(kGerman);
        const QString german = SerialErrorText(failure);
        SetCurrentLanguage(kUsEnglish);
        const QString english = SerialErrorText(failure);

        for (const QString& text : {german, english}) {
            EXPECT_TRUE(text.startsWith(system)) << code;
            EXPECT_TRUE(text.contains(QStringLiteral("dialout"))) << code;
        }
        EXPECT_TRUE(german.contains(QStringLiteral("Gruppe")));
        EXPECT_TRUE(english.contains(QStringLiteral("group")));
    }
}

TEST_F(SerialErrorTextTest, OtherFailuresShowTheSystemTextAlone) {
    for (const std::uint32_t code : {ENOENT, EBUSY, EIO}) {
        const SerialError failure(code);
        EXPECT_EQ(SerialErrorText(failure), QString::fromStdString(failure.GetErrorText()));
    }
}

} // namespace
} // namespace koravin
