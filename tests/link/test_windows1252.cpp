#include "link/windows1252.h"

#include <gtest/gtest.h>

namespace koravin {
namespace {

TEST(Windows1252, BytesBecomeTheirCharactersInUtf8) {
    EXPECT_EQ(Windows1252ToUtf8("Stromwert"), "Stromwert");
    EXPECT_EQ(Windows1252ToUtf8("Z\xe4hler \x80 \x9f"), "Z\xc3\xa4hler \xe2\x82\xac \xc5\xb8");
    // An undefined byte stays the control character of its value.
    EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xc2\x81");
    EXPECT_EQ(Windows1252Byte(u'\u20ac'), 0x80);
    EXPECT_EQ(Windows1252Byte(u'\u00e4'), 0xe4);
    EXPECT_FALSE(Windows1252Byte(u'\u0100'));
}

TEST(Windows1252, TextIsKeptWhereItIsUtf8) {
    EXPECT_EQ(TextAsUtf8("Z\xc3\xa4hler"), "Z\xc3\xa4hler");
    EXPECT_EQ(TextAsUtf8("Z\xe4hler"), "Z\xc3\xa4hler");
    EXPECT_EQ(TextAsUtf8("\xc0\xaf"), "\xc3\x80\xc2\xaf"); // an overlong form is no UTF-8
}

} // namespace
} // namespace koravin
