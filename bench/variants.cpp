#include "bench/variants.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/block_copy.h"
#include "filter/row_copy.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define BENCH_X86 1
#endif

namespace bench {
namespace {

using RowFn = void (*)(BYTE* dst, const BYTE* src, size_t bytes);

// Packed rows (both pitches equal to the row) go as one memcpy, as in the
// filter; padded rows go one by one through copyRow.
template <RowFn copyRow>
void CopyPlanes(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        if (p.srcPitch == p.dstPitch && static_cast<size_t>(p.dstPitch) == p.rowBytes) {
            std::memcpy(d, s, p.rowBytes * static_cast<size_t>(p.rows));
            continue;
        }
        for (int r = 0; r < p.rows; ++r) {
            copyRow(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
}

void CopyRowByRow(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        for (int r = 0; r < p.rows; ++r) {
            std::memcpy(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
}

void CopyContiguousAgain(const Geometry& g, const BYTE* src, BYTE* dst) {
    std::memcpy(dst, src, SourceBytes(g));
}

#ifdef BENCH_X86
void MemcpyRow(BYTE* dst, const BYTE* src, size_t bytes) { std::memcpy(dst, src, bytes); }

// 64 bytes per step; the last 64 bytes (or fewer for short rows) are done
// with loads and stores that may overlap what was already copied.
void RowSse2(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    if (i < bytes) {
        const size_t t = bytes - 64;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t + 48), d);
    }
}

__attribute__((target("avx"))) void RowAvx(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 128) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
    }
    if (i < bytes) {
        const size_t t = bytes - 128;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t + 96), d);
    }
    _mm256_zeroupper();
}

// Streaming stores: the destination goes to memory without being read
// first. 16-byte aligned stores, so the head up to the first aligned
// address and the tail are copied with ordinary unaligned stores.
void RowStream(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    for (; i + 16 <= bytes; i += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    if (i < bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16)));
    }
}

