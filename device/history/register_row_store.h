#pragma once

#include "register_row.h"

#include <cstddef>
#include <vector>

namespace koravin {

// The register list's rows, the newest at index 0, kept oldest first in chunks of up to
// kChunkRows rows. A new reading goes at the end of the newest chunk, in constant time. A row is
// found by its chunk's start: a binary search over the chunks, or none when the chunk of the last
// lookup or a neighbour holds it, as when a view or the trend reads along the rows. Deleting rows
// moves only the rest of their chunks and the chunk starts after them; neighbours that fit into
// one chunk afterwards are merged, so that any two neighbours hold more than a chunk's rows.
// Read and changed on one thread (the GUI thread): a lookup remembers its chunk.
class RegisterRowStore {
public:
    // 86,016 bytes a chunk: below the size the allocator maps on its own, in whole pages.
    static constexpr std::size_t kChunkRows = 512;

    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    const RegisterRow& At(std::size_t newestFirst) const;

    void PushNewest(const RegisterRow& row);
    // Removes the rows newestFirst .. newestFirst + count - 1; the others keep their order.
    void Erase(std::size_t newestFirst, std::size_t count);
    // Removes every row and gives their memory back.
    void Clear();

    std::size_t ChunkCount() const { return m_chunks.size(); }

private:
    using Chunk = std::vector<RegisterRow>;

    bool Holds(std::size_t chunk, std::size_t position) const {
        return position - m_starts[chunk] < m_chunks[chunk].size();
    }
    // The chunk holding the row at position (oldest first).
    std::size_t ChunkOf(std::size_t position) const;
    // Merges the neighbours of chunks from..to that fit into one chunk.
    void MergeSmallNeighbours(std::size_t from, std::size_t to);

    std::vector<Chunk> m_chunks;       // oldest first, none empty
    std::vector<std::size_t> m_starts; // the position of each chunk's first row, oldest first
    std::size_t m_size = 0;
    mutable std::size_t m_lastChunk = 0;
};

} // namespace koravin
