// Heap counter: every allocation the program makes, through operator new
// (all its forms) and the C allocator, counted by replacements defined in
// heap_counter.cpp. Linked only into bench_transform, and only where they
// can be replaced safely (glibc, no sanitizer); elsewhere Enabled() is
// false and the counts stay 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct HeapCounts {
    uint64_t allocations = 0;  // calls that returned a block
    int64_t liveBytes = 0;     // usable bytes of the blocks not yet freed
};

bool HeapCounterEnabled();
HeapCounts HeapNow();

}  // namespace bench
