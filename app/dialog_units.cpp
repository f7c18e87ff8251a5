/*
 * Converts dialog units to pixels from the widget's own font, rounded to the nearest pixel. For
 * example, 50 horizontal units at an average character width of 6 px give lround(50 * 6 / 4) = 75
 * px.
 */
#include "dialog_units.h"

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>

namespace koravin {

int HorizontalDialogUnits(const QWidget& widget, int units) {
    const QFontMetricsF metrics(widget.font());
    return static_cast<int>(std::lround(units * metrics.averageCharWidth() / 4.0));
}

int VerticalDialogUnits(const QWidget& widget, int units) {
    const QFontMetricsF metrics(widget.font());
    return static_cast<int>(std::lround(units * metrics.height() / 8.0));
}

QSize DialogUnitsSize(const QWidget& widget, int width, int height) {
    return {HorizontalDialogUnits(widget, width), VerticalDialogUnits(widget, height)};
}

} // namespace koravin
