#include "trend_decimation.h"

#include "trend_ring_buffer.h"

#include <algorithm>
#include <limits>

namespace koravin {

namespace {

constexpr std::uint8_t kHasValue = 1;
// Without a value: the block holds a gap. With values: a gap lies before the first.
constexpr std::uint8_t kGapBefore = 2;
constexpr std::uint8_t kGapAfter = 4; // a gap lies after the last value

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

} // namespace

TrendColumns::TrendColumns(std::int64_t begin, std::int64_t end, int count)
    : m_begin(begin), m_count(std::clamp(count, 1, kMaxCount)) {
    const std::int64_t span =
        end > begin && end - begin > 0 ? std::min(end - begin, kMaxSpan) : std::int64_t{1};
    if (m_begin > std::numeric_limits<std::int64_t>::max() - span)
        m_begin = std::numeric_limits<std::int64_t>::max() - span;
    m_end = m_begin + span;
}

std::int64_t TrendColumns::Start(int column) const {
    // The smallest time whose column is at least this one.
    const std::int64_t span = m_end - m_begin;
    return m_begin + (column * span + m_count - 1) / m_count;
}

TrendRowKind TrendKindOf(const RegisterRow& row, int address) {
    if (row.HasError())
        return TrendRowKind::Gap;
    return row.HasValue(address) ? TrendRowKind::Value : TrendRowKind::None;
}

// Gathers the values of one register into columns, row after row or a whole block at a time,
// knowing whether a value came before and whether a gap followed it.
class TrendIndex::Walker {
public:
    Walker(const Series& series, bool hadValue, bool gapPending)
        : m_series(series), m_hadValue(hadValue), m_gapPending(gapPending) {}

    int Address() const { return m_series.address; }

    void StartColumn(int column) {
        m_column = {};
        m_column.column = column;
        m_any = false;
    }
    // Ends the column; true when it holds a value.
    bool EndColumn(TrendColumn& column) const {
        column = m_column;
        return m_any;
    }

    void AddRow(const RegisterRow& row) {
        switch (TrendKindOf(row, m_series.address)) {
        case TrendRowKind::Value: {
            const std::uint16_t value = row.Value(m_series.address);
            AddValues(value, value, value, value);
            break;
        }
        case TrendRowKind::Gap:
            m_gapPending = true;
            break;
        case TrendRowKind::None:
            break;
        }
    }

    void AddBlock(std::size_t block) {
        const Summary& summary = m_series.blocks[block];
        m_gapPending = m_gapPending || (summary.flags & kGapBefore);
        if (!(summary.flags & kHasValue))
            return;
        AddValues(summary.first, summary.last, summary.low, summary.high);
        m_gapPending = summary.flags & kGapAfter;
    }

    // Whether a value came before, with no gap after it.
    bool Joins() const { return m_hadValue && !m_gapPending; }

    // The oldest value from row on.
    std::optional<TrendSample> ValueFrom(const TrendIndex& index, std::size_t row) {
        while (row < index.m_rowCount) {
            if (row % kBlockRows == 0 && !(m_series.blocks[row / kBlockRows].flags & kHasValue)) {
                AddBlock(row / kBlockRows);
                row += kBlockRows;
                continue;
            }
            const RegisterRow& r = index.m_rows.RowAt(row);
            const TrendRowKind kind = TrendKindOf(r, m_series.address);
            if (kind == TrendRowKind::Value)
                return TrendSample{index.TimeOf(row), r.Value(m_series.address), Joins()};
            m_gapPending = m_gapPending || kind == TrendRowKind::Gap;
            ++row;
        }
        return std::nullopt;
    }

private:
    void AddValues(std::uint16_t first, std::uint16_t last, std::uint16_t low, std::uint16_t high) {
        if (!m_any) {
            m_column.first = first;
            m_column.low = low;
            m_column.high = high;
            m_column.joinsPrevious = Joins();
            m_any = true;
        } else {
            m_column.low = std::min(m_column.low, low);
            m_column.high = std::max(m_column.high, high);
        }
        m_column.last = last;
        m_hadValue = true;
        m_gapPending = false;
    }

