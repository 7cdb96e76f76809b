#include "filter/row_copy.h"

#include <cstddef>

#include "filter/block_copy.h"
#include "filter/formats.h"
#include "filter/video_header.h"

namespace {

// Distance between two chroma rows of a YV12 destination: the halvings
// truncate toward zero, as the renderers that use this layout do.
int64_t ChromaPitch(int64_t width, int64_t stride) { return width / 2 + (stride - width) / 2; }

// End of the last of `rows` rows of `rowBytes`, `pitch` apart, from `start`.
uint64_t RunEnd(uint64_t start, uint64_t rows, uint64_t rowBytes, uint64_t pitch) {
    if (rows == 0 || rowBytes == 0) return 0;
    return start + (rows - 1) * pitch + rowBytes;
}

// The mover for a packed frame, whole.
ByteMover BlockMover(const CopyMethods& m, bool stream) { return stream ? m.bigBlock : m.block; }

// Copies `rows` rows of `rowBytes`: one block when both sides are packed,
// else row by row with the mover that suits the row (block_copy.h).
void CopyRun(const CopyMethods& m, const BYTE* src, ptrdiff_t srcPitch, BYTE* dst,
             ptrdiff_t dstPitch, size_t rowBytes, ptrdiff_t rows, bool stream) {
    if (rows <= 0 || rowBytes == 0) return;
    if (srcPitch == dstPitch && static_cast<size_t>(dstPitch) == rowBytes) {
        BlockMover(m, stream)(dst, src, rowBytes * static_cast<size_t>(rows));
        return;
    }
    ByteMover row = rowBytes < kLongRowBytes ? m.row : m.longRow;
    if (stream && rowBytes >= kStreamRowBytes) row = m.streamRow;
    for (ptrdiff_t i = 0; i < rows; ++i) row(dst + i * dstPitch, src + i * srcPitch, rowBytes);
}

// Whether a frame is written with streaming stores: its source and
// destination are more than the last-level cache keeps, so the destination
// would be evicted before it is used. Measured (bench/RESULTS.md): a padded
// frame goes row by row, and its rows copy at the cache's speed only while
// they are near the core, so streaming is ahead of them hot and cold from
// three quarters of the cache, behind at half of it (a padded RGB32 1080p
// frame, 16.3 MiB of a 32 MiB cache, hot: 0.69 of libyuv streamed), so a
// padded frame streams from three quarters; and while the delay line holds
// frames, a frame is read back from memory for every one written, and
// streaming is ahead at 4K, behind at 1080p: then any frame streams from
// half the cache.
bool StreamFrame(const CopyMethods& m, const FrameExtent& e, bool delaying, bool packed) {
    const uint64_t limit = delaying ? m.streamFrom / 2
                           : packed ? m.streamFrom
                                    : m.streamFrom - m.streamFrom / 4;
    // Each term is below 2^63: compare without a sum that could wrap.
    return e.cbRead >= limit || e.cbWrite >= limit - e.cbRead;
}

bool Copyable(LONG width, int64_t rows, LONG stride) {
    return width > 0 && rows > 0 && stride >= width;
}

// Rows of `pixelBytes` a pixel, one run.
void CopyPackedRows(const CopyMethods& m, DWORD compression, ptrdiff_t pixelBytes, LONG width,
                    LONG rows, const BYTE* src, LONG stride, BYTE* dst, bool delaying) {
    if (!Copyable(width, rows, stride)) return;
    FrameExtent extent;
    MeasureFrame(compression, width, rows, stride, &extent);  // valid: Copyable above
    const bool stream = StreamFrame(m, extent, delaying, stride == width);
    const ptrdiff_t rowBytes = pixelBytes * static_cast<ptrdiff_t>(width);
    CopyRun(m, src, rowBytes, dst, pixelBytes * static_cast<ptrdiff_t>(stride),
            static_cast<size_t>(rowBytes), rows, stream);
    if (stream) m.fence();
}

// The 4:2:0 layouts: the luma run, then one chroma run of `chromaRows` rows
// of `chromaBytes`, packed in the source and `chromaPitch` apart in the
// destination.
void CopyLumaAndChroma(const CopyMethods& m, DWORD compression, LONG width, LONG rows,
                       const BYTE* src, LONG stride, BYTE* dst, ptrdiff_t chromaBytes,
                       ptrdiff_t chromaPitch, ptrdiff_t chromaRows, bool delaying) {
    if (!Copyable(width, rows, stride)) return;
    FrameExtent extent;
    MeasureFrame(compression, width, rows, stride, &extent);  // valid: Copyable above
    const bool stream = StreamFrame(m, extent, delaying, stride == width);
    const ptrdiff_t w = width;
    const ptrdiff_t s = stride;
    if (s == w) {
        // Unpadded, the destination's layout is the source's: chroma follows
        // luma at once on both sides, so the frame is one block.
        BlockMover(m, stream)(dst, src, static_cast<size_t>(extent.cbRead));
    } else {
        CopyRun(m, src, w, dst, s, static_cast<size_t>(w), rows, stream);
        CopyRun(m, src + rows * w, chromaBytes, dst + rows * s, chromaPitch,
                static_cast<size_t>(chromaBytes), chromaRows, stream);
    }
    if (stream) m.fence();
}

}  // namespace

