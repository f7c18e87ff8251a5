#pragma once

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_text.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

namespace koravin {

// Which transactions the traffic monitor shows.
struct TrafficFilter {
    int slave = 0;    // 0: every slave
    int function = 0; // 0: every function
    std::optional<TrafficOutcome> outcome;
    // Found, in any case, in the summary, the outcome, the port or the hex bytes ("01 03") of
    // either frame as the monitor shows them, or in the outcome's key ("crc_error"). The words
    // count in either language: a filter means the same whichever the monitor shows ("valid"
    // finds the rows that say "gültig").
    QString text;

    bool Matches(const TrafficEntry& entry) const;
    friend bool operator==(const TrafficFilter&, const TrafficFilter&) = default;
};

// The texts of the columns' headers, in the order of TrafficTableModel::Column.
constexpr int kTrafficHeaderTexts[] = {10301, 10302, 10303, 10304, 10305, 10306, 10307, 10308};

// The transactions of the ring that pass the filter, oldest at the top, as rows of the traffic
// monitor. It keeps only their numbers and reads the transactions from the ring when a row is
// shown; Refresh takes what the ring got since and lets go of what it dropped.
class TrafficTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Gap, Port, Slave, Function, Summary, Outcome, RoundTrip, ColumnCount };

    explicit TrafficTableModel(const TrafficRing& ring, QObject* parent = nullptr);

    void SetFilter(const TrafficFilter& filter);
    const TrafficFilter& Filter() const { return m_filter; }
    // While paused, no new rows come; rows whose transactions the ring dropped still go.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    // Rows added at the end since the last call, and rows dropped at the top; returns how many
    // were dropped.
    int Refresh();
    // The texts in the current language.
    void Retranslate();

    std::optional<TrafficEntry> EntryAt(int row) const;
    // The numbers of the transactions shown, in order.
    const std::deque<std::uint64_t>& Rows() const { return m_rows; }
    const TrafficWording& Wording() const { return m_wording; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct ShownRow {
        std::uint64_t sequence = 0;
        TrafficOutcome outcome = TrafficOutcome::Valid;
        QString texts[ColumnCount];
        QString timeTip;
        QString portTip;
    };
    const ShownRow* Shown(int row) const;
    // The rows anew from the ring by the filter (those shown so far, while paused).
    void Refilter();
    // The matching transactions numbered from m_next to end go to the end of the rows.
    void TakeNew(std::uint64_t end);

    const TrafficRing& m_ring;
    TrafficFilter m_filter;
    TrafficWording m_wording;
    std::deque<std::uint64_t> m_rows;
    std::uint64_t m_next = 1; // the first number not looked at yet
    bool m_paused = false;
    // A view asks for every column and role of a row in turn: the row last read is kept.
    mutable std::optional<ShownRow> m_shown;
};

} // namespace koravin
