#pragma once

#include <QWidget>

#include <initializer_list>

class QPushButton;

namespace koravin {

class FlagLabel;

// A window of its own beside the window that owns it (the traffic monitor, the trend): a tool
// window, which window managers keep above its owner. Esc closes it, a language change sets its
// texts again, and the first time it shows it is placed on its owner's screen.
class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(QWidget* parent);

protected:
    // Every text of the window in the current language.
    virtual void SetTexts() = 0;
    // Moves and sizes the window the first time it shows. available: its owner's screen without
    // the panels; frame: what the window manager puts around it.
    virtual void Place(const QRect& available, const QSize& frame) = 0;

    // The flag in the window's corner, as large as the main window's: it switches the language.
    void SetUpFlag(FlagLabel& flag);
    // Enter presses these buttons when they have the focus, as Space does.
    static void PressedByEnter(std::initializer_list<QPushButton*> buttons);

    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};

} // namespace koravin
