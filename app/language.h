#pragma once

#include "texts.h"

#include <QLocale>

namespace koravin {

// The language the tool starts in: the system locale's identifier when it is one of the German
// or English variants the tool knows, US English otherwise.
LanguageId StartLanguageOf(const QLocale& systemLocale);

// The language a double click on the flag switches to: between the start language and the main
// variant of the other language.
LanguageId ToggledLanguage(LanguageId current, LanguageId start);

// Makes language the GUI thread's and loads Qt's own translations with it, so that the standard
// buttons of message boxes and file dialogs follow. When the language changes, every open window
// receives a QEvent::LanguageChange before this returns.
void ApplyGuiLanguage(LanguageId language);

// The flag's switch from any window: ApplyGuiLanguage with the language ToggledLanguage gives.
void ToggleGuiLanguage();

} // namespace koravin
