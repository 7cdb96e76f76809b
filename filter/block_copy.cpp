#include "filter/block_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)

namespace {

inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Stream(BYTE* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// 64 bytes from src + i to dst + i; all four loads before the stores, so an
// overlapping tail block reads only source bytes.
inline void Copy64(BYTE* dst, const BYTE* src, size_t i) {
    const __m128i a = Load(src + i), b = Load(src + i + 16), c = Load(src + i + 32),
                  d = Load(src + i + 48);
    Store(dst + i, a);
    Store(dst + i + 16, b);
    Store(dst + i + 32, c);
    Store(dst + i + 48, d);
}

}  // namespace

void CopyShortRow(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) Copy64(dst, src, i);
    if (i < bytes) Copy64(dst, src, bytes - 64);  // the last block overlaps the one before
}

void StreamRow(BYTE* dst, const BYTE* src, size_t bytes) {
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    // Streaming stores need 16-byte aligned addresses: an ordinary store
    // covers the head up to the first one, and another the tail.
    Store(dst, Load(src));
    size_t i = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = Load(src + i), b = Load(src + i + 16), c = Load(src + i + 32),
                      d = Load(src + i + 48);
        Stream(dst + i, a);
        Stream(dst + i + 16, b);
        Stream(dst + i + 32, c);
        Stream(dst + i + 48, d);
    }
    for (; i + 16 <= bytes; i += 16) Stream(dst + i, Load(src + i));
    if (i < bytes) Store(dst + bytes - 16, Load(src + bytes - 16));
}

void StreamFence() { _mm_sfence(); }

#else  // no SSE2: the library's memcpy for every shape

void CopyShortRow(BYTE* dst, const BYTE* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void StreamRow(BYTE* dst, const BYTE* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void StreamFence() {}

#endif
