/*
 * Shows a Qt widget that plots the readings of chosen registers over time, against up to three
 * value axes: one per unit in use. The series list keeps each curve's address, title and colour,
 * and every added or removed register is passed on to the TrendIndex once SetIndex has supplied
 * one. VisibleSpan chooses the time window. It either follows the newest reading, with a chosen
 * width or all the data, or keeps the fixed m_span that panning, zooming and ShowSpan set. Each
 * paint recomputes the layout from the widget's size and font, asks the index for columns
 * decimated to the plot's pixels, scales each axis to the values in view, and then draws the grid,
 * axes, curves, error marks, legend, zoom band and focus frame. Mouse, wheel and key handlers
 * change the window only through ZoomBy, PanBy, ShowSpan, Follow and ShowAll.
 */
#include "trend_plot.h"

#include "trend_curves.h"
#include "trend_scale.h"

#include "app/texts.h"
#include "link/register_map.h"
#include "link/wait.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace koravin {

namespace {

// The first of three consecutive addresses (17, 18, 19) that UnitOf counts as milliampere
// readings.
constexpr int kCurrentRegister = 17;
constexpr int kErrorText = 10042; // "Fehlermeldung": the marks of failed readings
constexpr int kNoValuesText = 10209;
constexpr int kHelpText = 10214;
// One wheel notch or one plus or minus key scales the shown span by this factor; for example, a
// notch forward shows 1 / 1.25 = 0.8 of the span.
constexpr double kZoomStep = 1.25;
// The arrow keys move the view by a tenth of its width.
constexpr double kPanShare = 0.1;
constexpr double kEdgeShare = 0.02; // air between the newest reading and the right edge

// Distinct on white and for the common colour blindnesses; the first four are the defaults'.
const QColor kPalette[] = {
    QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
    QColor(188, 189, 34),  QColor(23, 190, 207),
};
const QColor kErrorMark(255, 120, 120); // the register list's colour of a failed reading
const QColor kGrid(225, 225, 225);
const QColor kAxisText(70, 70, 70);

// The smallest value step of an axis: 0.01 for Hertz because TrendValueOf divides the frequency's
// raw value by 100. It is used as the least air around the curves and as the step passed to
// NiceValueScale.
double ResolutionOf(TrendUnit unit) {
    return unit == TrendUnit::Hertz ? 0.01 : 1.0;
}

// Plain axes get an empty title.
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

// The tick step sets the precision: milliseconds below a second, seconds below a minute, minutes
// below a day, and otherwise the date alone. For example, a step of 5000 ms gives "hh:mm:ss".
// Times are shown in local time.
QString TimeLabel(std::int64_t time, std::int64_t step) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time);
    if (step < 1000)
        return local.toString(QStringLiteral("hh:mm:ss.zzz"));
    if (step < 60 * 1000)
        return local.toString(QStringLiteral("hh:mm:ss"));
    if (step < 24 * 60 * 60 * 1000)
        return local.toString(QStringLiteral("hh:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The unit picks the axis a curve is drawn against: the frequency register gives Hertz, the
// addresses 17 to 19 and any ring buffer entry give milliampere, and everything else is Plain.
TrendUnit UnitOf(int address) {
    if (address == kFrequencyRegister)
        return TrendUnit::Hertz;
    if ((address >= kCurrentRegister && address <= kCurrentRegister + 2) ||
        RingBufferEntry(address))
        return TrendUnit::Milliampere;
    return TrendUnit::Plain;
}

// A raw 5000 from the frequency register becomes 50.00; other registers keep their raw value.
double TrendValueOf(int address, std::uint16_t value) {
    return address == kFrequencyRegister ? value / 100.0 : value;
}

// Gives an empty title when the register has no text. A ring buffer entry gets its index and unit
// appended, as in "title[3][mA]".
QString RegisterTitle(int address) {
    const auto text = RegisterTitleText(address);
    if (!text)
        return {};
    if (const auto entry = RingBufferEntry(address))
        return QStringLiteral("%1[%2][mA]").arg(LoadText(*text)).arg(*entry);
    return LoadText(*text);
}

// Where everything goes, from the widget's size and font.
struct TrendPlot::Layout {
    // The area of the curves. The value axes, time labels, unit titles and legend lie outside it.
    QRect plot;
    int lineHeight = 0;
    std::vector<TrendUnit> units;   // in axis order: left first, then outward on the right
    // Holds the right axes only; the milliampere axis is drawn at plot.left() - 1.
    std::map<TrendUnit, int> axisX; // the x of each axis' line
    // True only when a milliampere curve exists, since that unit alone goes on the left.
    bool leftAxis = false;
    std::vector<QRect> legendItems; // one per series, then the error marks
};

// Strong focus lets the keys reach keyPressEvent. The opaque paint attribute matches paintEvent,
// which fills the whole rectangle first.
TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
    setToolTip(LoadText(kHelpText));
}

// Adds every current curve's address to the new index, so the index must not be null while curves
// exist.
void TrendPlot::SetIndex(TrendIndex* index) {
    m_index = index;
    for (const Series& series : m_series)
        m_index->AddRegister(series.address);
    update();
}

// Returns addresses in series order. paintEvent relies on Decimate keeping this order, so that
// curves[i] belongs to m_series[i].
std::vector<int> TrendPlot::Registers() const {
    std::vector<int> addresses;
    for (const Series& series : m_series)
        addresses.push_back(series.address);
    return addresses;
}

// Ignores an address already shown and an address with no title text.
void TrendPlot::AddRegister(int address) {
    if (std::ranges::find(m_series, address, &Series::address) != m_series.end() ||
        !RegisterTitleText(address))
        return;
    // The first colour no curve uses, so that a curve keeps its colour.
    QColor color = kPalette[m_series.size() % std::size(kPalette)];
    for (const QColor& candidate : kPalette)
        if (std::ranges::find(m_series, candidate, &Series::color) == m_series.end()) {
            color = candidate;
            break;
        }
    m_series.push_back({address, RegisterTitle(address), color});
    if (m_index)
        m_index->AddRegister(address);
    update();
}

// Passes the address on to the index even if no curve had it. The freed colour becomes available
// to the next AddRegister.
void TrendPlot::RemoveRegister(int address) {
    std::erase_if(m_series, [address](const Series& s) { return s.address == address; });
    if (m_index)
        m_index->RemoveRegister(address);
    update();
}

QStringList TrendPlot::LegendTitles() const {
    QStringList titles;
    for (const Series& series : m_series)
        titles.append(series.title);
    return titles;
}

// Titles and the tooltip come from LoadText, so they are reloaded in the new language before the
// base class handles the event.
void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        for (Series& series : m_series)
            series.title = RegisterTitle(series.address);
        setToolTip(LoadText(kHelpText));
        update();
    }
    QWidget::changeEvent(event);
}

