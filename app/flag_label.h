#pragma once

#include "texts.h"

#include <QLabel>

namespace koravin {

// The flag of the current language: the German flag for German, the Union flag for English.
// A double click on it switches the language; the hand cursor shows that. For the keyboard and
// assistive technology it is a button named after the language it switches to: Tab reaches it,
// Space or Enter presses it.
class FlagLabel : public QLabel {
    Q_OBJECT
public:
    explicit FlagLabel(QWidget* parent = nullptr);

    void ShowLanguage(LanguageId language);
    bool ShowsGermanFlag() const { return m_german; }

signals:
    // A double click, Space or Enter, or the press action of assistive technology.
    void activated();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Render();

    bool m_german = false;
};

} // namespace koravin
