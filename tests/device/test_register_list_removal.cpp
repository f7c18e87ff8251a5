// Deleting rows from the register list against a plain reference: which rows stay, in which
// order, and what the list tells its views, over lists of several chunks of rows.
#include "device/history/register_list_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace koravin;

namespace {

constexpr int kChunk = static_cast<int>(RegisterRowStore::kChunkRows);

RegisterRow Reading(int serial) {
    RegisterRow row;
    row.SetTimeMs(serial);
    row.SetValue(17, static_cast<std::uint16_t>(serial));
    return row;
}

QStringList Titles() {
    QStringList titles;
    for (int column = 0; column < kListColumns; ++column)
        titles.append(QString::number(column));
    return titles;
}

// The list and, newest first as the list keeps them, the serial numbers of its readings.
struct Lists {
    explicit Lists(int rows) : model(Titles()) {
        for (int serial = 0; serial < rows; ++serial) {
            model.InsertReading(Reading(serial));
            reference.push_front(serial);
        }
    }

    void Remove(const std::vector<int>& ascendingRows) {
        model.RemoveRows(ascendingRows);
        for (auto row = ascendingRows.rbegin(); row != ascendingRows.rend(); ++row)
            reference.erase(reference.begin() + *row);
    }

    // The rows the model holds against the reference, the first difference named.
    ::testing::AssertionResult Equal() const {
        if (model.rowCount() != static_cast<int>(reference.size()))
            return ::testing::AssertionFailure()
                   << model.rowCount() << " rows, expected " << reference.size();
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto serial = static_cast<std::int64_t>(reference[static_cast<std::size_t>(row)]);
            if (model.Row(row).TimeMs() != serial)
                return ::testing::AssertionFailure()
                       << "row " << row << " holds reading " << model.Row(row).TimeMs()
                       << ", expected " << serial;
        }
        // Read from the oldest up as well, as the trend reads.
        for (int row = model.rowCount() - 1; row >= 0; --row)
            if (model.Row(row).Value(17) !=
                static_cast<std::uint16_t>(reference[static_cast<std::size_t>(row)]))
                return ::testing::AssertionFailure() << "row " << row << " read backwards";
        return ::testing::AssertionSuccess();
    }

    RegisterListModel model;
    std::deque<int> reference;
};

std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int row = first; row <= last; ++row)
        rows.push_back(row);
    return rows;
}

TEST(RegisterListRemoval, LeavesTheOtherRowsInTheirOrder) {
    const int rows = 5 * kChunk + 37;
    struct Case {
        const char* what;
        std::vector<int> removed;
    };
    std::vector<int> spread;
    for (int k = 0; k < 100; ++k)
        spread.push_back(k * (rows / 100) + 7);
    std::vector<int> runs = Range(kChunk - 3, kChunk + 2);   // across a chunk's edge
    for (const int row : Range(2 * kChunk, 3 * kChunk + 10)) // more than a whole chunk
        runs.push_back(row);
    runs.push_back(3 * kChunk + 12);
    for (const int row : Range(rows - 5, rows - 1))
        runs.push_back(row);
    const Case cases[] = {
        {"the newest", {0}},
        {"the oldest", {rows - 1}},
        {"one in the middle", {rows / 2}},
        {"100 spread", spread},
        {"runs of adjacent rows", runs},
        {"all", Range(0, rows - 1)},
        {"all but the newest and the oldest", Range(1, rows - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lists lists(rows);
        lists.Remove(c.removed);
        EXPECT_TRUE(lists.Equal());
        // New readings go on top as before.
        lists.model.InsertReading(Reading(rows));
        lists.reference.push_front(rows);
        EXPECT_TRUE(lists.Equal());
    }
}

TEST(RegisterListRemoval, TellsItsViewsEachRunAsItGoes) {
    Lists lists(3 * kChunk);
    std::vector<std::pair<int, int>> removed;
    int countAtEachSignal = -1;
    QObject::connect(&lists.model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         removed.emplace_back(first, last);
                         // A view reads the rows as the signal comes.
                         countAtEachSignal = lists.model.rowCount();
                         if (first < lists.model.rowCount()) {
                             EXPECT_EQ(lists.model.Row(first).TimeMs(), 3 * kChunk - 1 - last - 1);
                         }
                     });
    lists.Remove({2, 3, 4, 600, 1000, 1001});
    // From the bottom up, so that the rows of the runs above keep their indexes.
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{1000, 1001}, {600, 600}, {2, 4}}));
    EXPECT_EQ(countAtEachSignal, 3 * kChunk - 6);
    EXPECT_TRUE(lists.Equal());
}

// Random deletes and inserts on the rows alone, many short runs and now and then most rows,
// until the list is nearly empty and full again: the rows stay right, and the chunks hold more
// than half a chunk on average, however the deletes fell.
TEST(RegisterRowStore, RandomDeletesKeepTheRowsAndTheChunksFilled) {
    std::mt19937 random(29);
    RegisterRowStore store;
    std::deque<int> reference; // newest first
    int serial = 0;
    const auto insert = [&](int count) {
        for (; count > 0; --count) {
            store.PushNewest(Reading(serial));
            reference.push_front(serial++);
        }
    };
    insert(8 * kChunk);
    for (int round = 0; round < 300; ++round) {
        std::bernoulli_distribution mark(round % 10 == 0 ? 0.6 : 0.01);
        // Runs of marked rows from the bottom up, as the list deletes them.
        for (int row = static_cast<int>(store.Size()) - 1; row >= 0;) {
            if (!mark(random)) {
                --row;
                continue;
            }
            const int count = std::min(row + 1, std::uniform_int_distribution<int>(1, 3)(random));
            const int first = row - count + 1;
            store.Erase(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
            reference.erase(reference.begin() + first, reference.begin() + first + count);
            row = first - 1;
        }
        insert(std::uniform_int_distribution<int>(0, 40)(random));
        ASSERT_EQ(store.Size(), reference.size()) << "round " << round;
        for (std::size_t row = 0; row < reference.size(); ++row)
            ASSERT_EQ(store.At(row).TimeMs(), reference[row])
                << "round " << round << " row " << row;
        ASSERT_LE(store.ChunkCount(), 2 * store.Size() / RegisterRowStore::kChunkRows + 1)
            << "round " << round;
    }
}

} // namespace