// Synchronizes the index first so that the newest readings count. Gives nullopt without an index
// or without any rows, and reads NewestTime whenever OldestTime has a value.
std::optional<TrendPlot::Span> TrendPlot::DataSpan() const {
    if (!m_index)
        return std::nullopt;
    m_index->Synchronize();
    const auto oldest = m_index->OldestTime();
    if (!oldest)
        return std::nullopt;
    return Span{static_cast<double>(*oldest), static_cast<double>(*m_index->NewestTime())};
}

// Called for every paint and input event. DataSpan runs even when the view is fixed, so each call
// synchronizes the index.
TrendPlot::Span TrendPlot::VisibleSpan() const {
    const std::optional<Span> data = DataSpan();
    if (!m_following)
        return m_span;
    // Without data, the window is sixty shortest spans wide and ends at the current clock time.
    if (!data) {
        const double now = static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch())
                .count());
        return {now - 60 * kShortestSpan, now};
    }
    // Without a chosen width, the data fills 96% of the view. For example, data from 0 to 96000 ms
    // gives a span of 96000 / 0.96 = 100000, an end of 98000 and a begin of -2000. With a chosen
    // width, only the newest reading sits 2% from the right edge.
    const double span = std::max(m_followSpan.value_or(data->end - data->begin), kShortestSpan) /
                        (m_followSpan ? 1.0 : 1.0 - 2 * kEdgeShare);
    const double end = data->end + kEdgeShare * span;
    return {end - span, end};
}

