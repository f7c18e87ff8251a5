#include "trend_plot.h"

#include "trend_curves.h"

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

// Whether two samples outside the view are the same.
bool SameSample(const std::optional<TrendSample>& a, const std::optional<TrendSample>& b) {
    return a.has_value() == b.has_value() && (!a || (a->time == b->time && a->value == b->value &&
                                                     a->joinsPrevious == b->joinsPrevious));
}

// A painter on the picture as one on the widget starts: its font and text colour.
void StartLikeTheWidget(QPainter& painter, const QWidget& widget) {
    painter.setFont(widget.font());
    painter.setPen(widget.palette().color(QPalette::WindowText));
}

// The plot area's pixel columns over the span.
TrendColumns ColumnsOf(TrendSpan shown, const QRect& plot) {
    return TrendColumns(static_cast<std::int64_t>(std::floor(shown.begin)),
                        static_cast<std::int64_t>(std::ceil(shown.end)), plot.width());
}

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
    // The view laid out before stays while the newest reading lies in its air at the right edge,
    // for the same span asked for (and, showing everything, the same oldest reading): a new
    // reading then changes only its own columns, and the view moves on when it reaches the edge.
    if (m_followView && m_followViewSpan == m_followSpan && data->end < m_followView->end &&
        data->end + 1 >=
            m_followView->end - kEdgeShare * (m_followView->end - m_followView->begin) &&
        (m_followSpan || data->begin == m_followViewOldest))
        return *m_followView;
    const double span = std::max(m_followSpan.value_or(data->end - data->begin), kShortestSpan) /
                        (m_followSpan ? 1.0 : 1.0 - 2 * kEdgeShare);
    const double end = data->end + kEdgeShare * span;
    m_followView = Span{end - span, end};
    m_followViewSpan = m_followSpan;
    m_followViewOldest = data->begin;
    return *m_followView;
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

bool TrendPlot::PictureKey::operator==(const PictureKey& other) const {
    return size == other.size && begin == other.begin && end == other.end &&
           curves == other.curves && font == other.font && palette == other.palette &&
           hasRows == other.hasRows && rewrites == other.rewrites && rows == other.rows;
}

TrendPlot::PictureKey TrendPlot::KeyNow() const {
    const Span shown = VisibleSpan(); // takes in the index's new rows first
    const bool hasRows = m_index && m_index->RowCount() > 0;
    return {size(),
            shown.begin,
            shown.end,
            m_series,
            font(),
            palette(),
            hasRows,
            m_index ? m_index->Rewrites() : 0,
            m_index ? m_index->RowCount() : 0};
}

void TrendPlot::RenderPicture(const PictureKey& key) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels) {
        // Opaque, as the widget is: text is smoothed as on the screen.
        m_picture = QImage(pixels, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(ratio);
    }
    QPainter painter(&m_picture);
    StartLikeTheWidget(painter, *this);
    const TrendPainter picture = Painter();
    const Span shown{key.begin, key.end};
    m_drawn = key.hasRows ? m_index->Decimate(Registers(), ColumnsOf(shown, picture.PlotArea()))
                          : Decimation{};
    picture.Paint(painter, key.palette, shown, m_drawn, key.hasRows);
    m_drawnNewest = m_index ? m_index->NewestTime() : std::nullopt;
    m_pictureKey = key;
}

