/*
 * Keeps, for each kept register, summaries of fixed runs of rows (blocks) so that per-pixel-column
 * curves can be built without reading every row. Rows enter through Synchronize, which appends
 * them to the newest block. Removals told by RemoveRows are queued and applied at the next
 * Synchronize or AddRegister: shrunk blocks are summarised again, empty ones dropped and later
 * ones moved down. Untold shrinking, or Invalidate, summarises everything again through Rebuild.
 * Trend times are running maxima of the rows' time stamps, so m_blockEnd never decreases and can
 * be binary searched. Decimate drives one Walker per register, which folds rows or whole block
 * summaries into columns and tracks whether a gap separates each value from the one before.
 */
#include "trend_decimation.h"

#include "trend_ring_buffer.h"

#include <algorithm>
#include <limits>

namespace koravin {

namespace {

// Set once a block has a value; only then do first, last, low and high mean anything.
constexpr std::uint8_t kHasValue = 1;
// Without a value: the block holds a gap. With values: a gap lies before the first.
constexpr std::uint8_t kGapBefore = 2;
constexpr std::uint8_t kGapAfter = 4; // a gap lies after the last value

// The neutral start of every running maximum of times: any real time stamp beats it.
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

} // namespace

TrendColumns::TrendColumns(std::int64_t begin, std::int64_t end, int count)
    : m_begin(begin), m_count(std::clamp(count, 1, kMaxCount)) {
    // A span of zero or less becomes 1 ms; a longer one is cut to kMaxSpan, so column * span in
    // Start cannot leave 64 bits.
    const std::int64_t span =
        end > begin && end - begin > 0 ? std::min(end - begin, kMaxSpan) : std::int64_t{1};
    // The span is kept and the view moved back instead, so that m_begin + span cannot overflow.
    if (m_begin > std::numeric_limits<std::int64_t>::max() - span)
        m_begin = std::numeric_limits<std::int64_t>::max() - span;
    m_end = m_begin + span;
}

std::int64_t TrendColumns::Start(int column) const {
    // The smallest time whose column is at least this one.
    const std::int64_t span = m_end - m_begin;
    // Ceiling division inverts the floor formula of the header. Example: begin 0, span 10, count 4
    // gives starts 0, 3, 5, 8, 10; time 2 falls in column floor(8 / 10) = 0 and time 3 in floor(12
    // / 10) = 1.
    return m_begin + (column * span + m_count - 1) / m_count;
}

TrendRowKind TrendKindOf(const RegisterRow& row, int address) {
    // An error row is a gap for every register, even one whose value the row holds.
    if (row.HasError())
        return TrendRowKind::Gap;
    return row.HasValue(address) ? TrendRowKind::Value : TrendRowKind::None;
}

// Gathers the values of one register into columns, row after row or a whole block at a time,
// knowing whether a value came before and whether a gap followed it.
class TrendIndex::Walker {
public:
    // hadValue and gapPending seed the join state from the value before the first column, as
    // ValueBefore finds it.
    Walker(const Series& series, bool hadValue, bool gapPending)
        : m_series(series), m_hadValue(hadValue), m_gapPending(gapPending) {}

    int Address() const { return m_series.address; }

    // Only the column's own state is reset; m_hadValue and m_gapPending carry across columns, so
    // joins reach from one column to the next.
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

    // A None row leaves the gap state alone, so a reading that did not cover the register does not
    // break the line.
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
        // For a block without values kGapBefore means it holds a gap; either way the join to the
        // value before is broken.
        m_gapPending = m_gapPending || (summary.flags & kGapBefore);
        if (!(summary.flags & kHasValue))
            return;
        AddValues(summary.first, summary.last, summary.low, summary.high);
        // Assigned, not or-ed: AddValues cleared any earlier gap, and only a gap after the block's
        // last value is still pending.
        m_gapPending = summary.flags & kGapAfter;
    }

    // Whether a value came before, with no gap after it.
    bool Joins() const { return m_hadValue && !m_gapPending; }

