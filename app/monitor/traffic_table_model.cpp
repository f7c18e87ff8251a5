/*
 * Keeps, as table rows, only the sequence numbers of ring transactions that pass a filter, and
 * builds a row's texts from the ring only when a view reads it. The constructor, Refresh and
 * SetPaused pull new numbers through TakeNew, starting at m_next. Refresh also drops numbers from
 * the top once the ring no longer holds them. SetFilter and Retranslate rebuild all rows through
 * Refilter. data reads each row through Shown, which caches the one row last built, keyed by its
 * sequence number.
 */
#include "traffic_table_model.h"

#include "app/texts.h"
#include "traffic_wording.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace koravin {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Anything but a valid reply, no answer or discarded input counts as an error, and data paints it
// red.
bool IsError(TrafficOutcome outcome) {
    return outcome != TrafficOutcome::Valid && outcome != TrafficOutcome::NoAnswer &&
           outcome != TrafficOutcome::DiscardedInput;
}

// No answer, and input that nobody asked for: grey.
bool IsGrey(TrafficOutcome outcome) {
    return outcome == TrafficOutcome::NoAnswer || outcome == TrafficOutcome::DiscardedInput;
}

} // namespace

// The cheap slave, function and outcome tests run first; zero or an empty optional means any. The
// text is then looked for in the port, both frames' hex, the outcome key, and the summary and
// outcome in both languages, so one filter keeps the same rows whichever language is shown.
bool TrafficFilter::Matches(const TrafficEntry& entry) const {
    if (slave != 0 && entry.summary.slave != slave)
        return false;
    if (function != 0 && entry.summary.function != function)
        return false;
    if (outcome && entry.summary.outcome != *outcome)
        return false;
    if (text.isEmpty())
        return true;
    const TransactionRecord& record = entry.record;
    const auto found = [this](const std::string& shown) {
        return Text(shown).contains(text, Qt::CaseInsensitive);
    };
    if (found(PortText(record.portNumber)) || found(HexText(record.request)) ||
        found(HexText(record.reply)) || found(std::string(OutcomeKey(entry.summary.outcome))))
        return true;
    // Built once, on the first text search; these wordings are not loaded again after that.
    static const TrafficWording wordings[] = {TrafficWordingOf(kGerman),
                                              TrafficWordingOf(kUsEnglish)};
    return std::ranges::any_of(wordings, [&](const TrafficWording& wording) {
        return found(SummaryText(entry, wording)) || found(OutcomeText(entry, wording));
    });
}

// Starts at the oldest number the ring holds and takes everything held now, so a new table shows
// all matching history.
TrafficTableModel::TrafficTableModel(const TrafficRing& ring, QObject* parent)
    : QAbstractTableModel(parent), m_ring(ring), m_wording(TrafficWordingOf(CurrentLanguage())) {
    m_next = m_ring.Held().first;
    TakeNew(m_ring.Held().end);
}

void TrafficTableModel::SetFilter(const TrafficFilter& filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    Refilter();
}

// m_next is set back to the oldest held number and then raised to end, so the following TakeNew
// neither skips nor repeats a number. Example: the ring holds 100 to 499 and a paused view has
// m_next 300, so rows are rebuilt from 100 to 299 and m_next stays 300.
void TrafficTableModel::Refilter() {
    beginResetModel();
    m_rows.clear();
    m_shown.reset();
    const auto held = m_ring.Held();
    // A paused view shows what it showed, under the new filter.
    const std::uint64_t end = m_paused ? std::min(m_next, held.end) : held.end;
    m_next = held.first;
    m_ring.Visit(held.first, end, [this](const TrafficEntry& entry) {
        if (m_filter.Matches(entry))
            m_rows.push_back(entry.sequence);
        return true;
    });
    m_next = std::max(m_next, end);
    endResetModel();
}

void TrafficTableModel::SetPaused(bool paused) {
    m_paused = paused;
    if (!paused)
        Refresh();
}

// m_rows ascends, so the dropped rows are a run at the top that ends at the first number still
// held. Example: with rows 7, 9 and 12, and a ring now holding from 10, rows 0 and 1 are removed
// and 2 is returned.
int TrafficTableModel::Refresh() {
    const auto held = m_ring.Held();
    std::size_t dropped = 0;
    while (dropped < m_rows.size() && m_rows[dropped] < held.first)
        ++dropped;
    if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(dropped));
        m_shown.reset();
        endRemoveRows();
    }
    if (!m_paused)
        TakeNew(held.end);
    return static_cast<int>(dropped);
}