// Every plane with streaming stores, packed ones as one long row.
void CopyStreaming(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        if (p.srcPitch == p.dstPitch && static_cast<size_t>(p.dstPitch) == p.rowBytes) {
            RowStream(d, s, p.rowBytes * static_cast<size_t>(p.rows));
            continue;
        }
        for (int r = 0; r < p.rows; ++r) {
            RowStream(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
    _mm_sfence();  // streaming stores are weakly ordered: publish them
}

// The filter's copy, except that a frame whose destination extent is at
// least kNtFrameBytes goes with streaming stores, row by row for rows
// of at least kNtRowBytes: such a frame cannot stay in the cache anyway
// (it is larger than a 1080p frame, a good part of a last-level cache), so
// writing it around the cache saves the reads for ownership. Short rows
// would leave partial lines in the write-combining buffers, which is far
// slower than ordinary stores.
constexpr size_t kNtFrameBytes = size_t{8} << 20;
constexpr size_t kNtRowBytes = 1024;

void CopyLargeStreaming(const Geometry& g, const BYTE* src, BYTE* dst) {
    if (DestinationBytes(g) < kNtFrameBytes) {
        CopyPlanes<MemcpyRow>(g, src, dst);
        return;
    }
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        if (p.srcPitch == p.dstPitch && static_cast<size_t>(p.dstPitch) == p.rowBytes) {
            RowStream(d, s, p.rowBytes * static_cast<size_t>(p.rows));
            continue;
        }
        const RowFn row = p.rowBytes >= kNtRowBytes ? RowStream : MemcpyRow;
        for (int r = 0; r < p.rows; ++r) {
            row(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
    _mm_sfence();
}

// The filter's copy with rows shorter than kInlineRowBytes copied by the
// inline loop above instead of a call to memcpy each: for short rows the
// call costs as much as the copy.
constexpr size_t kInlineRowBytes = 1024;

void RowShortInline(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < kInlineRowBytes) {
        RowSse2(dst, src, bytes);
    } else {
        std::memcpy(dst, src, bytes);
    }
}

// 4K-aliasing: a load whose address matches a pending store's in the low 12
// bits waits for it. A forward copy whose destination lies just ahead of
// its source, modulo 4096, loads ahead into exactly the addresses it has
// just stored, and every block waits. With a padded destination the offset
// drifts by the padding each row, so a share of the rows always falls into
// that window; copying those rows from the end keeps the loads below the
// pending stores.
constexpr uintptr_t kAliasWindow = 512;

bool Aliases(const BYTE* dst, const BYTE* src) {
    const uintptr_t d = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & 4095;
    return d != 0 && d < kAliasWindow;
}

void RowSse2Backward(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = bytes;
    while (i >= 64) {
        i -= 64;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
    }
    if (i > 0) {  // the head, overlapping the first block copied last
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), d);
    }
}

// memcpy for the row, or the backward loop when the row would alias.
void RowAntiAlias(BYTE* dst, const BYTE* src, size_t bytes) {
    if (Aliases(dst, src)) {
        RowSse2Backward(dst, src, bytes);
    } else {
        std::memcpy(dst, src, bytes);
    }
}

// The filter's copy, except that a frame whose destination pitch equals
// its width is one contiguous block on both sides (YV12's chroma run
// follows its luma directly there) and goes as one memcpy, not one per
// plane.
void CopyWholeWhenPacked(const Geometry& g, const BYTE* src, BYTE* dst) {
    if (g.stride == g.width) {
        std::memcpy(dst, src, SourceBytes(g));
        return;
    }
    CopyPlanes<MemcpyRow>(g, src, dst);
}

// The filter's copy before it chose its movers by CPU (kept to race the
// current one): a frame packed on both sides as one memcpy (onecopy),
// frames of kNtFrameBytes and more with streaming stores (large-nt,
// rows of kNtRowBytes and more), other padded rows under
// kInlineRowBytes by the SSE2 loop (short-sse2), longer ones by memcpy.
void CopyPrevious(const Geometry& g, const BYTE* src, BYTE* dst) {
    const bool stream = DestinationBytes(g) >= kNtFrameBytes;
    if (g.stride == g.width) {  // one contiguous block on both sides
        if (stream) {
            RowStream(dst, src, SourceBytes(g));
            _mm_sfence();
        } else {
            std::memcpy(dst, src, SourceBytes(g));
        }
        return;
    }
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        if (p.srcPitch == p.dstPitch && static_cast<size_t>(p.dstPitch) == p.rowBytes) {
            const size_t bytes = p.rowBytes * static_cast<size_t>(p.rows);
            if (stream) {
                RowStream(d, s, bytes);
            } else {
                std::memcpy(d, s, bytes);
            }
            continue;
        }
        RowFn row = p.rowBytes < kInlineRowBytes ? RowSse2 : MemcpyRow;
        if (stream && p.rowBytes >= kNtRowBytes) row = RowStream;
        for (int r = 0; r < p.rows; ++r) {
            row(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
    if (stream) _mm_sfence();
}

// The filter's row copiers with the given methods.
void CopyWith(const CopyMethods& m, const Geometry& g, const BYTE* src, BYTE* dst) {
    CopyFrameRowsWith(m, FourccOf(g.layout), g.width, g.height, src, g.stride, dst);
}

// The filter's copy with the methods a CPU with fewer features gets.
template <bool avx2, bool fastStrings>
void CopyWithFeatures(const Geometry& g, const BYTE* src, BYTE* dst) {
    CpuFeatures f;
    f.sse2 = true;
    f.avx2 = avx2;
    f.fastStrings = fastStrings;
    static const CopyMethods methods = CopyMethodsFor(f);
    CopyWith(methods, g, src, dst);
}

void RowMovsb(BYTE* dst, const BYTE* src, size_t bytes) {
    __asm__ volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(bytes) : : "memory");
}

// `rep movsb` per row with a row ahead touched first: the first kLines
// cache lines (0: all) of the row kPrefetchRows ahead, the source's with
// prefetcht0 and the destination's with prefetchw. Whether the prefetcher,
// not the string copy, is what per-row `rep movsb` loses cold. Every row
// goes by itself, packed ones too.
template <int kPrefetchRows, size_t kLines>
void CopyPlanesMovsbPrefetched(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        const BYTE* s = src + p.srcOffset;
        BYTE* d = dst + p.dstOffset;
        for (int r = 0; r < p.rows; ++r) {
            if (r + kPrefetchRows < p.rows) {
                const BYTE* ps = s + static_cast<ptrdiff_t>(kPrefetchRows) * p.srcPitch;
                BYTE* pd = d + static_cast<ptrdiff_t>(kPrefetchRows) * p.dstPitch;
                const size_t upTo = kLines == 0 ? p.rowBytes : std::min(p.rowBytes, kLines * 64);
                for (size_t i = 0; i < upTo; i += 64) {
                    __builtin_prefetch(ps + i, 0, 3);
                    __builtin_prefetch(pd + i, 1, 3);
                }
            }
            RowMovsb(d, s, p.rowBytes);
            s += p.srcPitch;
            d += p.dstPitch;
        }
    }
}

// What a padded frame's copy costs apart from its padding: the same bytes
// as the baseline, one contiguous block on both sides, but cut where the
// frame's rows end (each plane's row length) and copied piece by piece
// with `rep movsb`. Level with memcpy: the padding is the cost; below it:
// cutting the copy into rows is.
void CopyFlatInRowPieces(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        const size_t bytes = p.rowBytes * static_cast<size_t>(p.rows);
        for (size_t i = 0; i < bytes; i += p.rowBytes) {
            RowMovsb(dst + p.srcOffset + i, src + p.srcOffset + i, p.rowBytes);
        }
    }
}

// The baseline's block with the filter's loop for short rows (AVX2 or
// SSE2, ChosenCopyMethods().row) instead of the C library's memcpy: what
// a store loop reaches on one contiguous block.
void CopyFlatWithRowLoop(const Geometry& g, const BYTE* src, BYTE* dst) {
    ChosenCopyMethods().row(dst, src, SourceBytes(g));
}