    // The oldest value from row on.
    std::optional<TrendSample> ValueFrom(const TrendIndex& index, std::size_t row) {
        // Walks forward like ValueBefore walks back: valueless blocks are skipped whole from their
        // start, recording only their gaps; every other row is read one by one.
        if (row >= index.m_rowCount)
            return std::nullopt;
        std::size_t block = index.BlockOf(row);
        while (row < index.m_rowCount) {
            // A block is skipped only from its first row; from a row inside it the rows are read
            // singly.
            if (row == index.BlockBegin(block) && !(m_series.blocks[block].flags & kHasValue)) {
                AddBlock(block);
                row = index.BlockEnd(block);
                ++block;
                continue;
            }
            const RegisterRow& r = index.m_rows.RowAt(row);
            const TrendRowKind kind = TrendKindOf(r, m_series.address);
            if (kind == TrendRowKind::Value)
                return TrendSample{index.TimeOf(row), r.Value(m_series.address), Joins()};
            m_gapPending = m_gapPending || kind == TrendRowKind::Gap;
            if (++row == index.BlockEnd(block))
                ++block;
        }
        return std::nullopt;
    }

private:
    // The column's first value takes joinsPrevious from the state before it; later values only
    // widen low and high, and last always follows the newest.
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
    // When stale, the series' blocks stay empty; the Rebuild at the next Synchronize fills them.
    if (!m_stale) {
        ApplyRemovals(); // so that the blocks number the rows as the source does
        SummariseAll(m_series.back());
    }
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
    // Removals first: without them the source's count would lie below m_rowCount and force a full
    // Rebuild.
    if (!m_stale)
        ApplyRemovals();
    const std::size_t count = m_rows.RowCount();
    // Fewer rows than taken in, with no removals told, means the rows cannot be matched:
    // everything is summarised again.
    if (m_stale || count < m_rowCount) {
        Rebuild();
        return;
    }
    while (m_rowCount < count)
        Append(m_rowCount, true);
}

void TrendIndex::RemoveRows(std::size_t first, std::size_t count) {
    if (m_stale || count == 0)
        return;
    // Into the blocks' numbering: past the rows that went away before it.
    auto it = m_removed.begin();
    // Each queued run at or before first shifts it by its count. Example: run {5, 3} queued, then
    // rows 6 and 7 of the new numbering go; first becomes 9, so the run is {9, 2}.
    for (; it != m_removed.end() && it->first <= first; ++it)
        first += it->count;
    if (it != m_removed.end() && it->first < first + count) {
        // Rows of both sides of a gap told before: rare enough to summarise everything again.
        m_stale = true;
        return;
    }
    // Inserted in place, so m_removed stays sorted by first, as ApplyRemovals walks it in step
    // with the blocks.
    m_removed.insert(it, {first, count});
}

