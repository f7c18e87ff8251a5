#pragma once

#include <QWidget>

#include <initializer_list>

namespace koravin {

// Tab moves through these widgets in this order (Qt 6.4 knows only pairs).
inline void SetTabOrder(std::initializer_list<QWidget*> chain) {
    QWidget* previous = nullptr;
    for (QWidget* widget : chain) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace koravin
