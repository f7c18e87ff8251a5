/*
 * Keeps the register list's rows oldest first in chunks, with m_starts holding each chunk's first
 * position. Lookups turn a newest-first index into that position and find its chunk, trying the
 * remembered chunk first. Appending fills the newest chunk. Erasing cuts rows out of the chunks
 * they span, drops emptied chunks, merges small neighbours and recounts the starts after them.
 */
#include "register_row_store.h"

#include <algorithm>

namespace koravin {

std::size_t RegisterRowStore::ChunkOf(std::size_t position) const {
    std::size_t chunk = m_lastChunk;
    // Holds subtracts unsigned values, so a position before the chunk's start wraps to a huge
    // number and fails the test.
    if (chunk < m_chunks.size() && Holds(chunk, position))
        return chunk;
    // Neighbours are tried next, for reads along the rows; otherwise the binary search takes the
    // last start not above position, e.g. starts 0, 512, 1024 and position 700 give chunk 1.
    if (chunk + 1 < m_chunks.size() && Holds(chunk + 1, position))
        chunk = chunk + 1;
    else if (chunk > 0 && chunk - 1 < m_chunks.size() && Holds(chunk - 1, position))
        chunk = chunk - 1;
    else
        chunk = static_cast<std::size_t>(
            std::upper_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin() - 1);
    m_lastChunk = chunk;
    return chunk;
}

const RegisterRow& RegisterRowStore::At(std::size_t newestFirst) const {
    // Newest first is reversed: with 1000 rows, index 0 is position 999.
    const std::size_t position = m_size - 1 - newestFirst;
    const std::size_t chunk = ChunkOf(position);
    return m_chunks[chunk][position - m_starts[chunk]];
}

void RegisterRowStore::PushNewest(const RegisterRow& row) {
    if (m_chunks.empty() || m_chunks.back().size() == kChunkRows) {
        m_chunks.emplace_back().reserve(kChunkRows);
        m_starts.push_back(m_size);
    }
    m_chunks.back().push_back(row);
    ++m_size;
}

void RegisterRowStore::Erase(std::size_t newestFirst, std::size_t count) {
    if (count == 0)
        return;
    const std::size_t begin = m_size - newestFirst - count; // oldest first
    const std::size_t end = m_size - newestFirst;
    const std::size_t first = ChunkOf(begin);
    std::size_t chunk = first;
    // m_starts keeps its pre-erase values during the loop, so each chunk's offsets are taken in
    // the old positions; e.g. 1000 rows, newestFirst 0, count 10 erase positions 990..999.
    for (std::size_t position = begin; position < end; ++chunk) {
        Chunk& rows = m_chunks[chunk];
        const std::size_t from = position - m_starts[chunk];
        const std::size_t to = std::min(rows.size(), end - m_starts[chunk]);
        position = m_starts[chunk] + to;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from),
                   rows.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Only the first and the last chunk touched can keep rows; those between are empty now.
    const auto touched = m_chunks.begin() + static_cast<std::ptrdiff_t>(first);
    const auto emptied =
        std::remove_if(touched, m_chunks.begin() + static_cast<std::ptrdiff_t>(chunk),
                       [](const Chunk& rows) { return rows.empty(); });
    m_chunks.erase(emptied, m_chunks.begin() + static_cast<std::ptrdiff_t>(chunk));
    m_size -= count;
    if (m_size == 0) {
        Clear();
        return;
    }
    // Merging checks the chunk before the first one touched, that chunk, and the one after it,
    // which after dropping emptied chunks is the last one touched.
    const std::size_t from = first > 0 ? first - 1 : 0;
    MergeSmallNeighbours(from, first + 2);
    m_starts.resize(m_chunks.size());
    for (std::size_t k = from; k < m_chunks.size(); ++k)
        m_starts[k] = k == 0 ? 0 : m_starts[k - 1] + m_chunks[k - 1].size();
    // The remembered chunk may name a chunk that has moved.
    m_lastChunk = from;
}

void RegisterRowStore::MergeSmallNeighbours(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k + 1 < m_chunks.size();) {
        Chunk& older = m_chunks[k];
        Chunk& newer = m_chunks[k + 1];
        if (older.size() + newer.size() > kChunkRows) {
            ++k;
            continue;
        }
        // Every chunk has room for kChunkRows rows: the newer rows join the older ones in place.
        older.insert(older.end(), newer.begin(), newer.end());
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(k + 1));
        // Indices after k shifted down by one; k stays, so the merged chunk is tried against its
        // new neighbour.
        --to;
    }
}

void RegisterRowStore::Clear() {
    m_chunks = {};
    m_starts = {};
    m_size = 0;
    m_lastChunk = 0;
}

} // namespace koravin