void TrendIndex::ApplyRemovals() {
    if (m_removed.empty())
        return;
    // Takes the runs and leaves m_removed empty, whatever happens below.
    const std::vector<RemovedRun> runs = std::exchange(m_removed, {});
    ++m_rewrites;
    // Block by block: its rows that went away, its new first row; a block without rows goes.
    // Rows beyond the blocks (arrived and gone before they were taken in) need nothing.
    std::size_t run = 0;
    std::size_t removed = 0; // rows gone before the block at hand
    std::size_t kept = 0;
    std::size_t firstChanged = m_blockStart.size();
    std::vector<std::size_t> shrunk;
    for (std::size_t block = 0; block < m_blockStart.size(); ++block) {
        const std::size_t begin = BlockBegin(block);
        const std::size_t end = BlockEnd(block);
        std::size_t gone = 0;
        // Adds up the overlap of every run that starts before the block's end with the block's
        // rows.
        for (std::size_t r = run; r < runs.size() && runs[r].first < end; ++r) {
            const std::size_t from = std::max(runs[r].first, begin);
            const std::size_t to = std::min(runs[r].first + runs[r].count, end);
            gone += to > from ? to - from : 0;
        }
        // Runs ending within this block are done; a run reaching past its end stays for the next
        // block.
        while (run < runs.size() && runs[run].first + runs[run].count <= end)
            ++run;
        // The block's first row minus the rows gone before it. Example: a block from row 64 with
        // 10 rows gone before it starts at 54.
        const auto start = static_cast<std::uint32_t>(begin - removed);
        removed += gone;
        if (gone > 0)
            firstChanged = std::min(firstChanged, kept);
        // A block whose rows all went is dropped; later blocks move down over it.
        if (gone == end - begin)
            continue;
        // kept never exceeds block, so the move down in place overwrites only blocks already
        // handled.
        if (kept != block) {
            m_blockLatest[kept] = m_blockLatest[block];
            m_blockEnd[kept] = m_blockEnd[block];
            m_blockError[kept] = m_blockError[block];
            for (Series& series : m_series)
                series.blocks[kept] = series.blocks[block];
        }
        m_blockStart[kept] = start;
        // Shrunk blocks are summarised again only after m_rowCount is lowered, since the last
        // block's end depends on it.
        if (gone > 0)
            shrunk.push_back(kept);
        ++kept;
    }
    m_blockStart.resize(kept);
    m_blockLatest.resize(kept);
    m_blockEnd.resize(kept);
    m_blockError.resize(kept);
    for (Series& series : m_series)
        series.blocks.resize(kept);

    // The newest reading of the ring buffer: moved down, or, if it went, the one before it.
    std::optional<std::size_t> ring = m_newestRingRow;
    bool ringGone = false;
    if (ring) {
        std::size_t before = 0;
        for (const RemovedRun& r : runs) {
            if (r.first > *ring)
                break;
            ringGone = ringGone || *ring < r.first + r.count;
            before += std::min(r.count, *ring - r.first);
        }
        ring = *ring - before;
    }
    m_rowCount -= removed;
    for (const std::size_t block : shrunk)
        SummariseBlock(block);
    // Dropping rows can lower a block's trend time and that of every block after it, so the
    // running maximum is rebuilt from the first changed block on.
    for (std::size_t block = firstChanged; block < kept; ++block)
        m_blockEnd[block] =
            std::max(block > 0 ? m_blockEnd[block - 1] : kNoTime, m_blockLatest[block]);
    m_newestRingRow.reset();
    if (ring && !ringGone)
        m_newestRingRow = ring;
    // When the ring row went, the search goes back from its place to the newest surviving row that
    // holds the ring buffer.
    for (std::size_t row = ring ? std::min(*ring, m_rowCount) : 0; ringGone && row > 0; --row)
        if (HoldsRingBuffer(m_rows.RowAt(row - 1))) {
            m_newestRingRow = row - 1;
            break;
        }
}

// Reads the block's rows once for every register, and takes again its newest time stamp and its
// error flag.
void TrendIndex::SummariseBlock(std::size_t block) {
    std::int64_t latest = kNoTime;
    std::uint8_t error = 0;
    for (Series& series : m_series)
        series.blocks[block] = {};
    for (std::size_t row = BlockBegin(block); row < BlockEnd(block); ++row) {
        const RegisterRow& r = m_rows.RowAt(row);
        latest = std::max(latest, r.TimeMs());
        error = error || r.HasError();
        for (Series& series : m_series)
            AddToSummary(series.blocks[block], TrendKindOf(r, series.address),
                         r.Value(series.address));
    }
    m_blockLatest[block] = latest;
    m_blockError[block] = error;
}

void TrendIndex::Rebuild() {
    // Fresh vectors, so that a list that became short (deleted) gives its memory back.
    ++m_rewrites;
    m_rowCount = 0;
    m_removed = {};
    m_blockStart = {};
    m_blockLatest = {};
    m_blockEnd = {};
    m_blockError = {};
    m_newestRingRow.reset();
    const std::size_t count = m_rows.RowCount();
    const std::size_t blocks = (count + kBlockRows - 1) / kBlockRows;
    m_blockStart.reserve(blocks);
    m_blockLatest.reserve(blocks);
    m_blockEnd.reserve(blocks);
    m_blockError.reserve(blocks);
    for (Series& series : m_series) {
        series.blocks = {};
        series.blocks.reserve(blocks);
    }
    // Cleared before appending, as Append and the summaries must see a live index.
    m_stale = false;
    // Append skips the ring buffer test here; the backward search below finds it in far fewer
    // tests.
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
        // A gap between two values of one block is not kept: joining blocks needs only gaps before
        // the first and after the last value.
        summary.flags &= static_cast<std::uint8_t>(~kGapAfter);
        break;
    case TrendRowKind::Gap:
        // A gap before any value marks kGapBefore, one after a value kGapAfter.
        summary.flags |= (summary.flags & kHasValue) ? kGapAfter : kGapBefore;
        break;
    case TrendRowKind::None:
        break;
    }
}

