#include "filter/block_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define STRANDEL_X86 1
#endif

namespace {

void MoveMemcpy(BYTE* dst, const BYTE* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void NoFence() {}

uint64_t StreamFrom(const CpuFeatures& f) {
    return f.cacheBytes != 0 ? f.cacheBytes : kAssumedCacheBytes;
}

}  // namespace

#ifdef STRANDEL_X86

// Vector code is compiled for its instruction set alone and runs only once
// CPUID has said the CPU has it: SSE2 is beyond the baseline of a 32-bit
// build, AVX2 beyond that of any. 32-bit Windows keeps the stack only
// 4-byte aligned, so there the entry points realign it for spills.
#if defined(__i386__)
#define STRANDEL_VECTOR_ENTRY __attribute__((force_align_arg_pointer))
#else
#define STRANDEL_VECTOR_ENTRY
#endif
#define STRANDEL_SSE2 __attribute__((target("sse2")))
#define STRANDEL_AVX2 __attribute__((target("avx2")))
#define STRANDEL_INLINE inline __attribute__((always_inline))

namespace {

// ---- SSE2: 16 bytes at a time ----

STRANDEL_SSE2 STRANDEL_INLINE __m128i Load16(const BYTE* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
STRANDEL_SSE2 STRANDEL_INLINE void Store16(BYTE* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Fewer than 64 bytes: the first and the last piece of the largest size
// that fits, overlapping in the middle. Every load comes before the stores.
STRANDEL_SSE2 STRANDEL_INLINE void MoveUnder64(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes >= 32) {
        const __m128i a = Load16(src), b = Load16(src + 16);
        const __m128i c = Load16(src + bytes - 32), d = Load16(src + bytes - 16);
        Store16(dst, a);
        Store16(dst + 16, b);
        Store16(dst + bytes - 32, c);
        Store16(dst + bytes - 16, d);
    } else if (bytes >= 16) {
        const __m128i a = Load16(src), b = Load16(src + bytes - 16);
        Store16(dst, a);
        Store16(dst + bytes - 16, b);
    } else if (bytes >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + bytes - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + bytes - 8, &b, 8);
    } else if (bytes >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + bytes - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + bytes - 4, &b, 4);
    } else if (bytes > 0) {  // 1 to 3: first, middle, last
        const BYTE a = src[0], b = src[bytes / 2], c = src[bytes - 1];
        dst[0] = a;
        dst[bytes / 2] = b;
        dst[bytes - 1] = c;
    }
}

// 64 bytes from src to dst, all four loads before the stores, so a block
// that overlaps the one before reads only source bytes.
STRANDEL_SSE2 STRANDEL_INLINE void Move64(BYTE* dst, const BYTE* src) {
    const __m128i a = Load16(src), b = Load16(src + 16), c = Load16(src + 32), d = Load16(src + 48);
    Store16(dst, a);
    Store16(dst + 16, b);
    Store16(dst + 32, c);
    Store16(dst + 48, d);
}

STRANDEL_SSE2 STRANDEL_INLINE void Stream64(BYTE* dst, const BYTE* src) {
    const __m128i a = Load16(src), b = Load16(src + 16), c = Load16(src + 32), d = Load16(src + 48);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
}

STRANDEL_VECTOR_ENTRY STRANDEL_SSE2 void MoveSse2(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        MoveUnder64(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) Move64(dst + i, src + i);
    if (i < bytes) Move64(dst + bytes - 64, src + bytes - 64);  // overlaps the block before
}

// Where a copy to `dst` has its whole 64-byte destination lines: from
// `head` to `end`; none when `end` is 0.
struct WholeLines {
    size_t head = 0;
    size_t end = 0;
};

STRANDEL_INLINE WholeLines WholeLinesOf(const BYTE* dst, size_t bytes) {
    WholeLines w;
    w.head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    if (bytes >= w.head + 64) w.end = w.head + (bytes - w.head) / 64 * 64;
    return w;
}

// Whole 64-byte destination lines with streaming stores, the partial lines
// at either end with ordinary ones. No line gets both kinds: one that does
// leaves the write-combining buffer half full and is read for ownership.
STRANDEL_VECTOR_ENTRY STRANDEL_SSE2 void StreamLines(BYTE* dst, const BYTE* src, size_t bytes) {
    const WholeLines w = WholeLinesOf(dst, bytes);
    if (w.end == 0) {
        MoveSse2(dst, src, bytes);
        return;
    }
    MoveUnder64(dst, src, w.head);
    for (size_t i = w.head; i < w.end; i += 64) Stream64(dst + i, src + i);
    MoveUnder64(dst + w.end, src + w.end, bytes - w.end);
}

STRANDEL_VECTOR_ENTRY STRANDEL_SSE2 void DrainStreamingStores() { _mm_sfence(); }

// ---- AVX2: 32 bytes at a time ----

STRANDEL_AVX2 STRANDEL_INLINE __m256i Load32(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
STRANDEL_AVX2 STRANDEL_INLINE void Store32(BYTE* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

STRANDEL_AVX2 STRANDEL_INLINE void Move128(BYTE* dst, const BYTE* src) {
    const __m256i a = Load32(src), b = Load32(src + 32), c = Load32(src + 64), d = Load32(src + 96);
    Store32(dst, a);
    Store32(dst + 32, b);
    Store32(dst + 64, c);
    Store32(dst + 96, d);
}

STRANDEL_VECTOR_ENTRY STRANDEL_AVX2 void MoveAvx2(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        MoveUnder64(dst, src, bytes);
        return;
    }
    if (bytes < 128) {  // the first and the last 64, overlapping
        const __m256i a = Load32(src), b = Load32(src + 32);
        const __m256i c = Load32(src + bytes - 64), d = Load32(src + bytes - 32);
        Store32(dst, a);
        Store32(dst + 32, b);
        Store32(dst + bytes - 64, c);
        Store32(dst + bytes - 32, d);
        return;
    }
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) Move128(dst + i, src + i);
    if (i < bytes) Move128(dst + bytes - 128, src + bytes - 128);  // overlaps the block before
}

STRANDEL_AVX2 STRANDEL_INLINE void Stream64Avx2(BYTE* dst, const BYTE* src) {
    const __m256i a = Load32(src), b = Load32(src + 32);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), b);
}

