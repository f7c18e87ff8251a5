// The trend's decimation against a brute-force reference, and the ring buffer's order.
#include "device/trend/trend_decimation.h"
#include "device/trend/trend_ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace koravin;

namespace {

// Hands the index its rows by position, oldest first, straight from a plain vector. Tests edit
// `rows` themselves and then tell the index through Synchronize, Invalidate or RemoveRows, so the
// index never sees a change on its own.
class VectorRows final : public TrendRowSource {
public:
    std::size_t RowCount() const override { return rows.size(); }
    const RegisterRow& RowAt(std::size_t oldestFirst) const override { return rows[oldestFirst]; }
    std::vector<RegisterRow> rows; // oldest first
};

// The three register addresses written into random rows. kCurrent and kFrequency are added to the
// index from the start, while kRingEntry is added only after rows exist.
constexpr int kCurrent = 17;
constexpr int kFrequency = 22;
constexpr int kRingEntry = 40;

// Rows in stretches of one kind, so that whole blocks of gaps and of unread registers occur:
// good readings of every register, good readings of the frequency only, failed readings. Times
// go forward by 0 to 300 ms, and now and then the clock goes back.
std::vector<RegisterRow> RandomRows(std::mt19937& random, std::size_t count) {
    std::vector<RegisterRow> rows;
    std::int64_t time = 1772438400000;
    std::uniform_int_distribution<int> stretch(1, 80);
    std::uniform_int_distribution<int> value(0, 65535);
    // Kind 0 (one draw in six) is a failed reading and kind 1 is frequency only. Kinds 2 to 5 are
    // full readings, so full rows are the most common.
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> step(0, 300);
    while (rows.size() < count) {
        const int rowKind = kind(random);
        // A stretch can be cut short by `count`, so the last stretch may be shorter than the one
        // drawn.
        for (int n = stretch(random); n > 0 && rows.size() < count; --n) {
            time += step(random);
            // About one row in 997 moves the clock back 20 s. Row times are therefore not
            // monotonic, and the reference has to keep a running maximum.
            if (random() % 997 == 0)
                time -= 20000; // the clock set back
            RegisterRow row;
            row.SetTimeMs(time);
            if (rowKind == 0) {
                row.SetError(ReplyStatus::NothingReceived);
            } else if (rowKind == 1) {
                row.SetValue(kFrequency, static_cast<std::uint16_t>(value(random)));
            } else {
                for (const int address : {kCurrent, kFrequency, kRingEntry})
                    row.SetValue(address, static_cast<std::uint16_t>(value(random)));
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// What the index should answer for one register and one view: the decimated series plus the
// columns that hold failed readings.
struct Reference {
    DecimatedSeries series;
    std::vector<int> errorColumns;
};

// Every row in turn: its time is the newest up to it, its column by the plain formula.
Reference BruteForce(const std::vector<RegisterRow>& rows, int address, const TrendColumns& view) {
    // Goes once over all rows with no blocks or summaries, so it serves as an independent check of
    // the index.
    Reference out;
    bool hadValue = false;
    bool gapPending = false;
    // Starts at the lowest value so that the first row's time always wins the max below.
    std::int64_t time = INT64_MIN;
    const std::int64_t span = view.End() - view.Begin();
    for (const RegisterRow& row : rows) {
        // A row whose clock went back takes the newest time seen so far. Its column therefore
        // never lies left of an earlier row's column.
        time = std::max(time, row.TimeMs());
        int column = -1;
        // Before Begin gives -1, at or past End gives Count, and anything else is scaled into [0,
        // Count). For example, Begin 0, End 60 and Count 6 put time 25 into column 25*6/60 = 2.
        if (time >= view.End())
            column = view.Count();
        else if (time >= view.Begin())
            column = static_cast<int>((time - view.Begin()) * view.Count() / span);
        // Error columns do not depend on the register. Only columns inside the view count, and a
        // run of failed rows in the same column is recorded once.
        if (row.HasError() && column >= 0 && column < view.Count() &&
            (out.errorColumns.empty() || out.errorColumns.back() != column))
            out.errorColumns.push_back(column);
        // A Gap breaks the curve at the next value. A kind that is neither Gap nor Value, such as
        // a row without this register, is skipped and does not break it.
        const TrendRowKind kind = TrendKindOf(row, address);
        if (kind == TrendRowKind::Gap)
            gapPending = true;
        if (kind != TrendRowKind::Value)
            continue;
        const std::uint16_t value = row.Value(address);
        // A value joins the curve only if an earlier value exists and no gap came between them.
        const bool joins = hadValue && !gapPending;
        if (column < 0) {
            // Only the newest value before the view is kept, and it never joins.
            out.series.before = TrendSample{time, value, false};
        } else if (column == view.Count()) {
            // Only the first value at or past End is kept.
            if (!out.series.after)
                out.series.after = TrendSample{time, value, joins};
        } else if (out.series.columns.empty() || out.series.columns.back().column != column) {
            // A new column opens with all four statistics set to this one value.
            out.series.columns.push_back({column, value, value, value, value, joins});
        } else {
            TrendColumn& c = out.series.columns.back();
            c.low = std::min(c.low, value);
            c.high = std::max(c.high, value);
            c.last = value;
        }
        // Values before or after the view also count as earlier values for the next join.
        hadValue = true;
        gapPending = false;
    }
    return out;
}

// The ASSERT returns only from this helper, so the caller goes on to its next checks even when
// presence differs.
void ExpectSame(const std::optional<TrendSample>& actual,
                const std::optional<TrendSample>& expected, const char* what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (!expected)
        return;
    EXPECT_EQ(actual->time, expected->time) << what;
    EXPECT_EQ(actual->value, expected->value) << what;
    EXPECT_EQ(actual->joinsPrevious, expected->joinsPrevious) << what;
}

// The index's answer for random views against the reference's, for each register.
void ExpectMatchesBruteForce(const TrendIndex& index, const std::vector<RegisterRow>& rows,
                             std::mt19937& random, const std::vector<int>& addresses) {
    // With no rows there is no newest time to build views from.
    if (rows.empty())
        return;
    // This is the first row's time, which is not always the smallest one, because the clock can go
    // back.
    const std::int64_t oldest = rows.front().TimeMs();
    const std::int64_t newest = index.NewestTime().value();
    // Clamped to 1 so that the distributions below stay valid when all rows share one time.
    const std::int64_t length = std::max<std::int64_t>(1, newest - oldest);
    // Views start up to a quarter length before the data or after its end, and span up to 1.5
    // lengths. With length 1000, begin offsets fall in [-250, 1250] and widths in [1, 1500].
    std::uniform_int_distribution<std::int64_t> offset(-length / 4, length + length / 4);
    std::uniform_int_distribution<std::int64_t> width(1, length + length / 2);
    std::uniform_int_distribution<int> columns(1, 1500);
    // The first view ends one past the newest time, so the newest row falls into the last column
    // and not into `after`.
    std::vector<TrendColumns> views = {TrendColumns(oldest, newest + 1, 1000)};
    for (int n = 0; n < 25; ++n) {
        const std::int64_t begin = oldest + offset(random);
        views.emplace_back(begin, begin + width(random), columns(random));
    }
    for (const TrendColumns& view : views) {
        SCOPED_TRACE(testing::Message() << "view " << view.Begin() - oldest << " .. "
                                        << view.End() - oldest << " in " << view.Count());
        const Decimation decimation = index.Decimate(addresses, view);
        ASSERT_EQ(decimation.series.size(), addresses.size());
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const int address = addresses[k];
            SCOPED_TRACE(testing::Message() << "register " << address);
            const Reference expected = BruteForce(rows, address, view);
            const DecimatedSeries& actual = decimation.series[k];
            ExpectSame(actual.before, expected.series.before, "before");
            ExpectSame(actual.after, expected.series.after, "after");
            ASSERT_EQ(actual.columns.size(), expected.series.columns.size());
            for (std::size_t i = 0; i < actual.columns.size(); ++i) {
                const TrendColumn& a = actual.columns[i];
                const TrendColumn& e = expected.series.columns[i];
                ASSERT_EQ(a.column, e.column) << i;
                EXPECT_EQ(a.low, e.low) << "column " << a.column;
                EXPECT_EQ(a.high, e.high) << "column " << a.column;
                EXPECT_EQ(a.first, e.first) << "column " << a.column;
                EXPECT_EQ(a.last, e.last) << "column " << a.column;
                EXPECT_EQ(a.joinsPrevious, e.joinsPrevious) << "column " << a.column;
            }
            EXPECT_EQ(decimation.errorColumns, expected.errorColumns);
        }
        // From a column on, as a new reading asks: the same columns from there, the same after.
        const int first = static_cast<int>(random() % static_cast<unsigned>(view.Count()));
        const Decimation part = index.Decimate(addresses, view, first);
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "register " << addresses[k] << " from " << first);
            const DecimatedSeries& whole = decimation.series[k];
            std::vector<TrendColumn> expected;
            std::copy_if(whole.columns.begin(), whole.columns.end(), std::back_inserter(expected),
                         [first](const TrendColumn& c) { return c.column >= first; });
            const DecimatedSeries& actual = part.series[k];
            ASSERT_EQ(actual.columns.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(actual.columns[i].column, expected[i].column);
                EXPECT_EQ(actual.columns[i].first, expected[i].first);
                EXPECT_EQ(actual.columns[i].last, expected[i].last);
                EXPECT_EQ(actual.columns[i].low, expected[i].low);
                EXPECT_EQ(actual.columns[i].high, expected[i].high);
                EXPECT_EQ(actual.columns[i].joinsPrevious, expected[i].joinsPrevious);
            }
            ExpectSame(actual.after, whole.after, "after");
        }
        std::vector<int> errors;
        std::copy_if(decimation.errorColumns.begin(), decimation.errorColumns.end(),
                     std::back_inserter(errors), [first](int c) { return c >= first; });
        EXPECT_EQ(part.errorColumns, errors);
    }
}

} // namespace

// Uses twelve seeds with 800 to 7400 rows. The same rows are checked after growing in chunks,
// after a register is added late, and after deletions followed by a rebuild.
TEST(TrendDecimation, MatchesABruteForceReferenceOnRandomRows) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        VectorRows source;
        const std::vector<RegisterRow> all = RandomRows(random, 200 + 600 * seed);
        // The index is built over the source while the source is still empty, so every row arrives
        // through Synchronize.
        TrendIndex index(source);
        index.AddRegister(kCurrent);
        index.AddRegister(kFrequency);

