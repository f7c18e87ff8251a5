#include "texts.h"

#include <QLocale>

#include <algorithm>
#include <atomic>

namespace koravin {

namespace {

std::atomic<LanguageId> g_startLanguage{kUsEnglish};

LanguageId& ThreadLanguage() {
    thread_local LanguageId language = g_startLanguage.load();
    return language;
}

struct LocaleId {
    QLocale::Language language;
    QLocale::Territory territory;
    LanguageId id;
};

// Identifiers of the locales a technician's system may report; the German and English ones
// that PrimaryLanguageOf knows, and a few others so that they are told apart from them.
constexpr LocaleId kLocaleIds[] = {
    {QLocale::German, QLocale::Germany, 1031},
    {QLocale::German, QLocale::Switzerland, 2055},
    {QLocale::German, QLocale::Austria, 3079},
    {QLocale::German, QLocale::Luxembourg, 4103},
    {QLocale::German, QLocale::Liechtenstein, 5127},
    {QLocale::English, QLocale::UnitedStates, 1033},
    {QLocale::English, QLocale::UnitedKingdom, 2057},
    {QLocale::English, QLocale::Australia, 3081},
    {QLocale::English, QLocale::Canada, 4105},
    {QLocale::English, QLocale::NewZealand, 5129},
    {QLocale::English, QLocale::Ireland, 6153},
    {QLocale::English, QLocale::SouthAfrica, 7177},
    {QLocale::English, QLocale::Jamaica, 8201},
    {QLocale::English, QLocale::Belize, 10249},
    {QLocale::English, QLocale::TrinidadAndTobago, 11273},
    {QLocale::English, QLocale::Zimbabwe, 12297},
    {QLocale::English, QLocale::Philippines, 13321},
    {QLocale::English, QLocale::India, 16393},
    {QLocale::English, QLocale::Malaysia, 17417},
    {QLocale::English, QLocale::Singapore, 18441},
    {QLocale::French, QLocale::France, 1036},
    {QLocale::French, QLocale::Switzerland, 4108},
    {QLocale::Italian, QLocale::Italy, 1040},
    {QLocale::Spanish, QLocale::Spain, 3082},
    {QLocale::Dutch, QLocale::Netherlands, 1043},
    {QLocale::Polish, QLocale::Poland, 1045},
};

} // namespace

int PrimaryLanguageOf(int languageId) {
    static constexpr int german[] = {1031, 2055, 3079, 4103, 5127};
    static constexpr int english[] = {1033, 2057,  3081,  4105,  5129,  6153,  7177,  8201,
                                      9225, 10249, 11273, 12297, 13321, 16393, 17417, 18441};
    if (std::ranges::find(german, languageId) != std::end(german))
        return kPrimaryGerman;
    if (std::ranges::find(english, languageId) != std::end(english))
        return kPrimaryEnglish;
    return -1;
}

LanguageId LanguageIdOf(const QLocale& locale) {
    for (const auto& entry : kLocaleIds)
        if (entry.language == locale.language() && entry.territory == locale.territory())
            return entry.id;
    return 0;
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
    const auto& table = StringTable();
    const auto it = std::ranges::lower_bound(table, number, {}, &TextEntry::number);
    if (it == table.end() || it->number != number)
        return {};
    return QString::fromUtf8(PrimaryLanguageOf(language) == kPrimaryGerman ? it->german
                                                                           : it->english);
}

} // namespace koravin
