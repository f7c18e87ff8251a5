#pragma once

#include "trend_decimation.h"
#include "trend_painter.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace koravin {

// The register list's rows over time: a curve per register, the currents on the left axis, the
// frequency on the right and any other register on a further right axis. Failed readings break
// the curves and are marked along the bottom. The view follows the newest reading until the
// technician pans; the wheel zooms, dragging pans, dragging with the right button zooms to a
// range, a double click shows everything.
class TrendPlot : public QWidget {
    Q_OBJECT

public:
    using Span = TrendSpan;
    static constexpr double kShortestSpan = 1000;

    explicit TrendPlot(QWidget* parent = nullptr);

    // The rows to draw (not owned); set once before the plot is shown.
    void SetIndex(TrendIndex* index);

    // The registers drawn, in the order of the legend.
    std::vector<int> Registers() const;
    void AddRegister(int address);
    void RemoveRegister(int address);
    // The legend's titles, in the language of the last language change.
    QStringList LegendTitles() const;

    bool IsFollowing() const { return m_following; }
    // The time shown, from the left edge of the plot area to its right edge.
    Span VisibleSpan() const;
    // Back to the newest reading, keeping the span shown.
    void Follow();
    // Every reading, following the newest.
    void ShowAll();
    // Narrower (factor < 1) or wider about a time; while following, about the newest reading.
    void ZoomBy(double factor, std::optional<double> anchor = std::nullopt);
    // Moves the view by milliseconds (positive: later) and stops following.
    void PanBy(double milliseconds);
    void ShowSpan(Span span);
    // The area of the curves, inside the axes and below the legend.
    QRect PlotArea() const;

    // The picture as shown, without the focus frame.
    QImage Picture();

    // The index took in new rows, or rows went away: draws what changed. New readings at the
    // newest end, with the view and its scales as they are, draw only their own columns.
    void RowsChanged();

signals:
    void followingChanged(bool following);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the picture shows; the same key, the same picture.
    struct PictureKey {
        QSize size;
        double begin = 0;
        double end = 0;
        std::vector<TrendCurveStyle> curves;
        QFont font;
        QPalette palette;
        bool hasRows = false;
        std::uint64_t rewrites = 0;
        std::size_t rows = 0;
        bool operator==(const PictureKey& other) const;
    };
    PictureKey KeyNow() const;
    // The whole picture, painted afresh into m_picture.
    void RenderPicture(const PictureKey& key);
    // Paints the columns of new rows into m_picture; the area painted, or nothing when the
    // picture has to be painted afresh.
    std::optional<QRect> AddNewRows(const PictureKey& key);
    void SetFollowing(bool following);
    // The picture's layout for the plot's size, font and curves.
    TrendPainter Painter() const;
    double TimeAt(int x) const;
    std::optional<Span> DataSpan() const;

    TrendIndex* m_index = nullptr;
    std::vector<TrendCurveStyle> m_series;
    bool m_following = true;
    std::optional<double> m_followSpan; // none: everything
    Span m_span;                        // while not following

    enum class Drag { None, Pan, Zoom };
    Drag m_drag = Drag::None;
    QPoint m_dragStart;
    QPoint m_dragNow;
    Span m_dragSpan;
    bool m_hideFocus = false;

    // The picture as last painted, what it shows, its curves, and its newest row's time.
    QImage m_picture;
    std::optional<PictureKey> m_pictureKey;
    Decimation m_drawn;
    std::optional<std::int64_t> m_drawnNewest;
    // While following: the view last laid out, kept while the newest reading stays inside it, so
    // that a new reading does not move every column.
    mutable std::optional<Span> m_followView;
    mutable std::optional<double> m_followViewSpan; // the m_followSpan it was laid out for
    mutable double m_followViewOldest = 0;
};

} // namespace koravin