        // Readings arriving a few at a time, as the cyclic reading adds them.
        std::uniform_int_distribution<std::size_t> chunk(1, 70);
        while (source.rows.size() < all.size()) {
            // Chunks of 1 to 70 rows, with the last chunk cut to what remains of `all`.
            const std::size_t end = std::min(all.size(), source.rows.size() + chunk(random));
            source.rows.insert(source.rows.end(), all.begin() + source.rows.size(),
                               all.begin() + end);
            index.Synchronize();
        }
        ASSERT_EQ(index.RowCount(), all.size());
        ExpectMatchesBruteForce(index, source.rows, random, {kCurrent, kFrequency});

        // A register added to a long list, then rows deleted anywhere.
        index.AddRegister(kRingEntry);
        ExpectMatchesBruteForce(index, source.rows, random, {kRingEntry});
        // Rows are erased without RemoveRows, so the index learns of them only through Invalidate
        // followed by Synchronize.
        for (int n = 0; n < 40; ++n)
            source.rows.erase(source.rows.begin() +
                              static_cast<std::ptrdiff_t>(random() % source.rows.size()));
        index.Invalidate();
        index.Synchronize();
        ExpectMatchesBruteForce(index, source.rows, random, {kCurrent, kFrequency, kRingEntry});
    }
}

