#pragma once

#include "trend_decimation.h"
#include "trend_scale.h"

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <map>
#include <vector>

class QPainter;
class QPalette;

namespace koravin {

// What a register's curve is drawn against.
enum class TrendUnit { Milliampere, Hertz, Plain };
TrendUnit UnitOf(int address);
// A register's value as the register list shows it: the frequency in hertz, the others as sent.
double TrendValueOf(int address, std::uint16_t value);
// The title of a register (4..76) in the current language, as its column in the register list.
QString RegisterTitle(int address);

// Milliseconds since the epoch, from the plot's left edge to its right edge.
struct TrendSpan {
    double begin = 0;
    double end = 0;
};

struct TrendCurveStyle {
    int address;
    QString title;
    QColor colour;
    bool operator==(const TrendCurveStyle&) const = default;
};

// The trend's picture: the legend on top, the currents' axis on the left, the frequency's and the
// other registers' on the right, the time below. Laid out for a size and a font when made.
class TrendPainter {
public:
    TrendPainter(QSize size, const QFontMetrics& metrics, std::vector<TrendCurveStyle> curves);

    // The area of the curves, inside the axes and below the legend.
    QRect PlotArea() const { return m_plot; }
    // The whole picture; decimation holds the curves in the order of the styles, over the plot
    // area's pixel columns; without rows the plot says so. Within the painter's clip only, when
    // it has one: the picture there is the same as the whole one's.
    void Paint(QPainter& painter, const QPalette& palette, TrendSpan shown,
               const Decimation& decimation, bool hasRows) const;

    // The value axes' scales for the curves: a picture whose curves change only where the scales
    // stay the same can be painted again there alone.
    using Scales = std::map<TrendUnit, ValueScale>;
    Scales ScalesOf(const Decimation& decimation) const;

private:
    void PaintTimeAxis(QPainter& painter, TrendSpan shown) const;
    void PaintValueAxes(QPainter& painter, const Scales& scales) const;
    void PaintCurves(QPainter& painter, TrendSpan shown, const Decimation& decimation,
                     const Scales& scales) const;
    void PaintLegend(QPainter& painter, const QPalette& palette) const;
    double YOf(const ValueScale& scale, double value) const;

    QSize m_size;
    QFontMetrics m_metrics;
    std::vector<TrendCurveStyle> m_curves;
    int m_line = 0; // the font's line height
    int m_gap = 0;  // its average character width
    QRect m_plot;
    std::vector<TrendUnit> m_units;   // in axis order: left first, then outward on the right
    std::map<TrendUnit, int> m_axisX; // the x of each right axis' line
    std::vector<QRect> m_legendItems; // one per curve, then the error marks
};

} // namespace koravin
