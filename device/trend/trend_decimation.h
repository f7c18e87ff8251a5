#pragma once

#include "device/history/register_row.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace koravin {

// The rows of the register list as the trend reads them, oldest first, without copying them.
class TrendRowSource {
public:
    virtual ~TrendRowSource() = default;
    virtual std::size_t RowCount() const = 0;
    virtual const RegisterRow& RowAt(std::size_t oldestFirst) const = 0;
};

// A span of time in milliseconds, [begin, end), divided into equal pixel columns. A time t in the
// span falls in column floor((t - begin) * count / (end - begin)).
struct TrendColumns {
    // Longest span and most columns: their product stays within 64 bits.
    static constexpr std::int64_t kMaxSpan = std::int64_t{1} << 43; // about 278 years
    static constexpr int kMaxCount = 1 << 16;

    // Clamps the span to 1..kMaxSpan milliseconds and the count to 1..kMaxCount.
    TrendColumns(std::int64_t begin, std::int64_t end, int count);

    std::int64_t Begin() const { return m_begin; }
    std::int64_t End() const { return m_end; }
    int Count() const { return m_count; }
    // The first time of a column; Start(Count()) is End().
    std::int64_t Start(int column) const;

private:
    std::int64_t m_begin;
    std::int64_t m_end;
    int m_count;
};

// One pixel column of a register's curve: the values of its rows, first and last in time.
struct TrendColumn {
    int column = 0;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    // The curve runs on from the value before: no error row lies between them.
    bool joinsPrevious = false;
};

// A value outside the view, so that the curve runs on to the edge.
struct TrendSample {
    std::int64_t time = 0;
    std::uint16_t value = 0;
    bool joinsPrevious = false; // as for a column; for the value before the view, always false
};

struct DecimatedSeries {
    std::optional<TrendSample> before; // the newest value before the view
    std::vector<TrendColumn> columns;  // the columns that hold a value, left to right
    std::optional<TrendSample> after;  // the oldest value at or after the view's end
};

// A view of the trend: a curve per register asked for, and where readings failed.
struct Decimation {
    std::vector<DecimatedSeries> series; // in the order asked; empty for a register not kept
    std::vector<int> errorColumns;       // columns holding a failed reading, left to right
};

// What a row means for the curve of one register: a value; a gap, where a reading failed
// (never drawn as zero); or nothing, where the reading did not cover the register.
enum class TrendRowKind { Value, Gap, None };
TrendRowKind TrendKindOf(const RegisterRow& row, int address);

// Per-column minimum, maximum, first and last values of registers, drawn straight from the rows.
// Summaries of blocks of rows, kept up to date as rows arrive, answer the columns that cover whole
// blocks; only the rows at a column's edges are read one by one, so a full view of a million rows
// costs tens of thousands of steps, not a million. A block holds up to kBlockRows rows in a row;
// rows that go away shrink their blocks (and empty ones go), so that deleting rows reads only the
// blocks that held them, however long the list.
class TrendIndex {
public:
    static constexpr std::size_t kBlockRows = 32;

    explicit TrendIndex(const TrendRowSource& rows);

    // The registers kept; adding one reads every row once.
    void AddRegister(int address);
    void RemoveRegister(int address);
    bool HasRegister(int address) const;

    // Takes in the rows added since the last call (newer rows appended at the source's end) and
    // the rows that went away (told by RemoveRows); after Invalidate, or when rows went away
    // untold, it summarises every row again.
    void Synchronize();
    void Invalidate() { m_stale = true; }
    // count rows went away from the source at first (oldest first, numbered as the source
    // numbered them just before). Taken in at the next Synchronize, by the blocks that held them.
    void RemoveRows(std::size_t first, std::size_t count);

    std::size_t RowCount() const { return m_rowCount; }
    // The trend's times of the oldest and the newest row; nothing without rows.
    std::optional<std::int64_t> OldestTime() const;
    std::optional<std::int64_t> NewestTime() const;
    // The trend's time of a row: the newest time stamp of it and all older rows, so that after a
    // clock set back the readings stand at the time it was set back from, never before older ones.
    std::int64_t TimeOf(std::size_t row) const;

    // The registers' curves over the columns, in one pass: the rows at a column's edges are read
    // once for all registers. From firstColumn on only, when the columns before are known (a
    // new reading changes only the newest columns): they are left out, and before is the value
    // before firstColumn.
    Decimation Decimate(const std::vector<int>& addresses, const TrendColumns& columns,
                        int firstColumn = 0) const;

    // Counts the times rows went away or everything was summarised again: while it stays, rows
    // were only added at the newest end.
    std::uint64_t Rewrites() const { return m_rewrites; }

    // The newest row whose reading holds the whole ring buffer with a valid index.
    std::optional<std::size_t> NewestRingBufferRow() const { return m_newestRingRow; }

    // Bytes held beyond the object itself.
    std::size_t MemoryUse() const;

private:
    struct Summary {
        std::uint16_t first;
        std::uint16_t last;
        std::uint16_t low;
        std::uint16_t high;
        std::uint8_t flags;
    };
    struct Series {
        int address;
        std::vector<Summary> blocks;
    };
    // Rows gone from the source and not yet taken in: first in the numbering the blocks know.
    struct RemovedRun {
        std::size_t first;
        std::size_t count;
    };
    class Walker;

    void Rebuild();
    void Append(std::size_t row, bool lookForRingBuffer);
    void ApplyRemovals();
    // Summarises a block's rows again, for every register.
    void SummariseBlock(std::size_t block);
    static void AddToSummary(Summary& summary, TrendRowKind kind, std::uint16_t value);
    void SummariseAll(Series& series) const;
    const Series* Find(int address) const;
    std::size_t BlockBegin(std::size_t block) const { return m_blockStart[block]; }
    std::size_t BlockEnd(std::size_t block) const {
        return block + 1 < m_blockStart.size() ? m_blockStart[block + 1] : m_rowCount;
    }
    // The block that holds a row (below RowCount()).
    std::size_t BlockOf(std::size_t row) const;
    // The first row whose trend time is at or after time, searching from block fromBlock on.
    std::size_t LowerBound(std::int64_t time, std::size_t fromBlock = 0) const;
    // The newest value before row, and whether a gap lies between them.
    std::optional<TrendSample> ValueBefore(const Series& series, std::size_t row,
                                           bool& gapAfter) const;

    const TrendRowSource& m_rows;
    std::size_t m_rowCount = 0;
    bool m_stale = true;
    std::vector<RemovedRun> m_removed;       // oldest first, apart from each other
    std::vector<std::uint32_t> m_blockStart; // first row of each block
    std::vector<std::int64_t> m_blockLatest; // newest time stamp within each block
    std::vector<std::int64_t> m_blockEnd;    // trend time of each block's last row
    std::vector<std::uint8_t> m_blockError;  // whether a block holds a failed reading
    std::vector<Series> m_series;
    std::optional<std::size_t> m_newestRingRow;
    std::uint64_t m_rewrites = 0;
};

} // namespace koravin