void TrendIndex::Append(std::size_t row, bool lookForRingBuffer) {
    const RegisterRow& r = m_rows.RowAt(row);
    // A new block when the newest is full; blocks shrunk by deleted rows stay as they are.
    if (m_blockStart.empty() || row - m_blockStart.back() == kBlockRows) {
        m_blockStart.push_back(static_cast<std::uint32_t>(row));
        m_blockLatest.push_back(r.TimeMs());
        // The new block's trend time never falls below the previous block's.
        m_blockEnd.push_back(
            std::max(m_blockEnd.empty() ? kNoTime : m_blockEnd.back(), r.TimeMs()));
        m_blockError.push_back(0);
        for (Series& series : m_series)
            series.blocks.push_back({});
    } else {
        m_blockLatest.back() = std::max(m_blockLatest.back(), r.TimeMs());
        m_blockEnd.back() = std::max(m_blockEnd.back(), r.TimeMs());
    }
    const std::size_t block = m_blockStart.size() - 1;
    if (r.HasError())
        m_blockError[block] = 1;
    for (Series& series : m_series)
        AddToSummary(series.blocks[block], TrendKindOf(r, series.address), r.Value(series.address));
    if (lookForRingBuffer && HoldsRingBuffer(r))
        m_newestRingRow = row;
    ++m_rowCount;
}

// Reads every row once for this series only; the block layout must already match the source.
void TrendIndex::SummariseAll(Series& series) const {
    series.blocks.assign(m_blockStart.size(), {});
    for (std::size_t block = 0; block < m_blockStart.size(); ++block)
        for (std::size_t row = BlockBegin(block); row < BlockEnd(block); ++row) {
            const RegisterRow& r = m_rows.RowAt(row);
            AddToSummary(series.blocks[block], TrendKindOf(r, series.address),
                         r.Value(series.address));
        }
}

std::size_t TrendIndex::BlockOf(std::size_t row) const {
    // The last block starting at or before row. Example: starts {0, 32, 60}, row 45: upper_bound
    // gives index 2, so block 1.
    const auto after = std::upper_bound(m_blockStart.begin(), m_blockStart.end(), row);
    return static_cast<std::size_t>(after - m_blockStart.begin()) - 1;
}

std::optional<std::int64_t> TrendIndex::OldestTime() const {
    if (m_rowCount == 0)
        return std::nullopt;
    // The oldest row's trend time is its own time stamp, as nothing lies before it.
    return m_rows.RowAt(0).TimeMs();
}

std::optional<std::int64_t> TrendIndex::NewestTime() const {
    if (m_rowCount == 0)
        return std::nullopt;
    // The last block's end is the running maximum over every row.
    return m_blockEnd.back();
}

std::int64_t TrendIndex::TimeOf(std::size_t row) const {
    const std::size_t block = BlockOf(row);
    // The previous block's end plus at most kBlockRows reads give the running maximum at row.
    std::int64_t time = block > 0 ? m_blockEnd[block - 1] : kNoTime;
    for (std::size_t r = BlockBegin(block); r <= row; ++r)
        time = std::max(time, m_rows.RowAt(r).TimeMs());
    return time;
}

std::size_t TrendIndex::LowerBound(std::int64_t time, std::size_t fromBlock) const {
    // Binary search over block ends, valid because they never decrease.
    const auto it = std::lower_bound(m_blockEnd.begin() + static_cast<std::ptrdiff_t>(fromBlock),
                                     m_blockEnd.end(), time);
    if (it == m_blockEnd.end())
        return m_rowCount;
    // Every row before this block has a trend time before time, so the first row whose trend
    // time reaches it is the first whose own time does.
    const auto block = static_cast<std::size_t>(it - m_blockEnd.begin());
    const std::size_t end = BlockEnd(block);
    // Within the block the first row whose own time stamp reaches time is the answer; rows after
    // it have trend times at least as large.
    for (std::size_t row = BlockBegin(block); row < end; ++row)
        if (m_rows.RowAt(row).TimeMs() >= time)
            return row;
    return end; // not reached: the block's end time is at or after time
}

