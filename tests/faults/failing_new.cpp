/*
 * Replaces the global allocation operators with ones that can count requests and refuse a chosen
 * one. Each operator new form goes through one of two helpers, which ask ShouldFail before
 * touching the heap; the form then turns a null into std::bad_alloc or returns it. The functions
 * in namespace faults set the shared atomics that ShouldFail reads, and their results stay
 * readable after disarming. Each operator delete form must match the heap call behind its operator
 * new.
 */
#include "tests/faults/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Touched by the replaced operators from any thread (GoogleTest's, ours),
// so atomics; the tests arm and disarm on one thread.
std::atomic<bool> g_armed{false};
// Tells a failing run from a counting one; both are armed.
std::atomic<bool> g_failing{false};
std::atomic<size_t> g_seen{0};
std::atomic<size_t> g_failAt{0};  // 1-based index of the allocation to fail
std::atomic<bool> g_injected{false};

// True when this allocation is the one to fail.
bool ShouldFail() {
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    // fetch_add gives the old value, hence the + 1. Each allocation gets its own index even across
    // threads, so at most one matches: with g_failAt at 3 the third fails and the fourth succeeds,
    // though still armed.
    const size_t index = g_seen.fetch_add(1) + 1;
    if (!g_failing.load() || index != g_failAt.load()) return false;
    g_injected = true;
    return true;
}

void* Allocate(size_t size) {
    if (ShouldFail()) return nullptr;
    // malloc(0) may return null, which the callers would take for exhausted memory.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(size_t size, std::align_val_t align) {
    if (ShouldFail()) return nullptr;
    size_t a = static_cast<size_t>(align);
    // posix_memalign refuses alignments below the size of a pointer: 4 becomes 8 on a 64-bit
    // build.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
#if defined(_WIN32)
    p = _aligned_malloc(size == 0 ? 1 : size, a);
#else
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) p = nullptr;
#endif
    return p;
}

// Memory from _aligned_malloc must go back through _aligned_free, while posix_memalign's goes to
// plain free.
void FreeAligned(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

namespace faults {

void FailAllocationAfter(size_t n) {
    // Disarmed first and armed last, so no allocation is judged against half-reset state.
    g_armed = false;
    g_seen = 0;
    g_injected = false;
    // The index is 1-based: n = 0 fails the very first allocation.
    g_failAt = n + 1;
    g_failing = true;
    g_armed = true;
}

void CountAllocations() {
    g_armed = false;
    g_seen = 0;
    g_injected = false;
    // g_failAt keeps its old value, which ShouldFail ignores while this is false.
    g_failing = false;
    g_armed = true;
}

void Disarm() {
    // The counters are left alone, so a test can read them afterwards.
    g_armed = false;
}
size_t AllocationsSeen() {
    // Includes the allocation that was made to fail.
    return g_seen.load();
}
bool FailureInjected() {
    return g_injected.load();
}

}  // namespace faults

void* operator new(size_t size) {
    void* p = Allocate(size);
    // Throws at once, without calling a new-handler.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(size_t size, std::align_val_t align) {
    void* p = AllocateAligned(size, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size, std::align_val_t align) {
    void* p = AllocateAligned(size, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
// The nothrow forms of delete run when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
// Size and alignment are not needed to free the block, but the aligned forms must still avoid
// plain free on Windows.
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(p);
}
