/*
 * Summarises a row source per register in fixed blocks of kBlockRows rows, so a view's columns can
 * be filled without reading every row. For each block, Append keeps the running newest time and
 * whether any row failed. For each register it keeps a Summary: first, last, lowest and highest
 * values plus gap flags. Synchronize appends new rows or rebuilds from scratch. ColumnBounds maps
 * TrendColumns' time slices to row ranges by binary search on block end times. Decimate then walks
 * those ranges with Walker, using a whole-block summary where a block fits inside a column.
 * ErrorColumns marks the columns that hold failed readings.
 */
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

// Stands for no earlier time, so the first block's maximum takes its first row's time.
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

} // namespace

TrendColumns::TrendColumns(std::int64_t begin, std::int64_t end, int count)
    : m_begin(begin), m_count(std::clamp(count, 1, kMaxCount)) {
    // The count is clamped to 1..kMaxCount and the span to 1..kMaxSpan. Begin moves back when
    // begin + span would pass the int64 maximum, so m_end never overflows.
    const std::int64_t span =
        end > begin && end - begin > 0 ? std::min(end - begin, kMaxSpan) : std::int64_t{1};
    if (m_begin > std::numeric_limits<std::int64_t>::max() - span)
        m_begin = std::numeric_limits<std::int64_t>::max() - span;
    m_end = m_begin + span;
}

std::int64_t TrendColumns::Start(int column) const {
    // The smallest time whose column is at least this one.
    const std::int64_t span = m_end - m_begin;
    // Rounds up: begin 0, span 1000 and 3 columns give starts 0, 334, 667 and 1000.
    return m_begin + (column * span + m_count - 1) / m_count;
}

TrendRowKind TrendKindOf(const RegisterRow& row, int address) {
    // A failed reading is a gap in every curve, whatever values it holds.
    if (row.HasError())
        return TrendRowKind::Gap;
    return row.HasValue(address) ? TrendRowKind::Value : TrendRowKind::None;
}

// Walks rows forward and gathers the values of one register into columns: whole blocks from
// their summaries, the rest row by row.
class TrendIndex::Walker {
public:
    Walker(const TrendIndex& index, const Series& series) : m_index(index), m_series(series) {}

    // The state before the first row walked: a value before it, and a gap since.
    void Start(bool hadValue, bool gapPending) {
        m_hadValue = hadValue;
        m_gapPending = gapPending;
    }

    // Gathers rows [begin, end) into one column; false when none holds a value.
    bool Gather(std::size_t begin, std::size_t end, TrendColumn& column) {
        m_any = false;
        m_column = &column;
        std::size_t row = begin;
        while (row < end) {
            // A block is taken from its summary only when it is aligned and lies wholly inside the
            // range. With 100-row blocks, rows [50, 320) go as 50 single rows, blocks 100 and 200,
            // then 20 single rows.
            if (row % kBlockRows == 0 && row + kBlockRows <= end) {
                AddBlock(m_series.blocks[row / kBlockRows]);
                row += kBlockRows;
            } else {
                AddRow(row++);
            }
        }
        return m_any;
    }

    // The oldest value from row on, with its row.
    std::optional<std::size_t> FindValueFrom(std::size_t row, TrendSample& sample) {
        const std::size_t count = m_index.m_rowCount;
        while (row < count) {
            // Only aligned blocks are checked. A block without a value is skipped whole, passing
            // on any gap it holds.
            if (row % kBlockRows == 0) {
                const Summary& block = m_series.blocks[row / kBlockRows];
                if (!(block.flags & kHasValue)) {
                    m_gapPending = m_gapPending || (block.flags & kGapBefore);
                    row += kBlockRows;
                    continue;
                }
            }
            const RegisterRow& r = m_index.m_rows.RowAt(row);
            switch (TrendKindOf(r, m_series.address)) {
            case TrendRowKind::Value:
                // The sample's flag is true only when a value came before and no gap has come
                // since.
                sample = {m_index.TimeOf(row), r.Value(m_series.address),
                          m_hadValue && !m_gapPending};
                return row;
            case TrendRowKind::Gap:
                m_gapPending = true;
                break;
            case TrendRowKind::None:
                break;
            }
            ++row;
        }
        return std::nullopt;
    }

private:
    void AddValue(std::uint16_t first, std::uint16_t low, std::uint16_t high) {
        if (!m_any) {
            *m_column = {m_column->column, first, first, low, high, m_hadValue && !m_gapPending};
            m_any = true;
        } else {
            m_column->low = std::min(m_column->low, low);
            m_column->high = std::max(m_column->high, high);
        }
        m_hadValue = true;
    }

