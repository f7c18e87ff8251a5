#pragma once

#include "link/string_table.h"

#include <QString>

class QLocale;

namespace koravin {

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

} // namespace koravin