// Matches are gathered first so that a single insert signal covers them all. m_next moves on even
// when none match, so those numbers are not visited again.
void TrafficTableModel::TakeNew(std::uint64_t end) {
    std::vector<std::uint64_t> added;
    m_ring.Visit(m_next, end, [&](const TrafficEntry& entry) {
        if (m_filter.Matches(entry))
            added.push_back(entry.sequence);
        return true;
    });
    m_next = std::max(m_next, end);
    if (added.empty())
        return;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
}

void TrafficTableModel::Retranslate() {
    m_wording = TrafficWordingOf(CurrentLanguage());
    m_shown.reset();
    // The rows a text finds are the same in either language; filtered again all the same, so
    // that the rows and the words shown never disagree.
    if (!m_filter.text.isEmpty())
        Refilter();
    // Headers and every cell are redrawn in the new wording.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// An out-of-range row gives nullopt; otherwise the result is whatever the ring gives for that
// number.
std::optional<TrafficEntry> TrafficTableModel::EntryAt(int row) const {
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return m_ring.Get(m_rows[static_cast<std::size_t>(row)]);
}

// The caller must pass a row in range; data checks it. All columns are built at once because a
// view asks for every column and role of a row in turn.
const TrafficTableModel::ShownRow* TrafficTableModel::Shown(int row) const {
    const std::uint64_t sequence = m_rows[static_cast<std::size_t>(row)];
    if (m_shown && m_shown->sequence == sequence)
        return &*m_shown;
    const auto entry = m_ring.Get(sequence);
    if (!entry)
        return nullptr; // dropped by the ring; the next Refresh takes the row away
    const TransactionRecord& record = entry->record;
    ShownRow shown;
    shown.sequence = sequence;
    shown.outcome = entry->summary.outcome;
    const QString time = Text(IsoTimeText(record.wallTime));
    shown.timeTip = time;
    // Skips the 11 characters of the date and its separator; the full text stays in the tooltip.
    shown.texts[Time] = time.mid(11, 15); // hh:mm:ss.uuuuuu
    if (const auto gap = GapOf(*entry))
        shown.texts[Gap] = Text(MillisecondsText(*gap));
    shown.texts[Port] = Text(PortText(record.portNumber));
    shown.portTip = Text(LineText(record));
    // A negative slave or function leaves its cell empty.
    if (entry->summary.slave >= 0)
        shown.texts[Slave] = QString::number(entry->summary.slave);
    if (entry->summary.function >= 0)
        shown.texts[Function] = QString::number(entry->summary.function);
    shown.texts[Summary] = Text(SummaryText(*entry, m_wording));
    shown.texts[Outcome] = Text(OutcomeText(*entry, m_wording));
    shown.texts[RoundTrip] = Text(MillisecondsText(RoundTripOf(record)));
    m_shown = std::move(shown);
    return &*m_shown;
}

int TrafficTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
    // Checked here because Shown indexes m_rows without a check.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ShownRow* shown = Shown(index.row());
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown->texts[index.column()];
    case Qt::ToolTipRole:
        if (index.column() == Time)
            return shown->timeTip;
        if (index.column() == Port)
            return shown->portTip;
        return shown->texts[index.column()];
    case Qt::TextAlignmentRole:
        return index.column() == Summary || index.column() == Outcome
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Errors red, no answer and discarded input grey; a valid reply keeps the list's own
        // colour.
        if (IsError(shown->outcome))
            return QBrush(QColor(0xFF, 0xD0, 0xD0));
        if (IsGrey(shown->outcome))
            return QBrush(QColor(0xE4, 0xE4, 0xE4));
        return {};
    case Qt::ForegroundRole:
        if (IsError(shown->outcome))
            return QBrush(QColor(0x90, 0x00, 0x00));
        if (IsGrey(shown->outcome))
            return QBrush(QColor(0x50, 0x50, 0x50));
        return {};
    default:
        return {};
    }
}

// Only horizontal display texts come from kTrafficHeaderTexts; other headers, such as the vertical
// row numbers, are Qt's default.
QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return LoadText(kTrafficHeaderTexts[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace koravin
