// The ring of the newest transactions: it drops the oldest and keeps the numbers, restores every
// field it was given, visits past its batches while engines add, and holds at most 64 bytes per
// transaction beside the frames.
#include "bus/traffic/traffic_ring.h"

#include "link/modbus_master.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>
#include <vector>

namespace koravin {
namespace {

using namespace std::chrono_literals;

// The steady base time; each record's written and read times are offsets from it, so n=3 is
// written 30 ms after it and read 80 ms and 3 µs after it.
const auto kStart = std::chrono::steady_clock::time_point(1000s);

// The n-th transaction: slave n % 248 + 1, written n * 10 ms after kStart, a reply of n % 7
// bytes.
TransactionRecord Numbered(int n) {
    TransactionRecord record;
    record.portNumber = 3 + n % 2;
    record.baudRate = 9600;
    record.parity = n % 5;
    record.stopBits = 2;
    // The first register is n, so each number from 1 up gives a different request; the visit test
    // relies on this to tell which transaction an entry holds. The slave wraps at 248: n=248 is
    // slave 1 again.
    ModbusMaster::BuildRequest(record.request, n % 248 + 1, 3, n, 4, 0);
    // Every seventh number (n=7, 14, …) gets an empty reply, and the filler byte is n cut to eight
    // bits.
    record.reply.assign(static_cast<std::size_t>(n % 7), static_cast<std::uint8_t>(n));
    record.written = kStart + n * 10ms;
    // Adding n microseconds makes the read time differ between records, so a read time restored
    // from the wrong record would show.
    record.read = record.written + 50ms + std::chrono::microseconds(n);
    record.wallTime = std::chrono::system_clock::time_point(1'772'438'400s) + n * 10ms;
    record.wait = 50ms;
    record.purged = n % 2 == 0;
    record.status = n % 3 == 0 ? ResponseStatus::Accepted : ResponseStatus::NothingReceived;
    record.portError = n % 11 == 0 ? 5 : 0;
    record.requestSent = n % 13 != 0;
    return record;
}

TEST(TrafficRing, RestoresEveryFieldOfATransaction) {
    TrafficRing ring;
    for (int n = 1; n <= 30; ++n)
        ring.Take(Numbered(n));
    for (int n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const auto entry = ring.Get(static_cast<std::uint64_t>(n));
        ASSERT_TRUE(entry);
        const TransactionRecord expected = Numbered(n);
        const TransactionRecord& got = entry->record;
        EXPECT_EQ(entry->sequence, static_cast<std::uint64_t>(n));
        EXPECT_EQ(got.portNumber, expected.portNumber);
        EXPECT_EQ(got.baudRate, expected.baudRate);
        EXPECT_EQ(got.parity, expected.parity);
        EXPECT_EQ(got.stopBits, expected.stopBits);
        EXPECT_EQ(got.request, expected.request);
        EXPECT_EQ(got.reply, expected.reply);
        EXPECT_EQ(got.written, expected.written);
        EXPECT_EQ(got.read, expected.read);
        EXPECT_EQ(got.wallTime, expected.wallTime);
        EXPECT_EQ(got.wait, expected.wait);
        EXPECT_EQ(got.purged, expected.purged);
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.portError, expected.portError);
        EXPECT_EQ(got.requestSent, expected.requestSent);
        EXPECT_EQ(entry->summary.slave, n % 248 + 1);
        // The first transaction taken has no earlier one, so its previous write time is empty.
        if (n == 1) {
            EXPECT_FALSE(entry->previousWritten);
        } else {
            EXPECT_EQ(entry->previousWritten, Numbered(n - 1).written);
        }
    }
}

TEST(TrafficRing, DropsTheOldestAndNeverReusesANumber) {
    // With capacity 3, taking 1 to 5 leaves 3, 4 and 5; Held is the half-open range [first, end),
    // here [3, 6).
    TrafficRing ring(3);
    for (int n = 1; n <= 5; ++n)
        ring.Take(Numbered(n));
    EXPECT_EQ(ring.Held().first, 3U);
    EXPECT_EQ(ring.Held().end, 6U);
    EXPECT_FALSE(ring.Get(2));
    // Number 6 has not been given yet, so it is absent just as the dropped 2 is.
    EXPECT_FALSE(ring.Get(6));
    ASSERT_TRUE(ring.Get(3));
    EXPECT_EQ(ring.Get(3)->record.request, Numbered(3).request);
    // The oldest held still knows the gap to the one dropped before it.
    EXPECT_EQ(ring.Get(3)->previousWritten, Numbered(2).written);

    // Shrinking keeps the newest: of 3 to 5 only 5 stays.
    ring.SetCapacity(1);
    EXPECT_EQ(ring.Held().first, 5U);
    EXPECT_EQ(ring.Get(5)->record.reply, Numbered(5).reply);

    ring.Clear();
    // Cleared, the range is empty, yet numbering goes on from 6 and the last write time is kept
    // for the next gap.
    EXPECT_EQ(ring.Held().first, ring.Held().end);
    ring.Take(Numbered(6));
    EXPECT_EQ(ring.Held().first, 6U);
    EXPECT_EQ(ring.Get(6)->record.request, Numbered(6).request);
    EXPECT_EQ(ring.Get(6)->previousWritten, Numbered(5).written);
}

TEST(TrafficRing, VisitGoesOnWhileEnginesAddAndDrop) {
    TrafficRing ring(1000);
    for (int n = 1; n <= 1000; ++n)
        ring.Take(Numbered(n));
    std::atomic<bool> adding = true;
    std::thread engine([&] {
        for (int n = 1001; adding; ++n)
            ring.Take(Numbered(n));
    });
    // Numbers rise without a gap but where the engine's adding dropped some, and every
    // transaction visited is the one with its number.
    std::uint64_t previous = 0;
    std::size_t visited = 0;
    bool allMatch = true;
    // The range [1, 1001) covers exactly the first thousand, so nothing the engine adds meanwhile
    // may be visited.
    ring.Visit(1, 1001, [&](const TrafficEntry& entry) {
        allMatch = allMatch && entry.sequence > previous &&
                   entry.record.request == Numbered(static_cast<int>(entry.sequence)).request;
        previous = entry.sequence;
        ++visited;
        return true;
    });
    adding = false;
    engine.join();
    EXPECT_TRUE(allMatch);
    EXPECT_LE(visited, 1000U);
    EXPECT_LE(previous, 1000U);

    // Stops when asked.
    visited = 0;
    ring.Visit(ring.Held().first, ring.Held().end,
               [&](const TrafficEntry&) { return ++visited < 300; });
    EXPECT_EQ(visited, 300U);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer, mallinfo2 does not count the ring's allocations, so the test skips.
constexpr bool kHeapMeasurable = false; // the sanitizers keep their own heap
#else
constexpr bool kHeapMeasurable = true;
#endif

TEST(TrafficRing, HoldsAtMost64BytesPerTransactionBesideItsFrames) {
    if (!kHeapMeasurable)
        GTEST_SKIP() << "the heap is the sanitizer's";
    constexpr int kCount = 100'000;
    std::vector<TransactionRecord> records;
    std::size_t frameBytes = 0;
    // A thousand records are built once and reused in a cycle. Their frame bytes, times 100, give
    // the frame total for the 100,000 taken.
    for (int n = 0; n < 1000; ++n) {
        records.push_back(Numbered(n));
        frameBytes += records.back().request.size() + records.back().reply.size();
    }
    frameBytes *= kCount / 1000;

    // uordblks is the number of heap bytes in use, so the change across the block is the ring's.
    const std::size_t before = mallinfo2().uordblks;
    {
        TrafficRing ring(kCount);
        for (int n = 0; n < kCount; ++n)
            ring.Take(records[static_cast<std::size_t>(n % 1000)]);
        const std::size_t held = mallinfo2().uordblks - before;
        // What the ring holds beyond the raw request and reply bytes, per transaction.
        const double beside = static_cast<double>(held - frameBytes) / kCount;
        RecordProperty("bytes_per_transaction_beside_frames", std::to_string(beside));
        EXPECT_LE(beside, 64.0) << held << " bytes for " << kCount << " transactions";

        // Full, it stays that size while it drops the oldest.
        for (int n = 0; n < kCount; ++n)
            ring.Take(records[static_cast<std::size_t>(n % 1000)]);
        // A second full pass replaces every entry; the heap may grow by at most 2 % (held / 50).
        EXPECT_LE(mallinfo2().uordblks - before, held + held / 50);
    }
    // After the ring is destroyed, at most a page's worth may stay allocated.
    EXPECT_LE(mallinfo2().uordblks, before + 4096) << "memory left behind";
}

} // namespace
} // namespace koravin
