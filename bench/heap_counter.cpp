/*
 * Replaces the C allocator and operator new and delete for the whole program, so that heap calls
 * update two global counters on their way to glibc. Blocks handed out pass through Counted and
 * blocks given back through Release, while realloc settles the old block itself. A caller measures
 * a stretch of code by taking HeapNow before and after it and subtracting. Without
 * BENCH_COUNT_HEAP only two stubs are built and the allocator is left alone.
 */
#include "bench/heap_counter.h"

#if defined(BENCH_COUNT_HEAP)

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator under its exported internal names: the
// replacements below count and forward to these.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t align, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

// Both counters are constant-initialized, so they are ready for allocations made before main, by
// other static initializers for example.
std::atomic<uint64_t> g_allocations{0};
std::atomic<int64_t> g_liveBytes{0};

// Adds the usable size, not the size asked for, because a later free has only the pointer to go by
// and must subtract the same number. A failed allocation passes through as null and is not
// counted.
void* Counted(void* p) {
    if (p != nullptr) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                              std::memory_order_relaxed);
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    // The size has to be read before the block is freed; afterwards the pointer may not be
    // inspected.
    g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    __libc_free(p);
}

// Calls __libc_malloc directly, since going through the malloc below would count the block twice.
// Zero bytes become one, as operator new must return a real pointer even then. On failure the
// installed new handler gets a chance to free memory before the next try; with no handler the
// answer is null, which OrThrow turns into bad_alloc for the throwing forms.
void* NewBlock(size_t size) {
    for (;;) {
        if (void* p = Counted(__libc_malloc(size == 0 ? 1 : size))) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void* NewAligned(size_t size, std::align_val_t align) {
    const size_t a = static_cast<size_t>(align);
    for (;;) {
        if (void* p = Counted(__libc_memalign(a, size == 0 ? 1 : size))) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void* OrThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace bench {
bool HeapCounterEnabled() { return true; }
// Two separate relaxed loads, not one snapshot: while other threads allocate, the pair may not
// belong to the same instant.
HeapCounts HeapNow() {
    return {g_allocations.load(std::memory_order_relaxed),
            g_liveBytes.load(std::memory_order_relaxed)};
}
}  // namespace bench

// --- the C allocator ---
extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
// A successful resize counts as one more allocation even if the block stays in place. Growing a
// block from 24 usable bytes to 40 subtracts 24 and adds 40, so liveBytes rises by 16.
void* realloc(void* p, size_t size) {
    if (p == nullptr) return malloc(size);
    // Taken first, because __libc_realloc may free p.
    const int64_t before = static_cast<int64_t>(malloc_usable_size(p));
    void* q = __libc_realloc(p, size);
    // Null with a nonzero size means failure: the old block is still live and stays counted. Null
    // with size 0 means glibc has freed it, so its bytes come off.
    if (q != nullptr || size == 0) g_liveBytes.fetch_sub(before, std::memory_order_relaxed);
    return Counted(q);
}
void free(void* p) { Release(p); }
void* memalign(size_t align, size_t size) { return Counted(__libc_memalign(align, size)); }
void* aligned_alloc(size_t align, size_t size) { return Counted(__libc_memalign(align, size)); }
int posix_memalign(void** out, size_t align, size_t size) {
    // The alignment must be a power of two no smaller than a pointer: 24 fails because 24 & 23 is
    // 16. Errors are returned, and out is left untouched.
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = Counted(__libc_memalign(align, size));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t size) { return Counted(__libc_valloc(size)); }
void* pvalloc(size_t size) { return Counted(__libc_pvalloc(size)); }
}

// --- operator new and delete, every form ---
void* operator new(size_t size) { return OrThrow(NewBlock(size)); }
void* operator new[](size_t size) { return OrThrow(NewBlock(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(size_t size, std::align_val_t a) { return OrThrow(NewAligned(size, a)); }
void* operator new[](size_t size, std::align_val_t a) { return OrThrow(NewAligned(size, a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAligned(size, a);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAligned(size, a);
}
// Every delete form can ignore its size and alignment, since blocks from __libc_malloc and
// __libc_memalign alike go back through __libc_free.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

#else  // no safe way to replace the allocator here: nothing is counted

namespace bench {
bool HeapCounterEnabled() { return false; }
// Zeros here mean not counted; HeapCounterEnabled tells them from a run that allocated nothing.
HeapCounts HeapNow() { return {}; }
}  // namespace bench

#endif