std::optional<TrendSample> TrendIndex::ValueBefore(const Series& series, std::size_t row,
                                                   bool& gapAfter) const {
    gapAfter = false;
    if (row == 0)
        return std::nullopt;
    std::size_t block = BlockOf(row - 1); // the block of the row before
    while (row > 0) {
        // At a block's end with no value in it, the whole block is skipped; its kGapBefore means
        // it holds a gap.
        if (row == BlockEnd(block)) {
            const Summary& summary = series.blocks[block];
            if (!(summary.flags & kHasValue)) {
                gapAfter = gapAfter || (summary.flags & kGapBefore);
                row = BlockBegin(block);
                if (block > 0)
                    --block;
                continue;
            }
        }
        --row;
        const RegisterRow& r = m_rows.RowAt(row);
        const TrendRowKind kind = TrendKindOf(r, series.address);
        if (kind == TrendRowKind::Value)
            return TrendSample{TimeOf(row), r.Value(series.address), false};
        gapAfter = gapAfter || kind == TrendRowKind::Gap;
        // Moves to the block before once its first row is read.
        if (row == BlockBegin(block) && block > 0)
            --block;
    }
    return std::nullopt;
}

Decimation TrendIndex::Decimate(const std::vector<int>& addresses, const TrendColumns& columns,
                                int firstColumn) const {
    Decimation out;
    out.series.resize(addresses.size());
    // firstColumn equal to Count() leaves no columns, only before and after.
    firstColumn = std::clamp(firstColumn, 0, columns.Count());
    std::size_t begin = LowerBound(columns.Start(firstColumn));

    std::vector<Walker> walkers;
    std::vector<std::size_t> slots; // which curve each walker fills
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const Series* series = Find(addresses[i]);
        if (series == nullptr)
            continue;
        bool gapAfter = false;
        // The value before the first column, and any gap after it, seed the walker's joins.
        out.series[i].before = ValueBefore(*series, begin, gapAfter);
        walkers.emplace_back(*series, out.series[i].before.has_value(), gapAfter);
        slots.push_back(i);
    }

    // Column by column: its rows up to a block's start one by one, whole blocks from their
    // summaries, the rest one by one. Each row is read once for every register.
    std::size_t block = begin < m_rowCount ? BlockOf(begin) : m_blockStart.size();
    for (int c = firstColumn; c < columns.Count(); ++c) {
        // Searching from the current block on, since each column starts where the one before
        // ended.
        const std::size_t end = LowerBound(columns.Start(c + 1), block);
        for (Walker& walker : walkers)
            walker.StartColumn(c);
        bool error = false;
        for (std::size_t row = begin; row < end;) {
            // A block lying whole within the column is taken from its summary and error flag,
            // without reading its rows.
            if (row == BlockBegin(block) && BlockEnd(block) <= end) {
                error = error || m_blockError[block] != 0;
                for (Walker& walker : walkers)
                    walker.AddBlock(block);
                row = BlockEnd(block);
                ++block;
            } else {
                const RegisterRow& r = m_rows.RowAt(row);
                error = error || r.HasError();
                for (Walker& walker : walkers)
                    walker.AddRow(r);
                if (++row == BlockEnd(block))
                    ++block;
            }
        }
        for (std::size_t w = 0; w < walkers.size(); ++w) {
            TrendColumn column;
            // Only columns holding a value are kept, so a series' columns can skip column numbers.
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

// Counts capacities, not sizes, so memory reserved but unused is included.
std::size_t TrendIndex::MemoryUse() const {
    std::size_t bytes = m_blockStart.capacity() * sizeof(std::uint32_t) +
                        m_blockLatest.capacity() * sizeof(std::int64_t) +
                        m_blockEnd.capacity() * sizeof(std::int64_t) + m_blockError.capacity() +
                        m_series.capacity() * sizeof(Series) +
                        m_removed.capacity() * sizeof(RemovedRun);
    for (const Series& series : m_series)
        bytes += series.blocks.capacity() * sizeof(Summary);
    return bytes;
}

} // namespace koravin
