#pragma once

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace koravin {

// Shows the window, gives the focus to one of its widgets and presses Enter there, as the
// technician does. Returns the object names of the window's push buttons that were clicked.
inline QStringList ClickedByEnter(QWidget& window, QWidget& focus) {
    window.show();
    if (!QTest::qWaitForWindowActive(&window))
        return {QStringLiteral("(window not active)")};
    focus.setFocus();
    if (QApplication::focusWidget() != &focus)
        return {QStringLiteral("(no focus)")};
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        spies.emplace_back(button->objectName(),
                           std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    QTest::keyClick(&focus, Qt::Key_Return);
    QStringList clicked;
    for (const auto& [name, spy] : spies)
        if (!spy->isEmpty())
            clicked << name;
    return clicked;
}

} // namespace koravin
