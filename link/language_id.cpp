/*
 * Maps locale names to the tool's language identifiers by looking them up in one table, and sorts
 * identifiers into German, English or neither.
 */
#include "language_id.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace koravin {

namespace {

// A locale's language and country codes and the identifier the tool uses for it.
struct LocaleId {
    std::string_view language; // ISO 639
    std::string_view country;  // ISO 3166
    LanguageId id;
};

// Identifiers of the locales a technician's system may report; the German and English ones
// that PrimaryLanguageOf knows, and a few others so that they are told apart from them. The
// first entry of a language is its main country.
constexpr LocaleId kLocaleIds[] = {
    {"de", "DE", 1031},  {"de", "CH", 2055},  {"de", "AT", 3079},  {"de", "LU", 4103},
    {"de", "LI", 5127},  {"en", "US", 1033},  {"en", "GB", 2057},  {"en", "AU", 3081},
    {"en", "CA", 4105},  {"en", "NZ", 5129},  {"en", "IE", 6153},  {"en", "ZA", 7177},
    {"en", "JM", 8201},  {"en", "BZ", 10249}, {"en", "TT", 11273}, {"en", "ZW", 12297},
    {"en", "PH", 13321}, {"en", "IN", 16393}, {"en", "MY", 17417}, {"en", "SG", 18441},
    {"fr", "FR", 1036},  {"fr", "CH", 4108},  {"it", "IT", 1040},  {"es", "ES", 3082},
    {"nl", "NL", 1043},  {"pl", "PL", 1045},
};

// Changes ASCII letters only and leaves every other byte as it is, so the result does not depend
// on the C locale.
std::string Cased(std::string_view text, bool upper) {
    std::string cased(text);
    for (char& c : cased) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return cased;
}

} // namespace

int PrimaryLanguageOf(int languageId) {
    static constexpr int german[] = {1031, 2055, 3079, 4103, 5127};
    static constexpr int english[] = {1033, 2057,  3081,  4105,  5129,  6153,  7177,  8201,
                                      9225, 10249, 11273, 12297, 13321, 16393, 17417, 18441};
    // German is checked first; an identifier in neither list gives -1.
    if (std::ranges::find(german, languageId) != std::end(german))
        return kPrimaryGerman;
    if (std::ranges::find(english, languageId) != std::end(english))
        return kPrimaryEnglish;
    return -1;
}

LanguageId LanguageIdOfLocaleName(std::string_view name) {
    // language[_COUNTRY][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    // Both separators are accepted, so "en-GB" and "en_GB" give 2057. The language is lowered and
    // the country raised, so "EN_gb" gives 2057 as well.
    const std::size_t separator = name.find_first_of("_-");
    const std::string language = Cased(name.substr(0, separator), false);
    const std::string country = separator == std::string_view::npos
                                    ? std::string()
                                    : Cased(name.substr(separator + 1), true);
    // The first match wins. With no country, or an empty one as in "en_", that is the language's
    // first entry, its main country: "de" gives 1031.
    for (const LocaleId& entry : kLocaleIds)
        if (entry.language == language && (country.empty() || entry.country == country))
            return entry.id;
    // Returned for an unknown language, for a known language with a country not in the table
    // ("de_XX"), and for an empty name.
    return 0;
}

} // namespace koravin
