/*
 * Checks that locale names as the environment gives them map to language ids, and that texts
 * looked up by id follow the language of their variant, reading English otherwise.
 */
#include "link/language_id.h"
#include "link/string_table.h"

#include <gtest/gtest.h>

#include <string_view>

namespace koravin {
namespace {

TEST(LanguageId, LocaleNamesAsTheEnvironmentGivesThem) {
    struct Case {
        std::string_view name;
        LanguageId id;
    };
    // The region decides the id whether it follows an underscore or a hyphen, in either letter
    // case, and whatever encoding or @ modifier trails it; a pair with an unlisted region, like
    // de_BE, gives 0 rather than the bare language's id.
    for (const auto& [name, id] :
         {Case{"de_DE.UTF-8", 1031}, Case{"de_CH.utf8", 2055}, Case{"de_AT@euro", 3079},
          Case{"de", 1031}, Case{"en", 1033}, Case{"en-GB", 2057}, Case{"en_ie.ISO-8859-1", 6153},
          Case{"fr_FR", 1036}, Case{"C", 0}, Case{"POSIX", 0}, Case{"", 0}, Case{"de_BE", 0},
          Case{"sv_SE", 0}})
        EXPECT_EQ(LanguageIdOfLocaleName(name), id) << name;
}

TEST(LanguageId, TextsWithoutQtFollowTheLanguageOfTheirVariant) {
    EXPECT_EQ(TextOf(10060, 2055), "Keine Verbindung zu Slave.");
    EXPECT_EQ(TextOf(10060, 2057), "no connection to slave");
    // Any language the tool does not know reads English.
    EXPECT_EQ(TextOf(10060, 1036), "no connection to slave");
    EXPECT_TRUE(TextOf(10109, kGerman).empty());
}

} // namespace
} // namespace koravin