    const Series& m_series;
    bool m_hadValue;
    bool m_gapPending;
    bool m_any = false;
    TrendColumn m_column;
};

TrendIndex::TrendIndex(const TrendRowSource& rows) : m_rows(rows) {}

void TrendIndex::AddRegister(int address) {
    if (HasRegister(address))
        return;
    m_series.push_back({address, {}});
    if (!m_stale)
        SummariseAll(m_series.back());
}

void TrendIndex::RemoveRegister(int address) {
    std::erase_if(m_series, [address](const Series& s) { return s.address == address; });
}

bool TrendIndex::HasRegister(int address) const {
    return Find(address) != nullptr;
}

const TrendIndex::Series* TrendIndex::Find(int address) const {
    const auto it = std::ranges::find(m_series, address, &Series::address);
    return it == m_series.end() ? nullptr : &*it;
}

void TrendIndex::Synchronize() {
    const std::size_t count = m_rows.RowCount();
    if (m_stale || count < m_rowCount) {
        Rebuild();
        return;
    }
    while (m_rowCount < count)
        Append(m_rowCount, true);
}

void TrendIndex::Rebuild() {
    m_rowCount = 0;
    m_blockEnd.clear();
    m_blockError.clear();
    m_newestRingRow.reset();
    const std::size_t count = m_rows.RowCount();
    const std::size_t blocks = (count + kBlockRows - 1) / kBlockRows;
    m_blockEnd.reserve(blocks);
    m_blockError.reserve(blocks);
    for (Series& series : m_series) {
        series.blocks.clear();
        series.blocks.reserve(blocks);
    }
    m_stale = false;
    while (m_rowCount < count)
        Append(m_rowCount, false);
    // The newest reading of the ring buffer is nearly always among the newest rows.
    for (std::size_t row = count; row > 0; --row)
        if (HoldsRingBuffer(m_rows.RowAt(row - 1))) {
            m_newestRingRow = row - 1;
            break;
        }
}

void TrendIndex::AddToSummary(Summary& summary, TrendRowKind kind, std::uint16_t value) {
    switch (kind) {
    case TrendRowKind::Value:
        if (!(summary.flags & kHasValue)) {
            summary.first = summary.low = summary.high = value;
            summary.flags |= kHasValue;
        } else {
            summary.low = std::min(summary.low, value);
            summary.high = std::max(summary.high, value);
        }
        summary.last = value;
        summary.flags &= static_cast<std::uint8_t>(~kGapAfter);
        break;
    case TrendRowKind::Gap:
        summary.flags |= (summary.flags & kHasValue) ? kGapAfter : kGapBefore;
        break;
    case TrendRowKind::None:
        break;
    }
}

void TrendIndex::Append(std::size_t row, bool lookForRingBuffer) {
    const RegisterRow& r = m_rows.RowAt(row);
    const std::size_t block = row / kBlockRows;
    if (row % kBlockRows == 0) {
        m_blockEnd.push_back(std::max(block > 0 ? m_blockEnd[block - 1] : kNoTime, r.TimeMs()));
        m_blockError.push_back(0);
        for (Series& series : m_series)
            series.blocks.push_back({});
    } else {
        m_blockEnd[block] = std::max(m_blockEnd[block], r.TimeMs());
    }
    if (r.HasError())
        m_blockError[block] = 1;
    for (Series& series : m_series)
        AddToSummary(series.blocks[block], TrendKindOf(r, series.address), r.Value(series.address));
    if (lookForRingBuffer && HoldsRingBuffer(r))
        m_newestRingRow = row;
    ++m_rowCount;
}

void TrendIndex::SummariseAll(Series& series) const {
    series.blocks.assign(m_blockEnd.size(), {});
    for (std::size_t row = 0; row < m_rowCount; ++row) {
        const RegisterRow& r = m_rows.RowAt(row);
        AddToSummary(series.blocks[row / kBlockRows], TrendKindOf(r, series.address),
                     r.Value(series.address));
    }
}

std::optional<std::int64_t> TrendIndex::OldestTime() const {
    if (m_rowCount == 0)
        return std::nullopt;
    return m_rows.RowAt(0).TimeMs();
}

std::optional<std::int64_t> TrendIndex::NewestTime() const {
    if (m_rowCount == 0)
        return std::nullopt;
    return m_blockEnd.back();
}

std::int64_t TrendIndex::TimeOf(std::size_t row) const {
    const std::size_t block = row / kBlockRows;
    std::int64_t time = block > 0 ? m_blockEnd[block - 1] : kNoTime;
    for (std::size_t r = block * kBlockRows; r <= row; ++r)
        time = std::max(time, m_rows.RowAt(r).TimeMs());
    return time;
}

std::size_t TrendIndex::LowerBound(std::int64_t time, std::size_t fromBlock) const {
    const auto it = std::lower_bound(m_blockEnd.begin() + static_cast<std::ptrdiff_t>(fromBlock),
                                     m_blockEnd.end(), time);
    if (it == m_blockEnd.end())
        return m_rowCount;
    // Every row before this block has a trend time before time, so the first row whose trend
    // time reaches it is the first whose own time does.
    const auto block = static_cast<std::size_t>(it - m_blockEnd.begin());
    const std::size_t end = std::min(m_rowCount, (block + 1) * kBlockRows);
    for (std::size_t row = block * kBlockRows; row < end; ++row)
        if (m_rows.RowAt(row).TimeMs() >= time)
            return row;
    return end; // not reached: the block's end time is at or after time
}

std::optional<TrendSample> TrendIndex::ValueBefore(const Series& series, std::size_t row,
                                                   bool& gapAfter) const {
    gapAfter = false;
    while (row > 0) {
        if (row % kBlockRows == 0) {
            const Summary& block = series.blocks[row / kBlockRows - 1];
            if (!(block.flags & kHasValue)) {
                gapAfter = gapAfter || (block.flags & kGapBefore);
                row -= kBlockRows;
                continue;
            }
        }
        --row;
        const RegisterRow& r = m_rows.RowAt(row);
        const TrendRowKind kind = TrendKindOf(r, series.address);
        if (kind == TrendRowKind::Value)
            return TrendSample{TimeOf(row), r.Value(series.address), false};
        gapAfter = gapAfter || kind == TrendRowKind::Gap;
    }
    return std::nullopt;
}

Decimation TrendIndex::Decimate(const std::vector<int>& addresses,
                                const TrendColumns& columns) const {
    Decimation out;
    out.series.resize(addresses.size());
    std::size_t begin = LowerBound(columns.Start(0));

    std::vector<Walker> walkers;
    std::vector<std::size_t> slots; // which curve each walker fills
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const Series* series = Find(addresses[i]);
        if (series == nullptr)
            continue;
        bool gapAfter = false;
        out.series[i].before = ValueBefore(*series, begin, gapAfter);
        walkers.emplace_back(*series, out.series[i].before.has_value(), gapAfter);
        slots.push_back(i);
    }

