/*
 * Common behaviour of the tool windows. On a language change, changeEvent() calls the subclass's
 * SetTexts(). Esc closes the window. The first showEvent() calls the subclass's Place() with the
 * owner's available screen area and the frame size.
 */
#include "tool_window.h"

#include "dialog_units.h"
#include "flag_label.h"
#include "language.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace koravin {

namespace {

constexpr int kFlagWidth = 33; // dialog units, as on the main window
constexpr int kFlagHeight = 20;

} // namespace

ToolWindow::ToolWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {}

void ToolWindow::SetUpFlag(FlagLabel& flag) {
    flag.setFixedSize(DialogUnitsSize(*this, kFlagWidth, kFlagHeight));
    // With this window as context, the connection ends when the window is destroyed.
    connect(&flag, &FlagLabel::activated, this, &ToggleGuiLanguage);
}

void ToolWindow::PressedByEnter(std::initializer_list<QPushButton*> buttons) {
    for (QPushButton* button : buttons)
        button->setAutoDefault(true);
}

void ToolWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        SetTexts();
    QWidget::changeEvent(event);
}

void ToolWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Returning without the base handler keeps Esc from going further.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolWindow::showEvent(QShowEvent* event) {
    if (!m_placed) {
        // Only the first time: where the technician moves it, it stays.
        m_placed = true;
        // Placed on the owner's screen, or on the window's own screen when it has no parent.
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
        QSize frame = frameGeometry().size() - size();
        // Before the first framing the frame geometry equals the window's size, so an estimate is
        // used. Example: a title bar 22 pixels high gives a frame of 8 by 30.
        if (frame.isEmpty()) // not known before the window manager framed it once
            frame = QSize(8, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
        Place(screen->availableGeometry(), frame);
    }
    QWidget::showEvent(event);
}

} // namespace koravin