bool MeasureFrame(DWORD compression, LONG width, int64_t rows, LONG stride, FrameExtent* out) {
    const VideoFormat* format = FindFormatByCompression(compression);
    if (out == nullptr || format == nullptr || width < 0 || rows < 0 || stride < width) {
        return false;
    }
    if (rows > int64_t{1} << 31) return false;  // taller than any |biHeight|
    // Every factor is at most 2^31 (bytes a pixel: 4), so no product below
    // reaches 2^64.
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t s = static_cast<uint64_t>(stride);
    const uint64_t r = static_cast<uint64_t>(rows);
    FrameExtent e;
    switch (format->layout) {
        case FrameLayout::kPacked: {
            const uint64_t b = format->bytesPerPixel;
            e.cbRead = r * b * w;
            e.cbWrite = RunEnd(0, r, b * w, b * s);
            e.cbLaidOut = r * b * s;
            break;
        }
        case FrameLayout::kPlanar420:
        case FrameLayout::kSemiPlanar420: {
            // The luma run, then one chroma run: YV12's and I420's rows
            // chroma rows of w/2 at the chroma pitch, NV12's rows/2 rows of
            // w at the pitch.
            const bool planar = format->layout == FrameLayout::kPlanar420;
            const uint64_t chromaRows = planar ? r : r / 2;
            const uint64_t chromaBytes = planar ? w / 2 : w;
            const uint64_t chromaPitch =
                planar ? static_cast<uint64_t>(ChromaPitch(width, stride)) : s;
            e.cbRead = r * w + chromaRows * chromaBytes;
            const uint64_t lumaEnd = RunEnd(0, r, w, s);
            const uint64_t chromaEnd = RunEnd(r * s, chromaRows, chromaBytes, chromaPitch);
            e.cbWrite = chromaEnd > lumaEnd ? chromaEnd : lumaEnd;
            e.cbLaidOut = r * s + chromaRows * chromaPitch;
            break;
        }
    }
    *out = e;
    return true;
}

void CopyYUY2Rows(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                  bool delaying) {
    CopyYUY2RowsWith(ChosenCopyMethods(), width, rows, src, stride, dst, delaying);
}

void CopyYV12Planes(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                    bool delaying) {
    CopyYV12PlanesWith(ChosenCopyMethods(), width, rows, src, stride, dst, delaying);
}

void CopyYUY2RowsWith(const CopyMethods& m, LONG width, LONG rows, const BYTE* src, LONG stride,
                      BYTE* dst, bool delaying) {
    CopyPackedRows(m, kFourccYUY2, 2, width, rows, src, stride, dst, delaying);
}

void CopyYV12PlanesWith(const CopyMethods& m, LONG width, LONG rows, const BYTE* src, LONG stride,
                        BYTE* dst, bool delaying) {
    // The chroma run: V rows then U rows, rows of them in all.
    CopyLumaAndChroma(m, kFourccYV12, width, rows, src, stride, dst, width / 2,
                      static_cast<ptrdiff_t>(ChromaPitch(width, stride)), rows, delaying);
}

void CopyFrameRows(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG stride,
                   BYTE* dst, bool delaying) {
    CopyFrameRowsWith(ChosenCopyMethods(), compression, width, rows, src, stride, dst, delaying);
}

void CopyFrameRowsWith(const CopyMethods& m, DWORD compression, LONG width, LONG rows,
                       const BYTE* src, LONG stride, BYTE* dst, bool delaying) {
    const VideoFormat* format = FindFormatByCompression(compression);
    if (format == nullptr) return;
    switch (format->layout) {
        case FrameLayout::kPacked:
            CopyPackedRows(m, compression, static_cast<ptrdiff_t>(format->bytesPerPixel), width,
                           rows, src, stride, dst, delaying);
            break;
        case FrameLayout::kPlanar420:
            CopyYV12PlanesWith(m, width, rows, src, stride, dst, delaying);
            break;
        case FrameLayout::kSemiPlanar420:  // rows/2 rows of U and V pairs, at the pitch
            CopyLumaAndChroma(m, compression, width, rows, src, stride, dst, width, stride,
                              rows / 2, delaying);
            break;
    }
}

void RelayFrameRows(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG srcStride,
                    BYTE* dst, LONG dstStride) {
    const VideoFormat* format = FindFormatByCompression(compression);
    if (format == nullptr || !Copyable(width, rows, srcStride) || !Copyable(width, rows, dstStride)) {
        return;
    }
    // Rare (a pitch changed under held frames): plain row moves, no streaming.
    const CopyMethods& m = ChosenCopyMethods();
    const ptrdiff_t w = width;
    const ptrdiff_t r = rows;
    const ptrdiff_t s1 = srcStride;
    const ptrdiff_t s2 = dstStride;
    switch (format->layout) {
        case FrameLayout::kPacked: {
            const ptrdiff_t b = static_cast<ptrdiff_t>(format->bytesPerPixel);
            CopyRun(m, src, b * s1, dst, b * s2, static_cast<size_t>(b * w), r, false);
            break;
        }
        case FrameLayout::kPlanar420:
            CopyRun(m, src, s1, dst, s2, static_cast<size_t>(w), r, false);
            CopyRun(m, src + r * s1, static_cast<ptrdiff_t>(ChromaPitch(w, s1)), dst + r * s2,
                    static_cast<ptrdiff_t>(ChromaPitch(w, s2)), static_cast<size_t>(w / 2), r, false);
            break;
        case FrameLayout::kSemiPlanar420:
            CopyRun(m, src, s1, dst, s2, static_cast<size_t>(w), r, false);
            CopyRun(m, src + r * s1, s1, dst + r * s2, s2, static_cast<size_t>(w), r / 2, false);
            break;
    }
}
