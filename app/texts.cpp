#include "texts.h"

#include <QLocale>

#include <atomic>

namespace koravin {

namespace {

std::atomic<LanguageId> g_startLanguage{kUsEnglish};

LanguageId& ThreadLanguage() {
    thread_local LanguageId language = g_startLanguage.load();
    return language;
}

} // namespace

LanguageId LanguageIdOf(const QLocale& locale) {
    // The locale's name carries its language and its territory ("de_CH"); Qt fills in the
    // territory a language alone stands for.
    return LanguageIdOfLocaleName(locale.name().toStdString());
}

LanguageId CurrentLanguage() {
    return ThreadLanguage();
}

void SetCurrentLanguage(LanguageId language) {
    ThreadLanguage() = language;
}

void SetStartLanguage(LanguageId language) {
    g_startLanguage = language;
}

LanguageId StartLanguage() {
    return g_startLanguage;
}

QString LoadText(int number) {
    return LoadText(number, CurrentLanguage());
}

QString LoadText(int number, LanguageId language) {
    const std::string_view text = TextOf(number, language);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace koravin