// StreamLines with 32-byte stores: one core reaches more of the memory's
// bandwidth with them than with 16-byte ones (bench/RESULTS.md).
STRANDEL_VECTOR_ENTRY STRANDEL_AVX2 void StreamLinesAvx2(BYTE* dst, const BYTE* src,
                                                         size_t bytes) {
    const WholeLines w = WholeLinesOf(dst, bytes);
    if (w.end == 0) {
        MoveAvx2(dst, src, bytes);
        return;
    }
    MoveUnder64(dst, src, w.head);
    for (size_t i = w.head; i < w.end; i += 64) Stream64Avx2(dst + i, src + i);
    MoveUnder64(dst + w.end, src + w.end, bytes - w.end);
}

// ---- fast strings ----

// With ERMS and FSRM, `rep movsb` is the CPU's own copy loop: long ones
// beat every store loop on the CPU measured (bench/RESULTS.md), and short
// ones start quickly. Correct, if slower, on any x86.
void MoveStrings(BYTE* dst, const BYTE* src, size_t bytes) {
    __asm__ volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(bytes) : : "memory");
}

// ---- CPUID ----

constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EbxErms = 1u << 9;
constexpr unsigned kLeaf7EdxFsrm = 1u << 4;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kXcr0SseAvx = 0x6;  // the OS saves the XMM and YMM state

constexpr unsigned kIntelCacheLeaf = 4;
constexpr unsigned kAmdCacheLeaf = 0x8000001d;
constexpr unsigned kCacheData = 1, kCacheUnified = 3;
constexpr unsigned kMaxCacheSubleaves = 16;  // a bound, whatever CPUID answers