// Emits the signal only on a real change, but repaints in either case.
void TrendPlot::SetFollowing(bool following) {
    if (m_following != following) {
        m_following = following;
        emit followingChanged(following);
    }
    update();
}

// Leaving a fixed view keeps its width, so only the window's position jumps to the newest reading.
void TrendPlot::Follow() {
    if (!m_following)
        m_followSpan = m_span.end - m_span.begin;
    SetFollowing(true);
}

// Clearing the width makes the followed window cover all the data.
void TrendPlot::ShowAll() {
    m_followSpan.reset();
    SetFollowing(true);
}

// A factor below 1 zooms in. The new width is clamped between kShortestSpan and half of
// TrendColumns::kMaxSpan.
void TrendPlot::ZoomBy(double factor, std::optional<double> anchor) {
    const Span shown = VisibleSpan();
    const double width = shown.end - shown.begin;
    const double span =
        std::clamp(width * factor, kShortestSpan, static_cast<double>(TrendColumns::kMaxSpan) / 2);
    // While following, only the width changes and the anchor is ignored, because the right edge
    // stays tied to the newest reading.
    if (m_following) {
        m_followSpan = span;
        update();
        return;
    }
    const double at = anchor.value_or((shown.begin + shown.end) / 2);
    // The anchor keeps its share of the width. For example, with 0 to 1000 shown, an anchor at 250
    // and a factor of 0.8, the share is 0.25 and the new view is 50 to 850.
    const double share = width > 0 ? (at - shown.begin) / width : 0.5;
    m_span = {at - share * span, at - share * span + span};
    update();
}

// A positive amount shows later times; either way the view stops following.
void TrendPlot::PanBy(double milliseconds) {
    const Span shown = VisibleSpan();
    m_span = {shown.begin + milliseconds, shown.end + milliseconds};
    SetFollowing(false);
}

// Accepts the ends in either order and widens a span narrower than kShortestSpan around its
// middle.
void TrendPlot::ShowSpan(Span span) {
    if (span.end < span.begin)
        std::swap(span.begin, span.end);
    if (span.end - span.begin < kShortestSpan) {
        const double middle = (span.begin + span.end) / 2;
        span = {middle - kShortestSpan / 2, middle + kShortestSpan / 2};
    }
    m_span = span;
    SetFollowing(false);
}

