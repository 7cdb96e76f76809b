// The COM task allocator over malloc, with a countdown that injects one
// allocation failure and a count of live blocks for leak checks.
#include <atomic>
#include <cstdlib>

#include "compat/compat.h"
#include "compat/testing.h"

namespace {

constexpr long long kDisarmed = -1;

// Allocations left before the injected failure; kDisarmed when none is due.
std::atomic<long long> g_allocsBeforeFault{kDisarmed};
std::atomic<size_t> g_blocksOutstanding{0};

// True if this allocation attempt is the one chosen to fail.
bool ConsumeFault() {
    long long left = g_allocsBeforeFault.load();
    for (;;) {
        if (left < 0) return false;
        const long long next = left == 0 ? kDisarmed : left - 1;
        if (g_allocsBeforeFault.compare_exchange_weak(left, next)) return left == 0;
    }
}

// malloc(0) may return null; COM hands out a unique block instead.
size_t NonZero(SIZE_T cb) { return cb == 0 ? 1 : cb; }

}  // namespace

EXTERN_C LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    if (ConsumeFault()) return nullptr;
    void* p = std::malloc(NonZero(cb));
    if (p) ++g_blocksOutstanding;
    return p;
}

EXTERN_C LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    if (ConsumeFault()) return nullptr;
    return std::realloc(pv, cb);  // on failure pv stays valid and counted
}

EXTERN_C void WINAPI CoTaskMemFree(LPVOID pv) {
    if (!pv) return;
    --g_blocksOutstanding;
    std::free(pv);
}

namespace compat_testing {

void FailTaskMemAllocAfter(size_t n) { g_allocsBeforeFault = static_cast<long long>(n); }

void ResetFaults() { g_allocsBeforeFault = kDisarmed; }

size_t TaskMemBlocksOutstanding() { return g_blocksOutstanding.load(); }

}  // namespace compat_testing
