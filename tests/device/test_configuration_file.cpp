// The configuration file's writer and reader, against a file written out by hand.
#include "device/files/configuration_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace koravin {
namespace {

using Tokens = std::vector<std::string>;
using Results = std::array<std::int64_t, 3>;

std::string Fixture() {
    // Binary mode keeps the file's line feeds exactly as they are. A missing file gives an empty
    // string, which the writer test catches.
    std::ifstream in(KORAVIN_TEST_DATA "/configuration.ini", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // text, as "\n" to "\r\n" does, is not replaced again. Otherwise the loop would never end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The values the fixture holds.
ConfigurationValues FixtureValues() {
    ConfigurationValues values;
    values.settings = {247, -1, 2, 1, 10};
    values.reading = {16, 11, 500, 1};
    // Column 3 comes first, then 0, 1 and 2, then the rest in their own order: position 1 holds 0,
    // position 3 holds 2, position 4 holds 4.
    values.columns.order[0] = 3;
    for (int position = 1; position < kConfigurationColumns; ++position)
        values.columns.order[position] = position < 4 ? position - 1 : position;
    values.columns.widths = {90, 160, 100, 120, 0,   0,   0, 0, 0,   0,   0,   0,   0,
                             0,  0,   70,  130, 250, 240, 0, 0, 110, 150, 140, 150, 150};
    // Positions from 26 onward get widths 1, 2, 3 and so on (position minus 25).
    for (int position = 26; position < kConfigurationColumns; ++position)
        values.columns.widths[position] = position - 25;
    return values;
}

Tokens TokensOf(std::string_view text) {
    const ConfigurationTokens read = ReadConfigurationTokens(text);
    // count covers every token read and tokens only those stored; with no limit given, both must
    // match.
    EXPECT_EQ(read.count, read.tokens.size());
    return {read.tokens.begin(), read.tokens.end()};
}

TEST(ConfigurationFile, WriterGivesTheBytesOfTheHandWrittenFile) {
    const std::string fixture = Fixture();
    ASSERT_FALSE(fixture.empty());
    // Compares bytes, so any change in spacing, key names or line endings fails.
    EXPECT_EQ(WriteConfiguration(FixtureValues()), fixture);
}

TEST(ConfigurationFile, WrittenFileGivesTheTokenTableAndLoadsWhole) {
    const ConfigurationValues values = FixtureValues();
    Tokens expected = {"#Write", "247", "-1",  "2", "1",    "10",     "#End",       "#Read",
                       "16",     "11",  "500", "1", "#End", "#Other", "#ArrayStart"};
    for (const int column : values.columns.order)
        expected.push_back(std::to_string(column));
    expected.insert(expected.end(), {"#ArrayEnd", "#ArrayStart"});
    for (const int width : values.columns.widths)
        expected.push_back(std::to_string(width));
    expected.insert(expected.end(), {"#ArrayEnd", "#End"});

    // As written, and as an editor on another system saves it, with CR LF.
    for (const std::string& text : {Fixture(), Replaced(Fixture(), "\n", "\r\n")}) {
        EXPECT_EQ(TokensOf(text), expected);
        // Each result is the index of that block's #End in the token list. #Write plus 5 values
        // puts it at 6, and #Read at 7 plus 4 values puts it at 12. #Other at 13, two arrays of 76
        // entries with their start and end markers, reach 170.
        EXPECT_EQ(ReadConfigurationTokens(text).blockResults, (Results{6, 12, 170}));

        const LoadedConfiguration loaded = InterpretConfiguration(text);
        // Blocks are given as raw strings here; only the columns come back as numbers.
        ASSERT_TRUE(loaded.settings && loaded.reading && loaded.columns);
        EXPECT_EQ(*loaded.settings, (std::array<std::string, 5>{"247", "-1", "2", "1", "10"}));
        EXPECT_EQ(*loaded.reading, (std::array<std::string, 4>{"16", "11", "500", "1"}));
        EXPECT_EQ(loaded.columns->order, values.columns.order);
        EXPECT_EQ(loaded.columns->widths, values.columns.widths);
        EXPECT_FALSE(loaded.columnsDamaged);
    }
}

// results holds one entry per block: the index of its #End, -1 when the marker is absent, -2 when
// the marker is present but no value or no #End follows. A block that gives -2 adds no tokens.
struct ReaderCase {
    const char* name;
    std::string_view text;
    Tokens tokens;
    Results results;
};

TEST(ConfigurationFile, ReaderFollowsMarkersEqualsSignsAndLineFeeds) {
    // The cases show that a value ends only at a line feed, even past an #End in its text, and
    // that without one it is empty. Arrays stop at the first } and split at commas without
    // trimming. An array with no content, or with no closing }, adds no tokens at all. The blocks'
    // tokens always come in the order Write, Read, Other.
    const ReaderCase cases[] = {
        {"empty", "", {}, {-1, -1, -1}},
        {"markers are case-sensitive", "#write\na = 1\n#End\n", {}, {-1, -1, -1}},
        {"no = before #End", "#Write\nkein Wert\n#End\nx = 1\n", {}, {-2, -1, -1}},
        {"no #End after the marker", "#End\n#Write\na = 1\n", {}, {-2, -1, -1}},
        {"an = right before #End has no value",
         "#Write\na =#End\n",
         {"#Write", "#End"},
         {1, -1, -1}},
        {"first marker, first #End after it",
         "#Read\na = 1\n#End\n#Read\nb = 2\nc = 3\n#End\n",
         {"#Read", "1", "#End"},
         {-1, 2, -1}},
        {"a block ends at the next block's #End",
         "#Write\n#Read\na = 1\n#End\n",
         {"#Write", "1", "#End", "#Read", "1", "#End"},
         {2, 5, -1}},
        {"no line feed after = gives an empty value",
         "#Write a = 1 #End",
         {"#Write", "", "#End"},
         {2, -1, -1}},
        {"values trimmed, CR LF, no blanks",
         "#Write\r\nSlaveadresse=12\r\n\tBaudrate =\t 3 \r\n#End\r\n",
         {"#Write", "12", "3", "#End"},
         {3, -1, -1}},
        {"a value runs to its line feed, past #End",
         "#Write\na = 1 #End b = 2\nc = 3\n",
         {"#Write", "1 #End b = 2", "#End"},
         {2, -1, -1}},
        {"keys and lines without = are not looked at",
         "#Write\nHinweis ohne Wert\n= 5 Bemerkung\nx\n#End\n",
         {"#Write", "5 Bemerkung", "#End"},
         {2, -1, -1}},
        {"arrays: first }, parts untrimmed, empty content adds nothing",
         "#Other\na = {1, 2,3}x}\nb = {}\nc = {7\nd = { }\ne = {,}\n#End\n",
         {"#Other", "#ArrayStart", "1", " 2", "3", "#ArrayEnd", "#ArrayStart", " ", "#ArrayEnd",
          "#ArrayStart", "", "", "#ArrayEnd", "#End"},
         {-1, -1, 13}},
        {"blocks in marker order, whatever the file's order",
         "#Other\nb={5}\n#End\n#Read\nc=2\n#End\n#Write\na=1\n#End\n",
         {"#Write", "1", "#End", "#Read", "2", "#End", "#Other", "#ArrayStart", "5", "#ArrayEnd",
          "#End"},
         {2, 5, 10}},
    };
    for (const ReaderCase& c : cases) {
        const ConfigurationTokens read = ReadConfigurationTokens(c.text);
        EXPECT_EQ(Tokens(read.tokens.begin(), read.tokens.end()), c.tokens) << c.name;
        EXPECT_EQ(read.blockResults, c.results) << c.name;
    }
}

TEST(ConfigurationFile, OnlyTheKeptTokensAreStoredButAllAreCounted) {
    // The 100000 commas give 100001 empty parts, so the Write block spans #Write, #ArrayStart,
    // those parts, #ArrayEnd and #End (index 100004). #Read, its value and #End add three tokens,
    // for 100008 in all.
    const std::string text =
        "#Write\na = {" + std::string(100000, ',') + "}\n#End\n#Read\nb = 1\n#End";
    const ConfigurationTokens all = ReadConfigurationTokens(text);
    // A limit of 10 bounds only what is stored: the count and the block indexes stay those of the
    // whole text.
    const ConfigurationTokens kept = ReadConfigurationTokens(text, 10);
    EXPECT_EQ(all.count, 100008U);
    EXPECT_EQ(kept.count, all.count);
    EXPECT_EQ(kept.tokens.size(), 10U);
    EXPECT_EQ(kept.blockResults, all.blockResults);
    EXPECT_EQ(all.blockResults, (Results{100004, 100007, -1}));
}

// A block is applied only when every block before it was. One value too many in Write therefore
// loses all three blocks, and one value too few in Read also loses the columns. columnsDamaged
// stays false in every case, because the Other block is then never looked at or is absent.
TEST(ConfigurationFile, BlocksApplyOnlyInOrderAndWithTheirValueCount) {
    const std::string fixture = Fixture();
    const struct {
        const char* name;
        std::string text;
        bool settings, reading, columns;
    } cases[] = {
        {"a write value more", Replaced(fixture, "StopBit = 1\n", "StopBit = 1\nx = 2\n"), false,
         false, false},
        {"no write block", Replaced(fixture, "#Write", "#Schreiben"), false, false, false},
        {"a read value less", Replaced(fixture, "Timer: = 500\n", ""), true, false, false},
        {"no other block", Replaced(fixture, "#Other", "#Andere"), true, true, false},
    };
    for (const auto& c : cases) {
        const LoadedConfiguration loaded = InterpretConfiguration(c.text);
        EXPECT_EQ(loaded.settings.has_value(), c.settings) << c.name;
        EXPECT_EQ(loaded.reading.has_value(), c.reading) << c.name;
        EXPECT_EQ(loaded.columns.has_value(), c.columns) << c.name;
        EXPECT_FALSE(loaded.columnsDamaged) << c.name;
    }
}

// Two whole arrays make the layout, whatever value lines follow them before "#End" (once such a
// file was refused as having no values).
TEST(ConfigurationFile, ValuesAfterTheTwoArraysLeaveTheLayoutWhole) {
    const std::string fixture = Fixture();
    // Each case inserts value lines after the second array. Each value adds one token and the
    // third array adds five, which moves Other's #End from 170 to 171, 175 and 172.
    const std::string end = "}\n#End\n";
    const struct {
        const char* name;
        std::string text;
        std::int64_t otherEnd;
    } cases[] = {
        {"a colleague's note", Replaced(fixture, end, "}\nHinweis = Breite in Pixel\n#End\n"), 171},
        {"a third array", Replaced(fixture, end, "}\nx = {1,2,3}\n#End\n"), 175},
        {"two notes, one empty", Replaced(fixture, end, "}\na = 1\nb =\n#End\n"), 172},
    };
    for (const auto& c : cases) {
        // Makes sure the replacement found its target; otherwise the case would pass on the
        // unchanged fixture.
        ASSERT_NE(c.text, fixture) << c.name;
        EXPECT_EQ(ReadConfigurationTokens(c.text).blockResults, (Results{6, 12, c.otherEnd}))
            << c.name;
        const LoadedConfiguration loaded = InterpretConfiguration(c.text);
        ASSERT_TRUE(loaded.columns) << c.name;
        EXPECT_EQ(loaded.columns->order, FixtureValues().columns.order) << c.name;
        EXPECT_EQ(loaded.columns->widths, FixtureValues().columns.widths) << c.name;
        EXPECT_FALSE(loaded.columnsDamaged) << c.name;
    }
}

TEST(ConfigurationFile, AnOtherBlockThatIsNoLayoutOfAllColumnsIsRejected) {
    const std::string fixture = Fixture();
    // The layout holds only when the order is a permutation of all 76 columns and there are
    // exactly 76 widths. The two arrays must also come first and next to each other. Each damage
    // below breaks one of these rules, and the earlier blocks still load.
    const std::string order = "{3,0,1,2,4,5,6,";
    const std::string widths = "Spaltenbreite = {90,";
    const struct {
        const char* name;
        std::string text;
    } damaged[] = {
        {"75 column numbers", Replaced(fixture, order, "{3,0,1,2,4,5,")},
        {"77 column numbers", Replaced(fixture, order, "{3,0,1,2,4,5,6,6,")},
        {"a column twice, one missing", Replaced(fixture, order, "{3,0,1,2,4,5,5,")},
        {"a column beyond the list", Replaced(fixture, order, "{3,0,1,2,4,5,76,")},
        {"a negative column", Replaced(fixture, order, "{3,0,1,2,4,5,-6,")},
        {"75 widths", Replaced(fixture, widths, "Spaltenbreite = {")},
        {"77 widths", Replaced(fixture, widths, "Spaltenbreite = {90,90,")},
        {"no widths", Replaced(fixture, "Spaltenbreite = {", "Spaltenbreite = {}")},
        {"no widths line", Replaced(fixture, "Spaltenbreite =", "Spaltenbreite")},
        {"a value before the arrays", Replaced(fixture, "#Other\n", "#Other\nx = 1\n")},
        {"a value between the arrays", Replaced(fixture, widths, "x = 1\n" + widths)},
        {"both arrays empty", Replaced(Replaced(fixture, "Spaltenbreite = {", "Spaltenbreite = {}"),
                                       "Spaltenreihenfolge = {", "Spaltenreihenfolge = {}")},
        {"an array end among the numbers", Replaced(fixture, order, "{3,0,1,2,4,5,#ArrayEnd,")},
    };
    for (const auto& c : damaged) {
        const LoadedConfiguration loaded = InterpretConfiguration(c.text);
        EXPECT_TRUE(loaded.settings && loaded.reading) << c.name;
        EXPECT_FALSE(loaded.columns) << c.name;
        EXPECT_TRUE(loaded.columnsDamaged) << c.name;
    }

    // Numbers read as every number text is; widths keep their low 16 bits.
    const LoadedConfiguration loaded = InterpretConfiguration(
        Replaced(Replaced(fixture, order, "{ 3,0x,1,2,+4,5,6,"), "Spaltenbreite = {90,160,100,",
                 "Spaltenbreite = {65636,-1,70000,"));
    ASSERT_TRUE(loaded.columns);
    EXPECT_EQ(loaded.columns->order, FixtureValues().columns.order);
    EXPECT_EQ(loaded.columns->widths[0], 100);
    EXPECT_EQ(loaded.columns->widths[1], 65535);
    EXPECT_EQ(loaded.columns->widths[2], 70000 - 65536);
    EXPECT_EQ(loaded.columns->widths[3], 120);
}

} // namespace
} // namespace koravin
