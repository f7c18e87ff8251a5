/*
 * Lays out and draws a trend chart: curves of register values over time, with value axes per unit,
 * a time axis, a legend and marks for failed readings. The constructor fixes, for one size and
 * font, the units present, the legend's flowing rows, the right axes' places and the plot
 * rectangle. Paint then draws the background and grid, the axes, the curves and the legend, in
 * that order, from a Decimation whose series match the curve styles by index. ScalesOf fits one
 * value scale per unit to the values shown, and YOf maps a value onto the plot with it. Curves
 * come from ShapeCurve: their strokes are written into one image, their lines and dots drawn
 * antialiased on top.
 */
#include "trend_painter.h"

#include "trend_curves.h"

#include "app/texts.h"
#include "link/register_map.h"

#include <QDateTime>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace koravin {

namespace {

constexpr int kCurrentRegister = 17;
constexpr int kErrorText = 10042; // "Fehlermeldung": the marks of failed readings
constexpr int kNoValuesText = 10209;
constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
const QColor kErrorMark(255, 120, 120); // the register list's colour of a failed reading
const QColor kGrid(225, 225, 225);
const QColor kAxisText(70, 70, 70);

// Frequency values step by hundredths, as TrendValueOf divides them by 100; this serves as the
// least air and the scale's resolution.
double ResolutionOf(TrendUnit unit) {
    return unit == TrendUnit::Hertz ? 0.01 : 1.0;
}

QString UnitTitle(TrendUnit unit) {
    switch (unit) {
    case TrendUnit::Milliampere:
        return QStringLiteral("mA");
    case TrendUnit::Hertz:
        return QStringLiteral("Hz");
    case TrendUnit::Plain:
        break;
    }
    return {};
}

// The widest label of an axis: five digits, or the frequency's three with two decimals.
QString WidestLabel(TrendUnit unit) {
    return unit == TrendUnit::Hertz ? QStringLiteral("000.00") : QStringLiteral("00000");
}

// The format follows the tick step. Example: a 500 ms step shows milliseconds, 30 s seconds, one
// hour hours and minutes, a day or more the date.
QString TimeLabel(std::int64_t time, std::int64_t step) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time);
    if (step < 1000)
        return local.toString(QStringLiteral("hh:mm:ss.zzz"));
    if (step < 60 * 1000)
        return local.toString(QStringLiteral("hh:mm:ss"));
    if (step < kDay)
        return local.toString(QStringLiteral("hh:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DayOf(double time) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<std::int64_t>(time))
        .toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

TrendUnit UnitOf(int address) {
    // The three registers from kCurrentRegister on (17 to 19) and every ring buffer entry are in
    // milliamperes.
    if (address == kFrequencyRegister)
        return TrendUnit::Hertz;
    if ((address >= kCurrentRegister && address <= kCurrentRegister + 2) ||
        RingBufferEntry(address))
        return TrendUnit::Milliampere;
    return TrendUnit::Plain;
}

double TrendValueOf(int address, std::uint16_t value) {
    // The frequency register holds hundredths: 5000 reads as 50.00.
    return address == kFrequencyRegister ? value / 100.0 : value;
}

QString RegisterTitle(int address) {
    const auto text = RegisterTitleText(address);
    // A register without title text gets an empty title.
    if (!text)
        return {};
    // A ring buffer entry carries its entry number and unit after the text.
    if (const auto entry = RingBufferEntry(address))
        return QStringLiteral("%1[%2][mA]").arg(LoadText(*text)).arg(*entry);
    return LoadText(*text);
}

TrendPainter::TrendPainter(QSize size, const QFontMetrics& metrics,
                           std::vector<TrendCurveStyle> curves)
    : m_size(size), m_metrics(metrics), m_curves(std::move(curves)), m_line(metrics.height()),
      m_gap(metrics.averageCharWidth()) {
    // Units in this fixed order, each once, and only those some curve uses; so milliamperes, when
    // present, come first.
    for (const TrendUnit unit : {TrendUnit::Milliampere, TrendUnit::Hertz, TrendUnit::Plain})
        if (std::ranges::any_of(m_curves, [unit](const TrendCurveStyle& curve) {
                return UnitOf(curve.address) == unit;
            }))
            m_units.push_back(unit);
    // Only milliamperes get the left axis; every other unit gets one on the right.
    const bool leftAxis = !m_units.empty() && m_units.front() == TrendUnit::Milliampere;

    // The legend flows over as many lines as it needs.
    std::vector<QString> titles;
    for (const TrendCurveStyle& curve : m_curves)
        titles.push_back(curve.title);
    // The failed readings' entry comes last, at index m_curves.size(), where PaintLegend looks for
    // it.
    titles.push_back(LoadText(kErrorText));
    const int swatch = 2 * m_gap + m_gap / 2;
    int x = m_gap;
    int y = m_gap / 2;
    for (const QString& title : titles) {
        const int width = swatch + m_gap / 2 + metrics.horizontalAdvance(title);
        // An item too wide for the line moves to the next, unless it is already first on its line.
        if (x > m_gap && x + width > size.width() - m_gap) {
            x = m_gap;
            y += m_line;
        }
        m_legendItems.emplace_back(x, y, width, m_line);
        x += width + 2 * m_gap;
    }
    const int legendBottom = y + m_line + m_gap / 2;

    const auto axisWidth = [&](TrendUnit unit) {
        return metrics.horizontalAdvance(WidestLabel(unit)) + m_gap + m_gap / 2;
    };
    // Without an axis beside it, the plot leaves room for half a time label.
    const int halfLabel = metrics.horizontalAdvance(QStringLiteral("00:00")) / 2;
    const int left = m_gap + (leftAxis ? axisWidth(TrendUnit::Milliampere) : halfLabel);
    // The right axes from the outermost in; the innermost lies on the plot's edge.
    int right = size.width() - m_gap;
    // From the last unit inward each right axis takes its width, so the first right unit ends
    // nearest the plot. Example: Hz and Plain: Plain takes the outer place, Hz the inner.
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        if (*it != TrendUnit::Milliampere) {
            right -= axisWidth(*it);
            m_axisX[*it] = right;
        }
    // Keeps at least half a time label of room right of the plot.
    right = std::min(right, size.width() - m_gap - halfLabel);
    // The units stand above the axes, clear of the first label; two lines of time below.
    const int top = legendBottom + m_line + m_line / 2;
    const int bottom = size.height() - 2 * m_line - m_gap;
    // Corners one less than right and bottom, so those bounds lie just outside the plot.
    m_plot = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // Too small a widget still gets a 1 by 1 plot, so later divisions by its width stay defined.
    if (!m_plot.isValid())
        m_plot = QRect(left, top, 1, 1);
}

double TrendPainter::YOf(const ValueScale& scale, double value) const {
    const QRectF plot(m_plot);
    // Linear: low at the plot's bottom, high at its top. Example: scale 0 to 20, plot from 100 of
    // height 100: value 5 lies at 200 - 0.25 * 100 = 175.
    return plot.bottom() - (value - scale.low) / (scale.high - scale.low) * plot.height();
}

TrendPainter::Scales TrendPainter::ScalesOf(const Decimation& decimation) const {
    // Each axis spans the values its curves show, or next to them where no column holds one.
    Scales scales;
    for (const TrendUnit unit : m_units) {
        double low = INFINITY;
        double high = -INFINITY;
        const auto take = [&](int address, std::uint16_t lowest, std::uint16_t highest) {
            low = std::min(low, TrendValueOf(address, lowest));
            high = std::max(high, TrendValueOf(address, highest));
        };
        for (std::size_t i = 0; i < m_curves.size() && i < decimation.series.size(); ++i) {
            const int address = m_curves[i].address;
            if (UnitOf(address) != unit)
                continue;
            const DecimatedSeries& curve = decimation.series[i];
            for (const TrendColumn& column : curve.columns)
                take(address, column.low, column.high);
            // Values outside the view count only for a curve without columns, so a curve with no
            // reading in view still sits within its axis.
            if (curve.columns.empty())
                for (const auto& sample : {curve.before, curve.after})
                    if (sample)
                        take(address, sample->value, sample->value);
        }
        // No value at all gives a scale around zero.
        if (low > high)
            low = high = 0;
        // A little air above and below, so that no curve runs along the frame.
        const double air = std::max(0.03 * (high - low), ResolutionOf(unit));
        scales[unit] = NiceValueScale(
            low - air, high + air, std::max(2, m_plot.height() / (3 * m_line)), ResolutionOf(unit));
    }
    return scales;
}

void TrendPainter::Paint(QPainter& painter, const QPalette& palette, TrendSpan shown,
                         const Decimation& decimation, bool hasRows) const {
    painter.fillRect(QRect(QPoint(), m_size), palette.color(QPalette::Base));
    const Scales scales = ScalesOf(decimation);
    if (!m_units.empty()) {
        // The grid of the first axis; the others keep to their own ticks.
        const ValueScale& scale = scales.at(m_units.front());
        painter.setPen(kGrid);
        for (const double tick : scale.Ticks()) {
            // Rounded to a pixel and moved by half, so a one-pixel pen covers exactly one row.
            const double y = std::round(YOf(scale, tick)) + 0.5;
            painter.drawLine(QPointF(m_plot.left(), y), QPointF(m_plot.right() + 1, y));
        }
    }
    PaintTimeAxis(painter, shown);
    PaintValueAxes(painter, scales);
    PaintCurves(painter, shown, decimation, scales);
    PaintLegend(painter, palette);
    if (!hasRows) {
        painter.setPen(kAxisText);
        painter.drawText(m_plot, Qt::AlignCenter, LoadText(kNoValuesText));
    }
}

void TrendPainter::PaintTimeAxis(QPainter& painter, TrendSpan shown) const {
    const double msPerPixel = (shown.end - shown.begin) / m_plot.width();
    const auto xOf = [&](std::int64_t time) {
        return static_cast<int>(
            std::round(m_plot.left() + (static_cast<double>(time) - shown.begin) / msPerPixel));
    };
    // Ticks on whole steps of the local time, a label's width and more apart.
    const std::int64_t offset =
        QDateTime::fromMSecsSinceEpoch(static_cast<std::int64_t>(shown.begin)).offsetFromUtc() *
        std::int64_t{1000};
    const auto ticksFor = [&](const QString& widest) {
        return NiceTimeTicks(shown.begin, shown.end,
                             (m_metrics.horizontalAdvance(widest) + 2 * m_gap) * msPerPixel,
                             offset);
    };
    // Spacing first fitted to a seconds label; steps under a second need the wider millisecond
    // label, so the ticks are fitted again.
    TimeTicks ticks = ticksFor(QStringLiteral("00:00:00"));
    if (ticks.step < 1000)
        ticks = ticksFor(QStringLiteral("00:00:00.000"));

    painter.setPen(kGrid);
    for (const std::int64_t tick : ticks.ticks)
        painter.drawLine(xOf(tick), m_plot.top(), xOf(tick), m_plot.bottom());
    painter.setPen(kAxisText);
    painter.drawLine(m_plot.left() - 1, m_plot.bottom() + 1, m_plot.right() + 1,
                     m_plot.bottom() + 1);
    const int labelTop = m_plot.bottom() + m_gap / 2;
    for (const std::int64_t tick : ticks.ticks) {
        const QString label = TimeLabel(tick, ticks.step);
        const int width = m_metrics.horizontalAdvance(label);
        const int x = xOf(tick) - width / 2;
        // Labels that would reach past the widget's edges are left out.
        if (x >= 0 && x + width <= m_size.width())
            painter.drawText(QRect(x, labelTop, width, m_line), Qt::AlignCenter, label);
    }
    // Below daily steps the labels hold no date, so the date line below them gives it.
    if (ticks.step < kDay) {
        // The day of the view, or its first and last day.
        QString days = DayOf(shown.begin);
        if (DayOf(shown.end) != days)
            days += QStringLiteral(" \u2013 ") + DayOf(shown.end);
        painter.drawText(QRect(m_plot.left(), labelTop + m_line, m_plot.width(), m_line),
                         Qt::AlignLeft | Qt::AlignVCenter, days);
    }
}

void TrendPainter::PaintValueAxes(QPainter& painter, const Scales& scales) const {
    painter.setPen(kAxisText);
    for (const TrendUnit unit : m_units) {
        const ValueScale& scale = scales.at(unit);
        const bool left = unit == TrendUnit::Milliampere;
        // The left axis lies one pixel left of the plot; right axes at the places the constructor
        // found.
        const int x = left ? m_plot.left() - 1 : m_axisX.at(unit);
        // Labels and the unit away from the plot: right-aligned on the left, left on the right.
        const auto box = [&](int y) {
            return left ? QRect(0, y, x - m_gap, m_line)
                        : QRect(x + m_gap, y, m_size.width() - x - m_gap, m_line);
        };
        const int alignment = (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
        for (const double tick : scale.Ticks()) {
            const int y = static_cast<int>(std::round(YOf(scale, tick)));
            // Tick marks point away from the plot, half a gap long.
            painter.drawLine(left ? x - m_gap / 2 : x, y, left ? x : x + m_gap / 2, y);
            painter.drawText(box(y - m_line / 2), alignment,
                             QString::number(tick, 'f', scale.decimals));
        }
        // The unit title stands one and a half lines above the plot's top, clear of the first tick
        // label.
        painter.drawText(box(m_plot.top() - m_line - m_line / 2), alignment, UnitTitle(unit));
    }
}

void TrendPainter::PaintCurves(QPainter& painter, TrendSpan shown, const Decimation& decimation,
                               const Scales& scales) const {
    // The same pixel scale as the time axis, kept in double so that times outside the view map
    // beyond the plot's edges.
    const double msPerPixel = (shown.end - shown.begin) / m_plot.width();
    const auto xOfTime = [&](double time) {
        return m_plot.left() + (time - shown.begin) / msPerPixel;
    };
    // The strokes of all curves in one image over the plot area (or the part of it to paint),
    // then the lines and dots on top.
    const QRect area =
        painter.hasClipping() ? m_plot & painter.clipBoundingRect().toAlignedRect() : m_plot;
    std::vector<CurveShapes> shapes;
    QImage strokes(area.size(), QImage::Format_ARGB32_Premultiplied);
    strokes.fill(Qt::transparent);
    for (std::size_t i = 0; i < m_curves.size() && i < decimation.series.size(); ++i) {
        const int address = m_curves[i].address;
        const ValueScale& scale = scales.at(UnitOf(address));
        shapes.push_back(
            ShapeCurve(decimation.series[i], m_plot, xOfTime, [&](std::uint16_t value) {
                return YOf(scale, TrendValueOf(address, value));
            }));
        // Each curve's strokes go into the shared image in turn, so later curves cover earlier
        // ones.
        DrawStrokes(strokes, area, shapes.back().strokes, m_curves[i].colour.rgb());
    }
    painter.drawImage(area.topLeft(), strokes);

    // Saved and restored so that the clip, antialiasing and brush do not reach the error marks or
    // the legend.
    painter.save();
    // One pixel beyond the plot, so that lines and dots on its edges are not cut at the frame.
    painter.setClipRect(m_plot.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        painter.setPen(QPen(m_curves[i].colour, 1.5));
        painter.drawLines(shapes[i].lines.data(), static_cast<int>(shapes[i].lines.size()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_curves[i].colour);
        for (const QPointF& dot : shapes[i].dots)
            painter.drawEllipse(dot, 2.0, 2.0);
    }
    painter.restore();
    // Failed readings along the bottom edge.
    for (const int column : decimation.errorColumns)
        painter.fillRect(
            QRect(m_plot.left() + column, m_plot.bottom() - m_gap / 2, 1, m_gap / 2 + 1),
            kErrorMark);
}

void TrendPainter::PaintLegend(QPainter& painter, const QPalette& palette) const {
    // A stroke in each curve's colour and the register's title; the red of failed readings.
    const int swatch = 2 * m_gap + m_gap / 2;
    painter.setPen(palette.color(QPalette::Text));
    for (std::size_t i = 0; i < m_legendItems.size(); ++i) {
        const QRect item = m_legendItems[i];
        // The item after the curves is the failed readings' entry, as the constructor laid it out.
        const bool error = i == m_curves.size();
        const QRect mark(item.left(), item.center().y() - 1, swatch, 3);
        // The error mark is drawn 7 pixels high against the curves' 3, like a larger patch of the
        // failed readings' colour.
        if (error)
            painter.fillRect(mark.adjusted(0, -2, 0, 2), kErrorMark);
        else
            painter.fillRect(mark, m_curves[i].colour);
        painter.drawText(item.adjusted(swatch + m_gap / 2, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         error ? LoadText(kErrorText) : m_curves[i].title);
    }
}

} // namespace koravin
