#pragma once

// The memory the allocator holds for the program, for the benchmarks' figures: the small blocks
// in use and the large ones it maps on their own (long vectors, a deque's map, pictures). Counting
// only the first would miss whatever outgrows the mmap threshold.
#include <cstddef>
#include <malloc.h>

namespace koravin::bench {

// 0 where the allocator cannot say, as under AddressSanitizer, which replaces it.
inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 0;
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace koravin::bench
