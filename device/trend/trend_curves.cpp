#include "trend_curves.h"

#include <algorithm>
#include <cmath>

namespace koravin {

namespace {

constexpr int kDotSpacing = 8; // pixels per reading above which every reading gets a dot

// The part of a line within the area's left and right edges (and a pixel beyond), so that the
// painter never meets the far-off coordinates of a reading long before or after the view.
QLineF ClippedToWidth(QLineF line, const QRect& area) {
    const double left = area.left() - 1;
    const double right = area.right() + 2;
    if (line.x1() > line.x2())
        line = QLineF(line.p2(), line.p1());
    const auto yAt = [&line](double x) {
        return line.y1() + (line.y2() - line.y1()) * (x - line.x1()) / (line.x2() - line.x1());
    };
    if (line.x1() < left && line.x2() > left)
        line.setP1(QPointF(left, yAt(left)));
    if (line.x2() > right && line.x1() < right)
        line.setP2(QPointF(right, yAt(right)));
    return line;
}

struct Point {
    double x, first, last, low, high;
    bool joins;
    int column; // -1: outside the view
};

} // namespace

bool DotsEveryReading(const DecimatedSeries& curve, const QRect& plot) {
    return curve.columns.size() * kDotSpacing < static_cast<std::size_t>(std::max(0, plot.width()));
}

CurveShapes ShapeCurve(const DecimatedSeries& curve, const QRect& plot,
                       const std::function<double(double)>& xOfTime,
                       const std::function<double(std::uint16_t)>& yOf) {
    std::vector<Point> points;
    points.reserve(curve.columns.size() + 2);
    const auto outside = [&](const TrendSample& sample) {
        const double y = yOf(sample.value);
        return Point{
            xOfTime(static_cast<double>(sample.time)), y, y, y, y, sample.joinsPrevious, -1};
    };
    if (curve.before)
        points.push_back(outside(*curve.before));
    for (const TrendColumn& column : curve.columns)
        points.push_back({plot.left() + column.column + 0.5, yOf(column.first), yOf(column.last),
                          yOf(column.low), yOf(column.high), column.joinsPrevious, column.column});
    if (curve.after)
        points.push_back(outside(*curve.after));

    CurveShapes shapes;
    const bool sparse = DotsEveryReading(curve, plot);
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        const bool joined = k > 0 && p.joins;
        const bool nextColumn = joined && p.column > 0 && points[k - 1].column == p.column - 1;
        double top = p.high;
        double bottom = p.low;
        if (nextColumn) {
            top = std::min(top, points[k - 1].last);
            bottom = std::max(bottom, points[k - 1].last);
        } else if (joined) {
            shapes.lines.push_back(
                ClippedToWidth(QLineF(points[k - 1].x, points[k - 1].last, p.x, p.first), plot));
        }
        if (p.column < 0)
            continue;
        if (bottom - top >= 1.0 || nextColumn)
            shapes.strokes.push_back({plot.left() + p.column, static_cast<int>(std::floor(top)),
                                      static_cast<int>(std::ceil(bottom))});
        const bool joinedNext = k + 1 < points.size() && points[k + 1].joins;
        if (sparse || (!joined && !joinedNext))
            shapes.dots.emplace_back(p.x, p.first);
    }
    return shapes;
}

void DrawStrokes(QImage& image, const QRect& area, const std::vector<CurveStroke>& strokes,
                 QRgb colour) {
    // Band by band of rows: a column's pixels lie a whole image row apart, and within a band the
    // rows the strokes of neighbouring columns write stay in the cache.
    constexpr int kBand = 16;
    const int width = image.width();
    const int height = image.height();
    // The strokes in the image's coordinates, cut to it.
    std::vector<CurveStroke> inside;
    inside.reserve(strokes.size());
    for (const CurveStroke& stroke : strokes) {
        const CurveStroke cut{stroke.x - area.left(), std::max(0, stroke.top - area.top()),
                              std::min(height - 1, stroke.bottom - area.top())};
        if (cut.x >= 0 && cut.x < width && cut.top <= cut.bottom)
            inside.push_back(cut);
    }
    const QRgb pixel = qPremultiply(colour);
    const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    for (int band = 0; band < height; band += kBand) {
        const int bandEnd = std::min(height, band + kBand);
        for (const CurveStroke& stroke : inside) {
            const int end = std::min(bandEnd, stroke.bottom + 1);
            for (int y = std::max(band, stroke.top); y < end; ++y)
                bits[y * stride + stroke.x] = pixel;
        }
    }
}

} // namespace koravin