    // Column by column: its rows up to a block's start one by one, whole blocks from their
    // summaries, the rest one by one. Each row is read once for every register.
    for (int c = 0; c < columns.Count(); ++c) {
        const std::size_t end = LowerBound(columns.Start(c + 1), begin / kBlockRows);
        for (Walker& walker : walkers)
            walker.StartColumn(c);
        bool error = false;
        for (std::size_t row = begin; row < end;) {
            if (row % kBlockRows == 0 && row + kBlockRows <= end) {
                const std::size_t block = row / kBlockRows;
                error = error || m_blockError[block] != 0;
                for (Walker& walker : walkers)
                    walker.AddBlock(block);
                row += kBlockRows;
            } else {
                const RegisterRow& r = m_rows.RowAt(row);
                error = error || r.HasError();
                for (Walker& walker : walkers)
                    walker.AddRow(r);
                ++row;
            }
        }
        for (std::size_t w = 0; w < walkers.size(); ++w) {
            TrendColumn column;
            if (walkers[w].EndColumn(column))
                out.series[slots[w]].columns.push_back(column);
        }
        if (error)
            out.errorColumns.push_back(c);
        begin = end;
    }

    for (std::size_t w = 0; w < walkers.size(); ++w)
        out.series[slots[w]].after = walkers[w].ValueFrom(*this, begin);
    return out;
}

std::size_t TrendIndex::MemoryUse() const {
    std::size_t bytes = m_blockEnd.capacity() * sizeof(std::int64_t) + m_blockError.capacity() +
                        m_series.capacity() * sizeof(Series);
    for (const Series& series : m_series)
        bytes += series.blocks.capacity() * sizeof(Summary);
    return bytes;
}

} // namespace koravin
