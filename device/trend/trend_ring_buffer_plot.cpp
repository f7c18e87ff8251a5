/*
 * Draws one reading's ring buffer samples as a line with a dot on each sample, oldest at the left
 * and newest at the right, under a heading with the reading's time. SetReading keeps the reading
 * for that time and the curve unrolled by RingBufferOf. paintEvent lays everything out again from
 * the font metrics each time, so a change of language or font only needs a repaint.
 */
#include "trend_ring_buffer_plot.h"

#include "trend_scale.h"

#include "app/texts.h"
#include "link/register_map.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace koravin {

namespace {
constexpr int kHeadingText = 10210;
constexpr int kNoReadingText = 10211;
constexpr int kNewSamplesText = 10212;
constexpr int kSampleAxisText = 10213;
const QColor kCurve(31, 119, 180);
const QColor kNewSample(255, 127, 14);
const QColor kGrid(225, 225, 225);
const QColor kAxisText(70, 70, 70);
} // namespace

RingBufferPlot::RingBufferPlot(QWidget* parent) : QWidget(parent) {
    // The paint event fills the whole widget first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void RingBufferPlot::SetReading(const std::optional<RegisterRow>& reading) {
    m_reading = reading;
    // A reading without a complete ring buffer leaves no curve, and the paint event then shows
    // only the no-reading text.
    m_curve = reading ? RingBufferOf(*reading) : std::nullopt;
    update();
}

QImage RingBufferPlot::Picture() {
    return grab().toImage();
}

void RingBufferPlot::changeEvent(QEvent* event) {
    // Texts are loaded while painting, so a repaint is enough to switch the language.
    if (event->type() == QEvent::LanguageChange)
        update();
    QWidget::changeEvent(event);
}

void RingBufferPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const int gap = metrics.averageCharWidth();
    painter.setPen(palette().color(QPalette::Text));
    if (!m_curve) {
        painter.drawText(rect(), Qt::AlignCenter, LoadText(kNoReadingText));
        return;
    }

    // Heading: which reading; legend: the curve and the new samples.
    const QString time = QDateTime::fromMSecsSinceEpoch(m_reading->TimeMs())
                             .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The loaded heading gets the reading's local time in place of its %s.
    painter.drawText(QRect(gap, gap / 2, width() - 2 * gap, line), Qt::AlignLeft | Qt::AlignVCenter,
                     LoadText(kHeadingText).replace(QStringLiteral("%s"), time));
    const int legendY = gap / 2 + line;
    const int swatch = 2 * gap + gap / 2;
    const QString curveTitle = LoadText(kRingBufferTitleText) + QStringLiteral(" [mA]");
    painter.fillRect(QRect(gap, legendY + line / 2 - 1, swatch, 3), kCurve);
    painter.drawText(QRect(gap + swatch + gap / 2, legendY, width(), line),
                     Qt::AlignLeft | Qt::AlignVCenter, curveTitle);
    // The new-sample legend entry starts two character widths after the curve's title, however
    // long the translated title is.
    const int newX = gap + swatch + gap / 2 + metrics.horizontalAdvance(curveTitle) + 2 * gap;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kNewSample);
    painter.drawEllipse(QPointF(newX + swatch / 2.0, legendY + line / 2.0), 3.0, 3.0);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(newX + swatch + gap / 2, legendY, width(), line),
                     Qt::AlignLeft | Qt::AlignVCenter, LoadText(kNewSamplesText));

    // Room for five digits, which covers any 16-bit sample, plus a gap.
    const int axisWidth = metrics.horizontalAdvance(QStringLiteral("00000")) + gap + gap / 2;
    // The unit stands above the axis, clear of the first label.
    const QRect plot(QPoint(gap + axisWidth, legendY + 2 * line + line / 2),
                     QPoint(width() - 2 * gap, height() - 2 * line - gap));
    // In a widget too small for the axes the rectangle becomes invalid, and only the heading and
    // legend are drawn.
    if (!plot.isValid())
        return;
    const QRectF plotF(plot.left(), plot.top(), plot.width(), plot.height());

    const auto [lowest, highest] = std::ranges::minmax(m_curve->samples);
    // Widens the range by 3 % on each side, at least 1 mA: samples from 100 to 300 give 94 to 306
    // before rounding to ticks.
    const double air = std::max(1.0, 0.03 * (highest - lowest)); // no dot on the frame
    const ValueScale scale =
        NiceValueScale(lowest - air, highest + air, std::max(2, plot.height() / (3 * line)), 1);
    const auto yOf = [&](double value) {
        return plotF.bottom() - (value - scale.low) / (scale.high - scale.low) * plotF.height();
    };
    const int last = kRingBufferEntries - 1;
    // Spreads the samples over the full width in 49 steps, age 0 on the left edge and age 49 on
    // the right edge.
    const auto xOf = [&](int age) { return plotF.left() + age * plotF.width() / last; };

    // Grid, value axis, and the sample axis counted back from the newest sample (0).
    painter.setPen(kGrid);
    for (const double tick : scale.Ticks()) {
        // Rounding and adding half a pixel puts each one-pixel grid line on a pixel centre, so it
        // stays sharp.
        const double y = std::round(yOf(tick)) + 0.5;
        painter.drawLine(QPointF(plotF.left(), y), QPointF(plotF.right(), y));
    }
    // Vertical lines every 10 samples back from the newest, at ages 49, 39, 29, 19 and 9.
    for (int back = 0; back <= last; back += 10) {
        const double x = std::round(xOf(last - back)) + 0.5;
        painter.drawLine(QPointF(x, plotF.top()), QPointF(x, plotF.bottom()));
    }
    painter.setPen(kAxisText);
    painter.drawLine(plot.left() - 1, plot.top(), plot.left() - 1, plot.bottom() + 1);
    painter.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right(), plot.bottom() + 1);
    for (const double tick : scale.Ticks()) {
        const int y = static_cast<int>(std::round(yOf(tick)));
        painter.drawText(QRect(0, y - line / 2, plot.left() - gap, line),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(tick, 'f', 0));
    }
    painter.drawText(QRect(0, plot.top() - line - line / 2, plot.left() - gap, line),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("mA"));
    for (int back = 0; back <= last; back += 10) {
        const int x = static_cast<int>(std::round(xOf(last - back)));
        // Labels read 0 at the newest sample and −10 to −40 further back, written with a true
        // minus sign.
        const QString label =
            back == 0 ? QStringLiteral("0") : QStringLiteral("\u2212%1").arg(back);
        painter.drawText(QRect(x - 3 * gap, plot.bottom() + gap / 2, 6 * gap, line),
                         Qt::AlignCenter, label);
    }
    painter.drawText(QRect(plot.left(), plot.bottom() + gap / 2 + line, plot.width(), line),
                     Qt::AlignRight | Qt::AlignVCenter, LoadText(kSampleAxisText));

    // The curve, and a dot on every sample: the new ones stand out.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF curve;
    for (int age = 0; age <= last; ++age)
        curve << QPointF(xOf(age), yOf(m_curve->samples[static_cast<std::size_t>(age)]));
    painter.setPen(QPen(kCurve, 1.5));
    painter.drawPolyline(curve);
    painter.setPen(Qt::NoPen);
    // With 15 new samples, ages 35 to 49 get the larger marked dots. With 0 new samples none are
    // marked, and after an overflow (50) all are.
    const int firstNew = kRingBufferEntries - m_curve->newSinceLastRead;
    for (int age = 0; age <= last; ++age) {
        const bool isNew = age >= firstNew;
        painter.setBrush(isNew ? kNewSample : kCurve);
        // Reuses the polyline's points, so each dot sits exactly on a corner of the curve.
        painter.drawEllipse(curve[age], isNew ? 3.0 : 2.0, isNew ? 3.0 : 2.0);
    }
}

} // namespace koravin