// The largest data or unified cache that a deterministic cache leaf
// (Intel's 4, AMD's 0x8000001D: the same layout) describes, 0 for none.
// These leaves give the cache one core shares, where AMD's older leaf
// 0x80000006 may give a whole machine's, many times too large, in a guest.
uint64_t LargestCache(unsigned leaf) {
    uint64_t largest = 0;
    for (unsigned sub = 0; sub < kMaxCacheSubleaves; ++sub) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(leaf, sub, a, b, c, d);
        const unsigned type = a & 0x1f;
        if (type == 0) break;  // no more caches
        if (type != kCacheData && type != kCacheUnified) continue;
        const uint64_t ways = ((b >> 22) & 0x3ff) + 1;
        const uint64_t partitions = ((b >> 12) & 0x3ff) + 1;
        const uint64_t line = (b & 0xfff) + 1;
        const uint64_t perSet = ways * partitions * line;  // at most 2^32
        const uint64_t sets = uint64_t{c} + 1;              // at most 2^32
        if (sets > UINT64_MAX / perSet) continue;            // no such cache
        largest = std::max(largest, perSet * sets);
    }
    return largest;
}

uint64_t LastLevelCacheBytes() {
    uint64_t bytes = 0;
    if (__get_cpuid_max(0, nullptr) >= kIntelCacheLeaf) bytes = LargestCache(kIntelCacheLeaf);
    if (bytes == 0 && __get_cpuid_max(0x80000000, nullptr) >= kAmdCacheLeaf) {
        bytes = LargestCache(kAmdCacheLeaf);
    }
    return bytes;
}

// XCR0, read only after CPUID said OSXSAVE (xgetbv faults otherwise).
unsigned long long ExtendedControlRegister0() {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.sse2 = (d & bit_SSE2) != 0;
    f.cacheBytes = LastLevelCacheBytes();
    const bool avxSaved = (c & bit_OSXSAVE) && (c & kLeaf1EcxAvx) &&
                          (ExtendedControlRegister0() & kXcr0SseAvx) == kXcr0SseAvx;
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = f.sse2 && avxSaved && (b & kLeaf7EbxAvx2);
    f.fastStrings = (b & kLeaf7EbxErms) && (d & kLeaf7EdxFsrm);
    return f;
}

CopyMethods CopyMethodsFor(const CpuFeatures& f) {
    CopyMethods m = {MoveMemcpy, MoveMemcpy, MoveMemcpy, MoveMemcpy,
                     MoveMemcpy, NoFence,    StreamFrom(f)};
    if (f.sse2) {
        m.row = MoveSse2;
        m.bigBlock = StreamLines;
        m.streamRow = StreamLines;
        m.fence = DrainStreamingStores;
    }
    if (f.avx2) {
        m.row = MoveAvx2;
        m.bigBlock = StreamLinesAvx2;
        m.streamRow = StreamLinesAvx2;
    }
    if (f.fastStrings) {
        m.longRow = MoveStrings;
        m.block = MoveStrings;
    }
    return m;
}

std::vector<NamedMover> UsableMovers() {
    const CpuFeatures f = DetectCpuFeatures();
    std::vector<NamedMover> out = {{"memcpy", MoveMemcpy, false}, {"strings", MoveStrings, false}};
    if (f.sse2) {
        out.push_back({"sse2", MoveSse2, false});
        out.push_back({"stream", StreamLines, true});
    }
    if (f.avx2) {
        out.push_back({"avx2", MoveAvx2, false});
        out.push_back({"stream-avx2", StreamLinesAvx2, true});
    }
    return out;
}

#else  // not x86: the library's memcpy for every shape

CpuFeatures DetectCpuFeatures() { return {}; }

CopyMethods CopyMethodsFor(const CpuFeatures& f) {
    return {MoveMemcpy, MoveMemcpy, MoveMemcpy, MoveMemcpy, MoveMemcpy, NoFence, StreamFrom(f)};
}

std::vector<NamedMover> UsableMovers() { return {{"memcpy", MoveMemcpy, false}}; }

#endif

namespace {

// Chosen during the module's static initialisation, before any frame can
// arrive; nothing copies a frame from a static initialiser.
const CopyMethods g_chosen = CopyMethodsFor(DetectCpuFeatures());

}  // namespace

const CopyMethods& ChosenCopyMethods() { return g_chosen; }
