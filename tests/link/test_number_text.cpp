/*
 * Checks ParseNumberText against a table: leading blanks and one sign touching the digits are
 * taken, digits are read up to the first other character, text that starts with no digit gives 0,
 * and values beyond int stop at INT_MAX or INT_MIN.
 */
#include "link/number_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace koravin {
namespace {

struct NumberCase {
    const char* text;
    int expected;
};

TEST(NumberText, ReadsLikeEveryFieldOfTheTool) {
    // "COM12" gives 0 but "12 (/dev/ttyUSB0)" gives 12, because only a leading number counts and
    // whatever follows it is dropped.
    const NumberCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"248", 248},
        {"  \t 17", 17},
        {"+5", 5},
        {"-12", -12},
        {"COM12", 0},
        {"12 (/dev/ttyUSB0)", 12},
        {"3 (/dev/pts/4)", 3},
        {"007", 7},
        {"9600baud", 9600},
        {"1 2", 1},
        {"- 4", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
    };
    // The streamed text names the failing case, since the cases are rows of one loop and not
    // separate tests.
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumberText(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
} // namespace koravin
