#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QLocale;

namespace koravin {

// Language identifiers as the tool keeps them internally (1031 German, 1033 US English, ...).
using LanguageId = std::uint16_t;
constexpr LanguageId kGerman = 1031;
constexpr LanguageId kUsEnglish = 1033;
constexpr int kPrimaryGerman = 7;
constexpr int kPrimaryEnglish = 9;

// 7 for the German identifiers the tool knows, 9 for the English ones, -1 for every other.
int PrimaryLanguageOf(int languageId);

// The identifier of a locale (de_DE 1031, de_CH 2055, en_GB 2057, fr_FR 1036, ...); 0 for a
// language or country the tool has no identifier for.
LanguageId LanguageIdOf(const QLocale& locale);

// The language of the calling thread. The GUI thread's is set at start and by the flag toggle;
// every other thread starts with the start-up choice (SetStartLanguage).
LanguageId CurrentLanguage();
void SetCurrentLanguage(LanguageId language);
void SetStartLanguage(LanguageId language);
LanguageId StartLanguage();

// The text of that number in the calling thread's language; empty if there is none.
QString LoadText(int number);
// The same for a given language.
QString LoadText(int number, LanguageId language);

struct TextEntry {
    int number;
    const char* german;  // UTF-8
    const char* english; // UTF-8
};
// The numbered texts 10000..10108, and from 10200 those the tool added since.
const std::vector<TextEntry>& StringTable();

} // namespace koravin