// Rows deleted as the register list deletes them (runs told one by one, oldest first, each
// numbered as the rows stand just before it), by pattern: the summaries shrink block by block and
// must answer as if every row were summarised again.
TEST(TrendDecimation, DeletedRowsShrinkTheSummariesOfTheirBlocks) {
    // Each case draws its deletion runs from the row count before any of them is applied.
    struct Case {
        const char* what;
        // The runs to delete, as (first, count) on the rows as they stand at each step.
        std::vector<std::pair<std::size_t, std::size_t>> (*runs)(std::mt19937&, std::size_t);
    };
    const Case cases[] = {
        {"single rows anywhere",
         [](std::mt19937& random, std::size_t rows) {
             std::vector<std::pair<std::size_t, std::size_t>> runs;
             // After n single deletions only rows - n remain, so each position drawn stays in
             // range.
             for (int n = 0; n < 30; ++n)
                 runs.emplace_back(random() % (rows - n), 1);
             return runs;
         }},
        {"marked rows, oldest first, across blocks",
         [](std::mt19937& random, std::size_t rows) {
             std::vector<std::pair<std::size_t, std::size_t>> runs;
             // Runs of 1 to 90 rows, each starting 1 to 150 rows after the previous start on the
             // already shrunk rows. The loop stops while 100 rows are still left past `at`, so
             // every run fits.
             std::size_t at = random() % 20;
             while (at + 100 < rows) {
                 const std::size_t count = 1 + random() % 90;
                 runs.emplace_back(at, count);
                 rows -= count;
                 at += 1 + random() % 150;
             }
             return runs;
         }},
        {"the oldest, the newest and whole blocks",
         [](std::mt19937&, std::size_t rows) {
             // Positions refer to the rows as they stand at each step. After {0,1}, rows - 2 is
             // the newest row, and after 97 rows are gone, {rows-200, 100} ends at rows - 100,
             // within the remaining rows - 97.
             return std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 1}, {rows - 2, 1}, {64, 64}, {0, 31}, {rows - 200, 100}};
         }},
        {"all but one",
         [](std::mt19937&, std::size_t rows) {
             // Half the rows go first, then every row but the first of what is left. For 800 rows,
             // 400 and then 399 are deleted, leaving one row.
             return std::vector<std::pair<std::size_t, std::size_t>>{{0, rows / 2},
                                                                     {1, rows - rows / 2 - 1}};
         }},
    };
    const std::vector<int> registers = {kCurrent, kFrequency, kRingEntry};
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << test.what << ", seed " << seed);
            std::mt19937 random(seed);
            VectorRows source;
            source.rows = RandomRows(random, 300 + 500 * seed);
            TrendIndex index(source);
            for (const int address : registers)
                index.AddRegister(address);
            index.Synchronize();
            // Some readings arrive after the deletes, before the trend takes anything in.
            const std::vector<RegisterRow> later = RandomRows(random, 40);
            for (const auto& [first, count] : test.runs(random, source.rows.size())) {
                const auto at = source.rows.begin() + static_cast<std::ptrdiff_t>(first);
                source.rows.erase(at, at + static_cast<std::ptrdiff_t>(count));
                // RemoveRows gets the same position and count as the erase, on the rows as they
                // stand before it.
                index.RemoveRows(first, count);
            }
            source.rows.insert(source.rows.end(), later.begin(), later.end());
            index.Synchronize();
            ASSERT_EQ(index.RowCount(), source.rows.size());
            ExpectMatchesBruteForce(index, source.rows, random, registers);

            // The newest reading of the ring buffer is found again, also when it went.
            std::optional<std::size_t> ring;
            // Scans from the newest row back and stops at the first row that holds a ring buffer.
            // If none holds one, the expected value stays empty.
            for (std::size_t row = source.rows.size(); row > 0 && !ring; --row)
                if (HoldsRingBuffer(source.rows[row - 1]))
                    ring = row - 1;
            EXPECT_EQ(index.NewestRingBufferRow(), ring);

            // A register added after a delete not yet taken in.
            index.RemoveRegister(kRingEntry);
            // The deletion comes between removing and re-adding the register, before any
            // Synchronize, so the rebuilt register must start from the rows after the pending
            // delete.
            source.rows.erase(source.rows.begin() + 5);
            index.RemoveRows(5, 1);
            index.AddRegister(kRingEntry);
            index.Synchronize();
            ExpectMatchesBruteForce(index, source.rows, random, registers);
        }
}