// PlotArea and TimeAt recompute this too, so their positions match the last paint only while the
// size and font stay the same.
TrendPlot::Layout TrendPlot::ComputeLayout() const {
    Layout layout;
    const QFontMetrics metrics = fontMetrics();
    layout.lineHeight = metrics.height();
    const int gap = metrics.averageCharWidth();

    // Axis order is fixed as milliampere, Hertz, Plain, and only units with at least one curve
    // take part.
    for (const TrendUnit unit : {TrendUnit::Milliampere, TrendUnit::Hertz, TrendUnit::Plain})
        if (std::ranges::any_of(m_series,
                                [unit](const Series& s) { return UnitOf(s.address) == unit; }))
            layout.units.push_back(unit);
    layout.leftAxis = !layout.units.empty() && layout.units.front() == TrendUnit::Milliampere;

    // The legend flows over as many lines as it needs.
    std::vector<QString> titles;
    for (const Series& series : m_series)
        titles.push_back(series.title);
    // The error entry comes last, so in paintEvent the legend index m_series.size() means the
    // error marks.
    titles.push_back(LoadText(kErrorText));
    const int swatch = 2 * gap + gap / 2;
    int x = gap;
    int y = gap / 2;
    for (const QString& title : titles) {
        const int width = swatch + gap / 2 + metrics.horizontalAdvance(title);
        // An item wraps when it would pass the right margin, unless it already starts a line, so
        // an over-wide title still gets a line of its own.
        if (x > gap && x + width > this->width() - gap) {
            x = gap;
            y += layout.lineHeight;
        }
        layout.legendItems.emplace_back(x, y, width, layout.lineHeight);
        x += width + 2 * gap;
    }
    const int legendBottom = y + layout.lineHeight + gap / 2;

    const auto axisWidth = [&](TrendUnit unit) {
        return metrics.horizontalAdvance(WidestLabel(unit)) + gap + gap / 2;
    };
    int left = gap;
    if (layout.leftAxis)
        left += axisWidth(TrendUnit::Milliampere);
    // The right axes from the outermost in; the innermost lies on the plot's edge.
    int right = width() - gap;
    // Walks the units from last to first. With Hertz and Plain, Plain lands outermost, and right
    // ends at the Hertz axis, which becomes the plot's right edge.
    for (auto it = layout.units.rbegin(); it != layout.units.rend(); ++it)
        if (*it != TrendUnit::Milliampere) {
            right -= axisWidth(*it);
            layout.axisX[*it] = right;
        }
    if (!layout.leftAxis)
        left = std::max(left, gap + metrics.horizontalAdvance(QStringLiteral("00:00")) / 2);
    right = std::min(right, width() - gap - metrics.horizontalAdvance(QStringLiteral("00:00")) / 2);
    // The units stand above the axes, clear of the first label.
    const int top = legendBottom + layout.lineHeight + layout.lineHeight / 2;
    // Leaves two lines below: the time labels and the day line.
    const int bottom = height() - 2 * layout.lineHeight - gap;
    layout.plot = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // A very small widget still gets a 1 by 1 plot, so the divisions by plot.width() never divide
    // by zero.
    if (!layout.plot.isValid())
        layout.plot = QRect(left, top, 1, 1);
    return layout;
}

QRect TrendPlot::PlotArea() const {
    return ComputeLayout().plot;
}

// A linear map from pixel to time. For example, with the plot starting at x = 50, a width of 500
// and 0 to 10000 ms shown, x = 300 gives 5000.
double TrendPlot::TimeAt(int x) const {
    const QRect plot = PlotArea();
    const Span shown = VisibleSpan();
    return shown.begin + (x - plot.left()) * (shown.end - shown.begin) / plot.width();
}

// grab() renders through paintEvent, so the flag keeps the focus frame out of the picture.
QImage TrendPlot::Picture() {
    m_hideFocus = true;
    QImage picture = grab().toImage();
    m_hideFocus = false;
    return picture;
}