    void AddRow(std::size_t row) {
        const RegisterRow& r = m_index.m_rows.RowAt(row);
        switch (TrendKindOf(r, m_series.address)) {
        case TrendRowKind::Value: {
            const std::uint16_t value = r.Value(m_series.address);
            AddValue(value, value, value);
            m_column->last = value;
            // A value ends any pending gap.
            m_gapPending = false;
            break;
        }
        case TrendRowKind::Gap:
            m_gapPending = true;
            break;
        case TrendRowKind::None:
            break;
        }
    }

    void AddBlock(const Summary& block) {
        if (!(block.flags & kHasValue)) {
            m_gapPending = m_gapPending || (block.flags & kGapBefore);
            return;
        }
        // kGapBefore marks a gap before the block's first value, so it breaks the line into the
        // block. kGapAfter then carries a gap after the block's last value forward.
        m_gapPending = m_gapPending || (block.flags & kGapBefore);
        AddValue(block.first, block.low, block.high);
        m_column->last = block.last;
        m_gapPending = block.flags & kGapAfter;
    }

    const TrendIndex& m_index;
    const Series& m_series;
    TrendColumn* m_column = nullptr;
    bool m_any = false;
    bool m_hadValue = false;
    bool m_gapPending = false;
};

TrendIndex::TrendIndex(const TrendRowSource& rows) : m_rows(rows) {}

void TrendIndex::AddRegister(int address) {
    if (HasRegister(address))
        return;
    m_series.push_back({address, {}});
    // While the index is stale the summary waits for Rebuild, which gives every series its blocks.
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
    // A shrinking source cannot be followed by appending, so the index starts over.
    if (m_stale || count < m_rowCount) {
        Rebuild();
        return;
    }
    while (m_rowCount < count)
        Append(m_rowCount);
}

void TrendIndex::Rebuild() {
    m_rowCount = 0;
    m_blockEnd.clear();
    m_blockError.clear();
    m_newestRingRow.reset();
    const std::size_t count = m_rows.RowCount();
    // Rounds up, so a partial last block still gets its summary.
    const std::size_t blocks = (count + kBlockRows - 1) / kBlockRows;
    m_blockEnd.reserve(blocks);
    m_blockError.reserve(blocks);
    for (Series& series : m_series) {
        series.blocks.clear();
        series.blocks.reserve(blocks);
    }
    m_stale = false;
    while (m_rowCount < count)
        Append(m_rowCount);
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
        // A later value means no gap follows the block's last value any more.
        summary.flags &= static_cast<std::uint8_t>(~kGapAfter);
        break;
    case TrendRowKind::Gap:
        // A gap before any value breaks the line into the block; a gap after a value breaks the
        // line out of it.
        summary.flags |= (summary.flags & kHasValue) ? kGapAfter : kGapBefore;
        break;
    case TrendRowKind::None:
        break;
    }
}

