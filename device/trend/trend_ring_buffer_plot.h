#pragma once

#include "trend_ring_buffer.h"

#include <QWidget>

#include <optional>

namespace koravin {

// The ring buffer of one reading as a curve, oldest sample left, newest right; the samples the
// device took since its previous read are marked.
class RingBufferPlot : public QWidget {
    Q_OBJECT

public:
    explicit RingBufferPlot(QWidget* parent = nullptr);

    // The reading to show; none when no reading holds the whole ring buffer.
    void SetReading(const std::optional<RegisterRow>& reading);
    const std::optional<RingBufferCurve>& Curve() const { return m_curve; }

    // The picture as shown.
    QImage Picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<RegisterRow> m_reading;
    std::optional<RingBufferCurve> m_curve;
};

} // namespace koravin
