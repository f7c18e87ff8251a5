#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace koravin {

LanguageId StartLanguageOf(const QLocale& systemLocale) {
    const LanguageId language = LanguageIdOf(systemLocale);
    return PrimaryLanguageOf(language) == -1 ? kUsEnglish : language;
}

LanguageId ToggledLanguage(LanguageId current, LanguageId start) {
    switch (PrimaryLanguageOf(current)) {
    case kPrimaryEnglish:
        return current == start ? kGerman : start;
    case kPrimaryGerman:
        return current == start ? kUsEnglish : start;
    default:
        return kUsEnglish;
    }
}

void ApplyGuiLanguage(LanguageId language) {
    SetCurrentLanguage(language);
    static std::unique_ptr<QTranslator> qtGerman;
    if (!QCoreApplication::instance())
        return;
    const bool german = PrimaryLanguageOf(language) == kPrimaryGerman;
    if (german && !qtGerman) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator.get());
            qtGerman = std::move(translator);
        }
    } else if (!german && qtGerman) {
        QCoreApplication::removeTranslator(qtGerman.get());
        qtGerman.reset();
    }
}

} // namespace koravin
