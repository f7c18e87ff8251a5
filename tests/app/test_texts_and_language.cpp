/*
 * Tests the built-in text table and the language rules around it. StringTable is walked to check
 * that it is in order and that every number has a German and a US English text. LoadText is
 * checked for lookup by language variant and for empty results just outside the numbered range.
 * The Language tests fix how an id maps to its primary language, how the start language follows
 * the system locale, and how ToggledLanguage switches back and forth.
 */
#include "app/language.h"
#include "app/texts.h"

#include <gtest/gtest.h>

#include <set>

namespace koravin {
namespace {

TEST(StringTable, EveryTextNumberHasAGermanAndAnEnglishText) {
    std::set<int> numbers;
    // Starting at 0 means the first entry only needs a positive number to pass the order check.
    int previous = 0;
    for (const TextEntry& entry : StringTable()) {
        // LoadText searches the table by halves, so it must stay in ascending order.
        EXPECT_LT(previous, entry.number);
        previous = entry.number;
        numbers.insert(entry.number);
        // Neither language may be missing for any number the table lists.
        EXPECT_FALSE(LoadText(entry.number, kGerman).isEmpty()) << entry.number;
        EXPECT_FALSE(LoadText(entry.number, kUsEnglish).isEmpty()) << entry.number;
    }
    // Every number from 10000 through 10108 must be present, with no gap.
    for (int number = 10000; number <= 10108; ++number)
        EXPECT_TRUE(numbers.count(number)) << number;
    // The tool's own additions start at 10200.
    EXPECT_EQ(std::distance(numbers.begin(), numbers.lower_bound(10200)), 109);
    // Just outside the range on either side, LoadText with its default language gives an empty
    // text.
    EXPECT_TRUE(LoadText(9999).isEmpty());
    EXPECT_TRUE(LoadText(10109).isEmpty());
}

TEST(StringTable, TextsFollowTheLanguageOfTheirVariant) {
    // 3079 and 2057 are variants, not the German and US English ids themselves. Their texts follow
    // their primary language, which PrimaryLanguageOf below gives as 7 and 9.
    EXPECT_EQ(LoadText(10000, 3079), QStringLiteral("&Gerätesuchlauf starten"));
    EXPECT_EQ(LoadText(10000, 2057), QStringLiteral("&search devices"));
    // The text comes back with its placeholders and backslash as stored, so LoadText fills nothing
    // in.
    EXPECT_EQ(LoadText(10064, kUsEnglish), QStringLiteral("file '%s' not found\\error: %u\n"));
    EXPECT_EQ(LoadText(10108, kGerman), QStringLiteral("https://www.koravin.example/de/"));
    EXPECT_EQ(LoadText(10108, kUsEnglish), QStringLiteral("https://www.koravin.example/en/"));
    // A multi-line German text keeps its three line breaks.
    EXPECT_EQ(LoadText(10011, kGerman).count(QLatin1Char('\n')), 3);
}

// Each listed German or English variant maps to primary 7 or 9. Any other id, including 0, French
// and the unlisted English and German variants, gives -1.
TEST(Language, PrimaryLanguageKnowsOnlyTheListedVariants) {
    struct Case {
        int id;
        int primary;
    };
    for (const auto [id, primary] :
         {Case{1031, 7}, Case{2055, 7}, Case{3079, 7}, Case{4103, 7}, Case{5127, 7}, Case{1033, 9},
          Case{2057, 9}, Case{9225, 9}, Case{18441, 9}, Case{1036, -1}, Case{0, -1},
          // English and German variants the table leaves out
          Case{14345, -1}, Case{15369, -1}, Case{19465, -1}})
        EXPECT_EQ(PrimaryLanguageOf(id), primary) << id;
}

// The locale's language and country pick the id, for example German in Switzerland gives 2055. Any
// other language, and the C locale, falls back to 1033.
TEST(Language, StartsWithTheSystemLocaleOrUsEnglish) {
    struct Case {
        QLocale locale;
        LanguageId start;
    };
    for (const auto& [locale, start] :
         {Case{QLocale(QLocale::German, QLocale::Germany), 1031},
          Case{QLocale(QLocale::German, QLocale::Switzerland), 2055},
          Case{QLocale(QLocale::English, QLocale::UnitedKingdom), 2057},
          Case{QLocale(QLocale::English, QLocale::UnitedStates), 1033},
          Case{QLocale(QLocale::French, QLocale::France), 1033},
          Case{QLocale(QLocale::Japanese, QLocale::Japan), 1033}, Case{QLocale::c(), 1033}})
        EXPECT_EQ(StartLanguageOf(locale), start) << locale.name().toStdString();
}

TEST(Language, ToggleAlternatesBetweenTheStartAndTheOtherLanguage) {
    struct Case {
        LanguageId start;
        LanguageId first;
        LanguageId second;
    };
    // The second argument is the start language. A German start toggles to 1033 and back, and an
    // English start toggles to 1031 and back, so the second toggle always returns to the start.
    for (const auto [start, first, second] : {Case{1031, 1033, 1031}, Case{2057, 1031, 2057},
                                              Case{2055, 1033, 2055}, Case{1033, 1031, 1033}}) {
        const LanguageId once = ToggledLanguage(start, start);
        EXPECT_EQ(once, first) << start;
        EXPECT_EQ(ToggledLanguage(once, start), second) << start;
    }
    // A start on an unknown language was replaced by US English before the first toggle; a
    // thread left on an unknown language goes to US English.
    EXPECT_EQ(ToggledLanguage(1036, 1033), 1033);
}

} // namespace
} // namespace koravin