void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const Layout layout = ComputeLayout();
    const QRect plot = layout.plot;
    const QRectF plotF(plot.left(), plot.top(), plot.width(), plot.height());
    const QFontMetrics metrics = fontMetrics();
    const int gap = metrics.averageCharWidth();

    const Span shown = VisibleSpan();
    const bool hasRows = m_index && m_index->RowCount() > 0;

    // The curves, each decimated to the pixel columns of the plot.
    const TrendColumns columns(static_cast<std::int64_t>(std::floor(shown.begin)),
                               static_cast<std::int64_t>(std::ceil(shown.end)), plot.width());
    // Without rows, each curve gets an empty series, so curves[i] stays valid for every curve.
    Decimation decimation;
    if (hasRows)
        decimation = m_index->Decimate(Registers(), columns);
    else
        decimation.series.resize(m_series.size());
    const std::vector<DecimatedSeries>& curves = decimation.series;
    const std::vector<int>& errorColumns = decimation.errorColumns;

    // Each axis spans the values its curves show.
    std::map<TrendUnit, ValueScale> scales;
    for (const TrendUnit unit : layout.units) {
        double low = INFINITY;
        double high = -INFINITY;
        for (std::size_t i = 0; i < m_series.size(); ++i) {
            const int address = m_series[i].address;
            if (UnitOf(address) != unit)
                continue;
            const DecimatedSeries& curve = curves[i];
            for (const TrendColumn& column : curve.columns) {
                low = std::min(low, TrendValueOf(address, column.low));
                high = std::max(high, TrendValueOf(address, column.high));
            }
            // When no column lies in view, the samples the curve keeps before and after the view
            // still set the axis range.
            if (curve.columns.empty())
                for (const auto& sample : {curve.before, curve.after})
                    if (sample) {
                        low = std::min(low, TrendValueOf(address, sample->value));
                        high = std::max(high, TrendValueOf(address, sample->value));
                    }
        }
        // With no values at all the axis centres on zero; for milliampere, the air of one unit
        // then gives -1 to 1.
        if (low > high)
            low = high = 0;
        // A little air above and below, so that no curve runs along the frame.
        const double air = std::max(0.03 * (high - low), ResolutionOf(unit));
        low -= air;
        high += air;
        // Asks for about one tick per three text lines of height, and at least two.
        scales[unit] = NiceValueScale(
            low, high, std::max(2, plot.height() / (3 * layout.lineHeight)), ResolutionOf(unit));
    }
    const auto yOf = [&](const ValueScale& scale, double value) {
        return plotF.bottom() - (value - scale.low) / (scale.high - scale.low) * plotF.height();
    };
    const double msPerPixel = (shown.end - shown.begin) / plot.width();
    const auto xOfTime = [&](double time) {
        return plotF.left() + (time - shown.begin) / msPerPixel;
    };

    // Time grid and labels.
    const std::int64_t offset =
        QDateTime::fromMSecsSinceEpoch(static_cast<std::int64_t>(shown.begin)).offsetFromUtc() *
        std::int64_t{1000};
    // Turns the widest label plus two gaps into milliseconds as the least tick step, and passes
    // the UTC offset of local time at the view's start.
    const auto ticksFor = [&](const QString& widest) {
        return NiceTimeTicks(shown.begin, shown.end,
                             (metrics.horizontalAdvance(widest) + 2 * gap) * msPerPixel, offset);
    };
    // Seconds-wide labels are tried first. If that gives steps below a second, the wider
    // millisecond label is used, so those labels fit too.
    TimeTicks timeTicks = ticksFor(QStringLiteral("00:00:00"));
    if (timeTicks.step < 1000)
        timeTicks = ticksFor(QStringLiteral("00:00:00.000"));
    painter.setPen(kGrid);
    for (const std::int64_t tick : timeTicks.ticks) {
        // Adding half a pixel puts the one-pixel grid line exactly on a pixel column.
        const double x = std::round(xOfTime(static_cast<double>(tick))) + 0.5;
        painter.drawLine(QPointF(x, plotF.top()), QPointF(x, plotF.bottom()));
    }
    // Horizontal grid lines follow the first axis's ticks only.
    if (!layout.units.empty())
        for (const double tick : scales[layout.units.front()].Ticks()) {
            const double y = std::round(yOf(scales[layout.units.front()], tick)) + 0.5;
            painter.drawLine(QPointF(plotF.left(), y), QPointF(plotF.right(), y));
        }
    painter.setPen(kAxisText);
    const int labelTop = plot.bottom() + gap / 2;
    for (const std::int64_t tick : timeTicks.ticks) {
        const QString label = TimeLabel(tick, timeTicks.step);
        const int width = metrics.horizontalAdvance(label);
        const int x = static_cast<int>(std::round(xOfTime(static_cast<double>(tick)))) - width / 2;
        // A label that would cross the widget's edge is left out.
        if (x >= 0 && x + width <= this->width())
            painter.drawText(QRect(x, labelTop, width, layout.lineHeight), Qt::AlignCenter, label);
    }
    // The date line appears only when the time labels do not show the date themselves.
    if (timeTicks.step < 24 * 60 * 60 * 1000) {
        // The day of the view, or its first and last day.
        const auto day = [](double time) {
            return QDateTime::fromMSecsSinceEpoch(static_cast<std::int64_t>(time))
                .toString(QStringLiteral("yyyy-MM-dd"));
        };
        QString days = day(shown.begin);
        if (day(shown.end) != days)
            days += QStringLiteral(" \u2013 ") + day(shown.end);
        painter.drawText(
            QRect(plot.left(), labelTop + layout.lineHeight, plot.width(), layout.lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, days);
    }

    // Value axes.
    for (const TrendUnit unit : layout.units) {
        const ValueScale& scale = scales[unit];
        // The milliampere axis sits one pixel left of the plot; the others sit at their place from
        // the layout.
        const bool left = unit == TrendUnit::Milliampere;
        const int x = left ? plot.left() - 1 : layout.axisX.at(unit);
        painter.setPen(kAxisText);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        for (const double tick : scale.Ticks()) {
            const int y = static_cast<int>(std::round(yOf(scale, tick)));
            const QString label = QString::number(tick, 'f', scale.decimals);
            painter.drawLine(left ? x - gap / 2 : x, y, left ? x : x + gap / 2, y);
            const QRect box = left ? QRect(0, y - layout.lineHeight / 2, x - gap, layout.lineHeight)
                                   : QRect(x + gap, y - layout.lineHeight / 2, width() - x - gap,
                                           layout.lineHeight);
            painter.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                             label);
        }
        const int titleTop = plot.top() - layout.lineHeight - layout.lineHeight / 2;
        const QRect title = left ? QRect(0, titleTop, x - gap, layout.lineHeight)
                                 : QRect(x + gap, titleTop, width() - x - gap, layout.lineHeight);
        painter.drawText(title, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                         UnitTitle(unit));
    }
    painter.setPen(kAxisText);
    painter.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right() + 1, plot.bottom() + 1);

    // The curves: the strokes of all of them in one image, then the lines and dots on top.
    std::vector<CurveShapes> shapes;
    // All strokes go into one transparent image the size of the plot, which is drawn in one pass
    // before the lines and dots.
    QImage strokes(plot.size(), QImage::Format_ARGB32_Premultiplied);
    strokes.fill(Qt::transparent);
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        const int address = m_series[i].address;
        const ValueScale& scale = scales[UnitOf(address)];
        // Each curve maps its raw values through its own unit's scale.
        shapes.push_back(ShapeCurve(curves[i], plot, xOfTime, [&](std::uint16_t value) {
            return yOf(scale, TrendValueOf(address, value));
        }));
        DrawStrokes(strokes, plot, shapes.back().strokes, m_series[i].color.rgb());
    }
    painter.drawImage(plot.topLeft(), strokes);
    painter.save();
    // The clip reaches one pixel past the plot, so the 1.5 pixel lines on the edges are not cut in
    // half.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        painter.setPen(QPen(m_series[i].color, 1.5));
        painter.drawLines(shapes[i].lines.data(), static_cast<int>(shapes[i].lines.size()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_series[i].color);
        for (const QPointF& dot : shapes[i].dots)
            painter.drawEllipse(dot, 2.0, 2.0);
        painter.setBrush(Qt::NoBrush);
    }
    // Antialiasing is switched off again so the error marks stay sharp one-pixel columns, measured
    // from the plot's left edge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Failed readings along the bottom edge.
    for (const int column : errorColumns)
        painter.fillRect(QRect(plot.left() + column, plot.bottom() - gap / 2, 1, gap / 2 + 1),
                         kErrorMark);
    painter.restore();

    // The legend: a stroke in each curve's colour and the register's title.
    const int swatch = 2 * gap + gap / 2;
    // Indices below m_series.size() are curves; the last item is the error entry.
    for (std::size_t i = 0; i < layout.legendItems.size(); ++i) {
        const QRect item = layout.legendItems[i];
        const bool error = i == m_series.size();
        // A curve's mark is three pixels high; the error mark grows by two pixels above and below.
        const QRect mark(item.left(), item.center().y() - 1, swatch, 3);
        if (error)
            painter.fillRect(mark.adjusted(0, -2, 0, 2), kErrorMark);
        else
            painter.fillRect(mark, m_series[i].color);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(item.adjusted(swatch + gap / 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         error ? LoadText(kErrorText) : m_series[i].title);
    }

    if (!hasRows) {
        painter.setPen(kAxisText);
        painter.drawText(plot, Qt::AlignCenter, LoadText(kNoValuesText));
    }
    // The band is clamped to the plot even when the drag leaves it.
    if (m_drag == Drag::Zoom) {
        const int from =
            std::clamp(std::min(m_dragStart.x(), m_dragNow.x()), plot.left(), plot.right());
        const int to =
            std::clamp(std::max(m_dragStart.x(), m_dragNow.x()), plot.left(), plot.right());
        QColor band = palette().color(QPalette::Highlight);
        band.setAlpha(60);
        painter.fillRect(QRect(from, plot.top(), to - from + 1, plot.height()), band);
    }
    if (hasFocus() && !m_hideFocus) {
        // The keys act on the curves: a frame around them shows it.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(plot.adjusted(-3, -3, 2, 2));
    }
}