TEST(TrendDecimation, FailedReadingsBreakTheCurveAndUnreadRegistersDoNot) {
    // Values 10, 20 | failed | 30 | frequency only | 40, one per column.
    VectorRows source;
    const auto add = [&](std::int64_t time, std::optional<int> current, bool failed = false) {
        RegisterRow row;
        row.SetTimeMs(time);
        if (failed)
            row.SetError(ReplyStatus::CrcMismatch);
        else if (current)
            row.SetValue(kCurrent, static_cast<std::uint16_t>(*current));
        else
            row.SetValue(kFrequency, 5000);
        source.rows.push_back(row);
    };
    add(0, 10);
    add(10, 20);
    add(20, std::nullopt, true);
    add(30, 30);
    add(40, std::nullopt);
    add(50, 40);
    TrendIndex index(source);
    index.AddRegister(kCurrent);
    index.Synchronize();
    // 6 columns over 0..60 ms are 10 ms each, so a row at time t lands in column t/10. Current
    // values land in columns 0, 1, 3 and 5, and the failed row lands in column 2.
    const Decimation decimation = index.Decimate({kCurrent}, TrendColumns(0, 60, 6));
    const DecimatedSeries& curve = decimation.series[0];
    ASSERT_EQ(curve.columns.size(), 4U);
    EXPECT_EQ(curve.columns[0].first, 10);
    EXPECT_FALSE(curve.columns[0].joinsPrevious);
    EXPECT_TRUE(curve.columns[1].joinsPrevious);
    EXPECT_EQ(curve.columns[2].column, 3);
    EXPECT_FALSE(curve.columns[2].joinsPrevious); // after the failed reading
    EXPECT_EQ(curve.columns[3].column, 5);
    EXPECT_TRUE(curve.columns[3].joinsPrevious); // across the reading without the register
    EXPECT_EQ(decimation.errorColumns, std::vector<int>{2});
}

