#pragma once

#include <cstdint>
#include <string_view>

namespace koravin {

// Language identifiers as the tool keeps them internally (1031 German, 1033 US English, ...).
using LanguageId = std::uint16_t;
constexpr LanguageId kGerman = 1031;
constexpr LanguageId kUsEnglish = 1033;
constexpr int kPrimaryGerman = 7;
constexpr int kPrimaryEnglish = 9;

// 7 for the German identifiers the tool knows, 9 for the English ones, -1 for every other.
int PrimaryLanguageOf(int languageId);

// The identifier of a locale name as the environment or a locale gives it ("de_CH.UTF-8",
// "en-GB", "de_DE@euro"; a language alone stands for its main country, "de" for de_DE); 0 for a
// language or country the tool has no identifier for.
LanguageId LanguageIdOfLocaleName(std::string_view name);

} // namespace koravin