void TrendIndex::Append(std::size_t row) {
    const RegisterRow& r = m_rows.RowAt(row);
    const std::size_t block = row / kBlockRows;
    if (row % kBlockRows == 0) {
        // Block end times are running maxima, never below the previous block's, so they stay
        // sorted for LowerBound even when row times go backwards.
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
    if (HoldsRingBuffer(r))
        m_newestRingRow = row;
    ++m_rowCount;
}

void TrendIndex::SummariseAll(Series& series) const {
    // Builds a new register's summaries from every row already indexed, with one block per entry
    // of m_blockEnd.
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
    // The last block end is the largest time of all the rows.
    return m_blockEnd.back();
}

std::int64_t TrendIndex::TimeOf(std::size_t row) const {
    const std::size_t block = row / kBlockRows;
    // A row's trend time is the largest time up to and including it: times 5, 3, 8 give 5, 5, 8,
    // so the trend never runs backwards.
    std::int64_t time = block > 0 ? m_blockEnd[block - 1] : kNoTime;
    for (std::size_t r = block * kBlockRows; r <= row; ++r)
        time = std::max(time, m_rows.RowAt(r).TimeMs());
    return time;
}

std::size_t TrendIndex::LowerBound(std::int64_t time) const {
    const auto it = std::lower_bound(m_blockEnd.begin(), m_blockEnd.end(), time);
    // No block end reaches time, so every row lies before it.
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

std::vector<std::size_t> TrendIndex::ColumnBounds(const TrendColumns& columns) const {
    // There are Count + 1 bounds: column c covers rows [bounds[c], bounds[c + 1]), and the last
    // bound ends the view.
    std::vector<std::size_t> bounds(static_cast<std::size_t>(columns.Count()) + 1);
    for (int column = 0; column <= columns.Count(); ++column)
        bounds[static_cast<std::size_t>(column)] = LowerBound(columns.Start(column));
    return bounds;
}

DecimatedSeries TrendIndex::Decimate(int address, const std::vector<std::size_t>& bounds) const {
    DecimatedSeries out;
    const Series* series = Find(address);
    if (series == nullptr || bounds.size() < 2)
        return out;

    // The newest value before the view, and whether a gap follows it.
    bool gapPending = false;
    // Walks back from the first row in view. At each block boundary, the block before it is
    // skipped whole when it holds no value.
    for (std::size_t row = bounds.front(); row > 0;) {
        if (row % kBlockRows == 0) {
            const Summary& block = series->blocks[row / kBlockRows - 1];
            if (!(block.flags & kHasValue)) {
                gapPending = gapPending || (block.flags & kGapBefore);
                row -= kBlockRows;
                continue;
            }
        }
        --row;
        const RegisterRow& r = m_rows.RowAt(row);
        const TrendRowKind kind = TrendKindOf(r, address);
        if (kind == TrendRowKind::Value) {
            // Its flag is false, because nothing before this value is examined.
            out.before = TrendSample{TimeOf(row), r.Value(address), false};
            break;
        }
        gapPending = gapPending || kind == TrendRowKind::Gap;
    }

    Walker walker(*this, *series);
    // The walker starts out knowing whether a value lies before the view and whether a gap
    // separates that value from the first column.
    walker.Start(out.before.has_value(), gapPending);
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c) {
        TrendColumn column;
        column.column = static_cast<int>(c);
        // Columns without any value are left out, so the column numbers in the result can skip.
        if (walker.Gather(bounds[c], bounds[c + 1], column))
            out.columns.push_back(column);
    }
    TrendSample after;
    // The walker's state carries over from the last column, so the sample after the view knows
    // whether it joins the last drawn value.
    if (walker.FindValueFrom(bounds.back(), after))
        out.after = after;
    return out;
}

std::vector<int> TrendIndex::ErrorColumns(const std::vector<std::size_t>& bounds) const {
    std::vector<int> columns;
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c) {
        for (std::size_t row = bounds[c]; row < bounds[c + 1];) {
            // Uses the same whole-block shortcut as the walker, with each block's error mark.
            const bool wholeBlock = row % kBlockRows == 0 && row + kBlockRows <= bounds[c + 1];
            const bool error =
                wholeBlock ? m_blockError[row / kBlockRows] != 0 : m_rows.RowAt(row).HasError();
            if (error) {
                columns.push_back(static_cast<int>(c));
                // A column is listed once, at its first failed reading.
                break;
            }
            row += wholeBlock ? kBlockRows : 1;
        }
    }
    return columns;
}

std::size_t TrendIndex::MemoryUse() const {
    // Counts capacity rather than size, so reserved room counts as used.
    std::size_t bytes = m_blockEnd.capacity() * sizeof(std::int64_t) + m_blockError.capacity() +
                        m_series.capacity() * sizeof(Series);
    for (const Series& series : m_series)
        bytes += series.blocks.capacity() * sizeof(Summary);
    return bytes;
}

} // namespace koravin
