#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace koravin {

// Runs action on the next modal window once it is up (message box, dialog, menu), from within
// its event loop; the action must close it.
inline void WhenModalShows(std::function<void(QWidget*)> action, int attempts = 200) {
    QTimer::singleShot(10, qApp, [action = std::move(action), attempts] {
        QWidget* modal = QApplication::activePopupWidget();
        if (!modal)
            modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible())
            action(modal);
        else if (attempts > 0)
            WhenModalShows(action, attempts - 1);
    });
}

} // namespace koravin