// Wheel steps come in units of 120 per notch. A forward notch gives 1.25 to the power -1 = 0.8 and
// zooms in around the time under the cursor. A zero vertical delta is ignored and passed on.
void TrendPlot::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        event->ignore();
        return;
    }
    const double factor = std::pow(kZoomStep, -steps / 120.0);
    ZoomBy(factor, TimeAt(static_cast<int>(event->position().x())));
    event->accept();
}

// Only presses inside the plot start a drag. The span is saved at the start, so panning is
// measured from there and not added up move by move.
void TrendPlot::mousePressEvent(QMouseEvent* event) {
    if (!PlotArea().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStart = m_dragNow = event->position().toPoint();
    m_dragSpan = VisibleSpan();
    if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::RightButton) {
        m_drag = Drag::Zoom;
    }
    event->accept();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    m_dragNow = event->position().toPoint();
    switch (m_drag) {
    // Without movement a following view stays in follow mode. Dragging to the right moves the
    // window to earlier times.
    case Drag::Pan: {
        const int dx = m_dragNow.x() - m_dragStart.x();
        if (dx == 0 && m_following)
            break;
        const double msPerPixel = (m_dragSpan.end - m_dragSpan.begin) / PlotArea().width();
        m_span = {m_dragSpan.begin - dx * msPerPixel, m_dragSpan.end - dx * msPerPixel};
        SetFollowing(false);
        break;
    }
    case Drag::Zoom:
        update();
        break;
    case Drag::None:
        break;
    }
}