TEST(TrendRingBuffer, OldestToNewestAcrossTheIndexWrap) {
    struct Case {
        // The ring index register, the optional last-read index, the overflow flag and the
        // expected count of new samples.
        int index;
        std::optional<int> lastRead;
        int overflow;
        int newSamples;
    };
    for (const Case& c : {Case{49, 44, 0, 5}, Case{0, std::nullopt, 0, 0}, Case{17, 10, 0, 7},
                          Case{5, 45, 0, 10}, Case{5, 45, 1, 50}, Case{30, 30, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        RegisterRow row;
        // Each entry holds 1000 plus its slot, so a sample's value shows which slot it came from.
        for (int entry = 0; entry < kRingBufferEntries; ++entry)
            row.SetValue(kRingBufferFirst + entry, static_cast<std::uint16_t>(1000 + entry));
        row.SetValue(kRingIndexRegister, static_cast<std::uint16_t>(c.index));
        if (c.lastRead)
            row.SetValue(kLastReadIndexRegister, static_cast<std::uint16_t>(*c.lastRead));
        row.SetValue(kBufferOverflowRegister, static_cast<std::uint16_t>(c.overflow));
        const auto curve = RingBufferOf(row);
        ASSERT_TRUE(curve);
        // The newest sample is the slot at the ring index, and the oldest is the next slot,
        // wrapping past the last entry.
        EXPECT_EQ(curve->samples.back(), 1000 + c.index); // the newest
        EXPECT_EQ(curve->samples.front(), 1000 + (c.index + 1) % kRingBufferEntries);
        // Going from old to new, each sample must come from the slot one after the previous
        // sample's slot, modulo the entry count.
        for (std::size_t age = 1; age < curve->samples.size(); ++age)
            EXPECT_EQ(curve->samples[age] - 1000,
                      (curve->samples[age - 1] - 1000 + 1) % kRingBufferEntries);
        EXPECT_EQ(curve->newSinceLastRead, c.newSamples);
    }
}

TEST(TrendRingBuffer, OnlyAGoodReadingOfTheWholeBufferCounts) {
    RegisterRow full;
    for (int entry = 0; entry < kRingBufferEntries; ++entry)
        full.SetValue(kRingBufferFirst + entry, 1);
    full.SetValue(kRingIndexRegister, 3);
    EXPECT_TRUE(RingBufferOf(full));

    // An index equal to the entry count lies past the last slot.
    RegisterRow badIndex = full;
    badIndex.SetValue(kRingIndexRegister, kRingBufferEntries);
    RegisterRow failed = full;
    failed.SetError(ReplyStatus::Mismatch, 2);
    // Has the index and every entry except the last one.
    RegisterRow partial;
    partial.SetValue(kRingIndexRegister, 3);
    for (int entry = 0; entry + 1 < kRingBufferEntries; ++entry)
        partial.SetValue(kRingBufferFirst + entry, 1);
    for (const RegisterRow& row : {badIndex, failed, partial})
        EXPECT_FALSE(RingBufferOf(row));
}
