#pragma once

#include <QSize>

class QWidget;

namespace koravin {

// Dialog units of the layouts in pixels for the widget's font: a horizontal unit is a quarter of
// the average character width, a vertical one an eighth of the line height (1.5 and 1.625 pixels
// for the 8-point dialog font at 96 dpi), so windows grow with larger fonts and screens.
int HorizontalDialogUnits(const QWidget& widget, int units);
int VerticalDialogUnits(const QWidget& widget, int units);
QSize DialogUnitsSize(const QWidget& widget, int width, int height);

} // namespace koravin
