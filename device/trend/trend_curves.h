#pragma once

#include "trend_decimation.h"

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>

#include <functional>
#include <vector>

namespace koravin {

// A column's vertical stroke, in pixels, top and bottom included.
struct CurveStroke {
    int x;
    int top;
    int bottom;
};

// How a curve is drawn. A column with several readings is a stroke from its lowest to its highest
// value, reaching to the value of the column before: the pixels a line through every reading
// would cover. Lines join columns that lie apart and the values outside the view; dots mark
// readings that stand alone, and every reading where they lie far apart.
struct CurveShapes {
    std::vector<CurveStroke> strokes;
    std::vector<QLineF> lines;
    std::vector<QPointF> dots;
};

// Whether a curve of so few columns gets a dot at every reading.
bool DotsEveryReading(const DecimatedSeries& curve, const QRect& plot);

// xOfTime: the x of a time outside the view; yOf: the y of a register value. Lines are cut at
// the plot's left and right edges.
CurveShapes ShapeCurve(const DecimatedSeries& curve, const QRect& plot,
                       const std::function<double(double)>& xOfTime,
                       const std::function<double(std::uint16_t)>& yOf);

// Writes strokes into an image that covers area (its top left is the area's), pixel by pixel: far
// cheaper than a painter's thousands of one-pixel spans. Strokes outside it are left out.
void DrawStrokes(QImage& image, const QRect& area, const std::vector<CurveStroke>& strokes,
                 QRgb colour);

} // namespace koravin
