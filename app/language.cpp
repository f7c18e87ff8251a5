#include "language.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace koravin {

namespace {

// Qt's own texts (standard buttons of message boxes and file dialogs) in the same language.
void TranslateQtTexts(LanguageId language) {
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

} // namespace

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
    const LanguageId previous = CurrentLanguage();
    SetCurrentLanguage(language);
    TranslateQtTexts(language);
    // Every open window sets its texts again, at once: a window without a parent passes the
    // event on to its children, child windows included.
    if (language == previous || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QEvent changed(QEvent::LanguageChange);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->parentWidget() == nullptr)
            QCoreApplication::sendEvent(window, &changed);
}

void ToggleGuiLanguage() {
    ApplyGuiLanguage(ToggledLanguage(CurrentLanguage(), StartLanguage()));
}

} // namespace koravin
