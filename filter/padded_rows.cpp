#include "filter/padded_rows.h"

#include <cstddef>

#include "filter/block_copy.h"
#include "filter/formats.h"
#include "filter/video_header.h"

namespace {

uint64_t WordAligned(uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// `rows` rows of `rowBytes`, from `srcPitch` apart to `dstPitch` apart.
void CopyRows(const BYTE* src, size_t srcPitch, BYTE* dst, size_t dstPitch, size_t rowBytes,
              size_t rows) {
    if (rowBytes == 0) return;
    const CopyMethods& m = ChosenCopyMethods();
    const ByteMover row = rowBytes < kLongRowBytes ? m.row : m.longRow;
    for (size_t i = 0; i < rows; ++i) row(dst + i * dstPitch, src + i * srcPitch, rowBytes);
}

}  // namespace

uint64_t PaddedFrameBytes(DWORD compression, LONG width, int64_t rows) {
    if (width < 0 || rows < 0) return 0;
    const VideoFormat* format = FindFormatByCompression(compression);
    if (format == nullptr) return 0;
    // Every factor is below 2^33, so no product reaches 2^64.
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t r = static_cast<uint64_t>(rows);
    switch (format->layout) {
        case FrameLayout::kPacked: return r * WordAligned(format->bytesPerPixel * w);
        case FrameLayout::kPlanar420: return r * WordAligned(w) + r * WordAligned(w / 2);
        case FrameLayout::kSemiPlanar420: return r * WordAligned(w) + (r / 2) * WordAligned(w);
    }
    return 0;
}

void CopyPaddedFrame(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG stride,
                     BYTE* dst) {
    if (width <= 0 || rows <= 0 || stride < width) return;
    const VideoFormat* format = FindFormatByCompression(compression);
    if (format == nullptr) return;
    const size_t w = static_cast<size_t>(width);
    const size_t r = static_cast<size_t>(rows);
    const size_t s = static_cast<size_t>(stride);
    if (format->layout == FrameLayout::kPacked) {
        const size_t b = format->bytesPerPixel;
        CopyRows(src, WordAligned(b * w), dst, b * s, b * w, r);
        return;
    }
    const size_t lumaPitch = WordAligned(w);
    CopyRows(src, lumaPitch, dst, s, w, r);
    if (format->layout == FrameLayout::kSemiPlanar420) {
        // r/2 rows of interleaved U and V, w bytes each, at the pitch.
        CopyRows(src + r * lumaPitch, lumaPitch, dst + r * s, s, w, r / 2);
        return;
    }
    // The chroma run, both planes' rows one after the other, as the
    // destination lays it out: width/2 + (stride-width)/2 apart (row_copy.h).
    const size_t chroma = w / 2;
    const size_t dstChromaPitch = chroma + (s - w) / 2;
    CopyRows(src + r * lumaPitch, WordAligned(chroma), dst + r * s, dstChromaPitch, chroma, r);
}