std::optional<QRect> TrendPlot::AddNewRows(const PictureKey& key) {
    if (!m_pictureKey || !m_drawnNewest || !key.hasRows || key.rows < m_pictureKey->rows)
        return std::nullopt;
    PictureKey drawn = *m_pictureKey;
    drawn.rows = key.rows;
    if (!(drawn == key))
        return std::nullopt; // the view, the curves or the rows before changed
    if (key.rows == m_pictureKey->rows)
        return QRect();
    const TrendPainter picture = Painter();
    const QRect plot = picture.PlotArea();
    const Span shown{key.begin, key.end};
    const TrendColumns columns = ColumnsOf(shown, plot);
    const std::vector<int> registers = Registers();
    // New rows are at or after the newest drawn: they change its column and those after it. The
    // column before is taken again, since its strokes reach into the next.
    const std::int64_t newest = *m_drawnNewest;
    if (newest >= columns.End())
        return std::nullopt;
    const int newestColumn = newest < columns.Begin()
                                 ? 0
                                 : static_cast<int>((newest - columns.Begin()) * columns.Count() /
                                                    (columns.End() - columns.Begin()));
    const int first = std::max(0, newestColumn - 1);
    const Decimation fresh = m_index->Decimate(registers, columns, first);
    Decimation merged = m_drawn;
    int left = first; // the leftmost column whose shapes change
    for (std::size_t i = 0; i < merged.series.size() && i < fresh.series.size(); ++i) {
        DecimatedSeries& curve = merged.series[i];
        const DecimatedSeries& added = fresh.series[i];
        // A value after the view that came or changed draws a line from far left.
        if (!SameSample(curve.after, added.after))
            return std::nullopt;
        std::erase_if(curve.columns, [first](const TrendColumn& c) { return c.column >= first; });
        // A curve whose new columns join a value further left draws its line (and drops its dot)
        // from there.
        if (!added.columns.empty() && added.columns.front().joinsPrevious)
            left = std::min(left, curve.columns.empty() ? -1 : curve.columns.back().column);
        curve.columns.insert(curve.columns.end(), added.columns.begin(), added.columns.end());
        if (first == 0)
            curve.before = added.before;
        // Dots at every reading, or not, for the whole curve.
        if (DotsEveryReading(curve, plot) != DotsEveryReading(m_drawn.series[i], plot))
            return std::nullopt;
    }
    std::erase_if(merged.errorColumns, [first](int column) { return column >= first; });
    merged.errorColumns.insert(merged.errorColumns.end(), fresh.errorColumns.begin(),
                               fresh.errorColumns.end());
    if (picture.ScalesOf(merged) != picture.ScalesOf(m_drawn))
        return std::nullopt;
    // Everything in the columns from there on is painted again, with the pixels that dots and
    // smoothed lines of the columns beside them reach. It is painted on a strip of its own with
    // room to the left, and copied without that room: a smoothed line cut at the edge of a clip
    // is a shade off in the edge's pixels.
    constexpr int kReach = 3;
    constexpr int kRoom = 4;
    const int x = std::max(0, plot.left() + left - kReach);
    const QRect area(QPoint(x, 0),
                     QPoint(std::min(width() - 1, plot.right() + kReach), height() - 1));
    const QRect painted(QPoint(std::max(0, x - kRoom), 0), area.bottomRight());
    const qreal ratio = m_picture.devicePixelRatio();
    QImage strip((QSizeF(painted.size()) * ratio).toSize(), m_picture.format());
    strip.setDevicePixelRatio(ratio);
    {
        QPainter painter(&strip);
        StartLikeTheWidget(painter, *this);
        painter.translate(-painted.topLeft());
        painter.setClipRect(painted);
        picture.Paint(painter, key.palette, shown, merged, true);
    }
    {
        QPainter painter(&m_picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRectF from(QPointF(area.left() - painted.left(), 0), QSizeF(area.size()));
        painter.drawImage(QRectF(area), strip, QRectF(from.topLeft() * ratio, from.size() * ratio));
    }
    m_drawn = std::move(merged);
    m_drawnNewest = m_index->NewestTime();
    m_pictureKey = key;
    return area;
}

void TrendPlot::RowsChanged() {
    if (!isVisible())
        return; // painted afresh when shown
    if (const std::optional<QRect> area = AddNewRows(KeyNow())) {
        if (!area->isEmpty())
            update(*area);
        return;
    }
    update();
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    m_pictureKey.reset();
    QWidget::resizeEvent(event);
}

void TrendPlot::paintEvent(QPaintEvent*) {
    const PictureKey key = KeyNow();
    if (!m_pictureKey || !(*m_pictureKey == key))
        RenderPicture(key);
    // The picture, within the area to paint; the range being chosen and the focus on top.
    QPainter painter(this);
    painter.drawImage(QPoint(), m_picture);
    const QRect plot = Painter().PlotArea();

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