// Clearing m_drag first ends every drag, including a pan.
void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = m_drag;
    m_drag = Drag::None;
    unsetCursor();
    if (drag == Drag::Zoom) {
        const QRect plot = PlotArea();
        const int from = std::clamp(std::min(m_dragStart.x(), event->position().toPoint().x()),
                                    plot.left(), plot.right() + 1);
        const int to = std::clamp(std::max(m_dragStart.x(), event->position().toPoint().x()),
                                  plot.left(), plot.right() + 1);
        // A zoom band narrower than four pixels counts as a click and changes nothing. The clamp
        // reaches plot.right() + 1 so that the last pixel column is included.
        if (to - from >= 4)
            ShowSpan({TimeAt(from), TimeAt(to)});
        update();
    }
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    // A left double click inside the plot follows all the data again.
    if (event->button() == Qt::LeftButton && PlotArea().contains(event->position().toPoint()))
        ShowAll();
}

// Arrow keys pan by a tenth of the width, plus or equal zooms in, minus zooms out, Home shows all
// the data and End follows with the current width. Other keys go to the base class without being
// accepted here.
void TrendPlot::keyPressEvent(QKeyEvent* event) {
    const Span shown = VisibleSpan();
    switch (event->key()) {
    case Qt::Key_Left:
        PanBy(-kPanShare * (shown.end - shown.begin));
        break;
    case Qt::Key_Right:
        PanBy(kPanShare * (shown.end - shown.begin));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(1 / kZoomStep);
        break;
    case Qt::Key_Minus:
        ZoomBy(kZoomStep);
        break;
    case Qt::Key_Home:
        ShowAll();
        break;
    case Qt::Key_End:
        Follow();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace koravin
