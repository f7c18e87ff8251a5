#include "trend_plot.h"

#include "app/texts.h"
#include "link/register_map.h"
#include "link/wait.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace koravin {

namespace {

constexpr int kHelpText = 10214;
constexpr double kZoomStep = 1.25;
constexpr double kPanShare = 0.1;
constexpr double kEdgeShare = 0.02; // air between the newest reading and the right edge

// Distinct on white and for the common colour blindnesses; the first four are the defaults'.
const QColor kPalette[] = {
    QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
    QColor(188, 189, 34),  QColor(23, 190, 207),
};

} // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
    setToolTip(LoadText(kHelpText));
}

void TrendPlot::SetIndex(TrendIndex* index) {
    m_index = index;
    for (const TrendCurveStyle& series : m_series)
        m_index->AddRegister(series.address);
    update();
}

std::vector<int> TrendPlot::Registers() const {
    std::vector<int> addresses;
    for (const TrendCurveStyle& series : m_series)
        addresses.push_back(series.address);
    return addresses;
}

void TrendPlot::AddRegister(int address) {
    if (std::ranges::find(m_series, address, &TrendCurveStyle::address) != m_series.end() ||
        !RegisterTitleText(address))
        return;
    // The first colour no curve uses, so that a curve keeps its colour.
    QColor color = kPalette[m_series.size() % std::size(kPalette)];
    for (const QColor& candidate : kPalette)
        if (std::ranges::find(m_series, candidate, &TrendCurveStyle::colour) == m_series.end()) {
            color = candidate;
            break;
        }
    m_series.push_back({address, RegisterTitle(address), color});
    if (m_index)
        m_index->AddRegister(address);
    update();
}

void TrendPlot::RemoveRegister(int address) {
    std::erase_if(m_series, [address](const TrendCurveStyle& s) { return s.address == address; });
    if (m_index)
        m_index->RemoveRegister(address);
    update();
}

QStringList TrendPlot::LegendTitles() const {
    QStringList titles;
    for (const TrendCurveStyle& series : m_series)
        titles.append(series.title);
    return titles;
}

void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        for (TrendCurveStyle& series : m_series)
            series.title = RegisterTitle(series.address);
        setToolTip(LoadText(kHelpText));
        update();
    }
    QWidget::changeEvent(event);
}

std::optional<TrendPlot::Span> TrendPlot::DataSpan() const {
    if (!m_index)
        return std::nullopt;
    m_index->Synchronize();
    const auto oldest = m_index->OldestTime();
    if (!oldest)
        return std::nullopt;
    return Span{static_cast<double>(*oldest), static_cast<double>(*m_index->NewestTime())};
}

TrendPlot::Span TrendPlot::VisibleSpan() const {
    const std::optional<Span> data = DataSpan();
    if (!m_following)
        return m_span;
    if (!data) {
        const double now = static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch())
                .count());
        return {now - 60 * kShortestSpan, now};
    }
    const double span = std::max(m_followSpan.value_or(data->end - data->begin), kShortestSpan) /
                        (m_followSpan ? 1.0 : 1.0 - 2 * kEdgeShare);
    const double end = data->end + kEdgeShare * span;
    return {end - span, end};
}

void TrendPlot::SetFollowing(bool following) {
    if (m_following != following) {
        m_following = following;
        emit followingChanged(following);
    }
    update();
}

void TrendPlot::Follow() {
    if (!m_following)
        m_followSpan = m_span.end - m_span.begin;
    SetFollowing(true);
}

void TrendPlot::ShowAll() {
    m_followSpan.reset();
    SetFollowing(true);
}

void TrendPlot::ZoomBy(double factor, std::optional<double> anchor) {
    const Span shown = VisibleSpan();
    const double width = shown.end - shown.begin;
    const double span =
        std::clamp(width * factor, kShortestSpan, static_cast<double>(TrendColumns::kMaxSpan) / 2);
    if (m_following) {
        m_followSpan = span;
        update();
        return;
    }
    const double at = anchor.value_or((shown.begin + shown.end) / 2);
    const double share = width > 0 ? (at - shown.begin) / width : 0.5;
    m_span = {at - share * span, at - share * span + span};
    update();
}

void TrendPlot::PanBy(double milliseconds) {
    const Span shown = VisibleSpan();
    m_span = {shown.begin + milliseconds, shown.end + milliseconds};
    SetFollowing(false);
}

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

TrendPainter TrendPlot::Painter() const {
    return TrendPainter(size(), fontMetrics(), m_series);
}

QRect TrendPlot::PlotArea() const {
    return Painter().PlotArea();
}

void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TrendPainter picture = Painter();
    const QRect plot = picture.PlotArea();
    const Span shown = VisibleSpan();
    const bool hasRows = m_index && m_index->RowCount() > 0;
    Decimation decimation;
    if (hasRows)
        decimation = m_index->Decimate(
            Registers(),
            TrendColumns(static_cast<std::int64_t>(std::floor(shown.begin)),
                         static_cast<std::int64_t>(std::ceil(shown.end)), plot.width()));
    picture.Paint(painter, palette(), shown, decimation, hasRows);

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

double TrendPlot::TimeAt(int x) const {
    const QRect plot = PlotArea();
    const Span shown = VisibleSpan();
    return shown.begin + (x - plot.left()) * (shown.end - shown.begin) / plot.width();
}

QImage TrendPlot::Picture() {
    m_hideFocus = true;
    QImage picture = grab().toImage();
    m_hideFocus = false;
    return picture;
}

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
        if (to - from >= 4)
            ShowSpan({TimeAt(from), TimeAt(to)});
        update();
    }
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && PlotArea().contains(event->position().toPoint()))
        ShowAll();
}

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