// The mover of this build named `name` (block_copy.h), or null.
const NamedMover* MoverNamed(const char* name) {
    static const std::vector<NamedMover> movers = UsableMovers();
    for (const NamedMover& m : movers) {
        if (std::strcmp(m.name, name) == 0) return &m;
    }
    return nullptr;
}

// The fastest copy of a frame's payload this CPU has, hot and cold: one
// contiguous block like the baseline, by `rep movsb` (fastest while the
// frame is partly in the cache) or by the widest streaming stores (fastest
// from memory). The filter's copy is judged against the faster of these
// and memcpy.
void CopyFlatStrings(const Geometry& g, const BYTE* src, BYTE* dst) {
    RowMovsb(dst, src, SourceBytes(g));
}

void CopyFlatStreamed(const Geometry& g, const BYTE* src, BYTE* dst) {
    static const NamedMover* const mover =
        MoverNamed("stream-avx2") ? MoverNamed("stream-avx2") : MoverNamed("stream");
    mover->move(dst, src, SourceBytes(g));
    _mm_sfence();
}

// The filter's copy with the streaming choice forced one way: every frame
// streamed, or none; and with 16-byte streaming stores where it streams.
template <bool kStreamAll>
void CopyStreamingForced(const Geometry& g, const BYTE* src, BYTE* dst) {
    static const CopyMethods methods = [] {
        CopyMethods m = ChosenCopyMethods();
        m.streamFrom = kStreamAll ? 0 : UINT64_MAX;
        return m;
    }();
    CopyWith(methods, g, src, dst);
}

void CopyStreaming16(const Geometry& g, const BYTE* src, BYTE* dst) {
    static const CopyMethods methods = [] {
        CopyMethods m = ChosenCopyMethods();
        m.bigBlock = m.streamRow = MoverNamed("stream")->move;
        return m;
    }();
    CopyWith(methods, g, src, dst);
}

// The filter's copy as it chose streaming before it knew the cache: a
// frame whose destination reaches 8 MiB streamed with 16-byte stores,
// packed ones still by `rep movsb` where the CPU has fast strings.
void CopyByExtent(const Geometry& g, const BYTE* src, BYTE* dst) {
    static const CopyMethods cached = [] {
        CopyMethods m = ChosenCopyMethods();
        m.streamFrom = UINT64_MAX;
        return m;
    }();
    static const CopyMethods streamed = [] {
        CopyMethods m = ChosenCopyMethods();
        m.streamFrom = 0;
        m.bigBlock = m.block;
        m.streamRow = MoverNamed("stream")->move;
        return m;
    }();
    CopyWith(DestinationBytes(g) >= kNtFrameBytes ? streamed : cached, g, src, dst);
}
#endif

}  // namespace

std::vector<Copier> VariantCopiers() {
    std::vector<Copier> out = {{"rowwise", CopyRowByRow, false, false, true},
                               {"control", CopyContiguousAgain, false, false, false}};
#ifdef BENCH_X86
    out.push_back({"previous", CopyPrevious, false, false, true});
    out.push_back({"sse2-only", CopyWithFeatures<false, false>, false, true, true});
    out.push_back({"no-strings", CopyWithFeatures<true, false>, false, true, true});
    out.push_back({"sse2", CopyPlanes<RowSse2>, false, true, true});
    out.push_back({"short-sse2", CopyPlanes<RowShortInline>, false, true, true});
    out.push_back({"movsb", CopyPlanes<RowMovsb>, false, true, true});
    out.push_back({"movsb-pf2", CopyPlanesMovsbPrefetched<2, 0>, false, true, true});
    out.push_back({"movsb-head2", CopyPlanesMovsbPrefetched<2, 2>, false, true, true});
    if (__builtin_cpu_supports("avx")) out.push_back({"avx", CopyPlanes<RowAvx>, false, true, true});
    out.push_back({"antialias", CopyPlanes<RowAntiAlias>, false, true, true});
    out.push_back({"onecopy", CopyWholeWhenPacked, false, true, true});
    out.push_back({"stream", CopyStreaming, false, true, true});
    out.push_back({"large-nt", CopyLargeStreaming, false, true, true});
    out.push_back({"flat-pieces", CopyFlatInRowPieces, false, true, false});
    out.push_back({"flat-loop", CopyFlatWithRowLoop, false, true, false});
    out.push_back({"flat-movsb", CopyFlatStrings, false, false, false});
    out.push_back({"flat-stream", CopyFlatStreamed, false, false, false});
    out.push_back({"stream-all", CopyStreamingForced<true>, false, true, true});
    out.push_back({"stream-none", CopyStreamingForced<false>, false, true, true});
    out.push_back({"stream16", CopyStreaming16, false, true, true});
    out.push_back({"by-extent", CopyByExtent, false, true, true});
#endif
    return out;
}

}  // namespace bench
