#pragma once

#include "texts.h"

#include <QLabel>

namespace koravin {

// The flag of the current language: the German flag for German, the Union flag for English.
// The hand cursor shows that a double click on it switches the language.
class FlagLabel : public QLabel {
    Q_OBJECT
public:
    explicit FlagLabel(QWidget* parent = nullptr);

    void ShowLanguage(LanguageId language);
    bool ShowsGermanFlag() const { return m_german; }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Render();

    bool m_german = false;
};

} // namespace koravin
