#include "filter/row_copy.h"

#include <cstddef>
#include <cstring>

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

// Copies `rows` rows of `rowBytes`; one memcpy when both sides are packed.
void CopyRun(const BYTE* src, ptrdiff_t srcPitch, BYTE* dst, ptrdiff_t dstPitch, size_t rowBytes,
             ptrdiff_t rows) {
    if (rows <= 0 || rowBytes == 0) return;
    if (srcPitch == dstPitch && static_cast<size_t>(dstPitch) == rowBytes) {
        std::memcpy(dst, src, rowBytes * static_cast<size_t>(rows));
        return;
    }
    for (ptrdiff_t i = 0; i < rows; ++i) {
        std::memcpy(dst + i * dstPitch, src + i * srcPitch, rowBytes);
    }
}

bool Copyable(LONG width, int64_t rows, LONG stride) {
    return width > 0 && rows > 0 && stride >= width;
}

}  // namespace

bool MeasureFrame(DWORD compression, LONG width, int64_t rows, LONG stride, FrameExtent* out) {
    if (out == nullptr || width < 0 || rows < 0 || stride < width) return false;
    // Every factor is below 2^32, so no product below reaches 2^64.
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t s = static_cast<uint64_t>(stride);
    const uint64_t r = static_cast<uint64_t>(rows);
    FrameExtent e;
    if (compression == kFourccYUY2) {
        e.cbRead = r * 2 * w;
        e.cbWrite = RunEnd(0, r, 2 * w, 2 * s);
    } else if (compression == kFourccYV12) {
        const uint64_t chromaBytes = w / 2;
        const uint64_t chromaPitch = static_cast<uint64_t>(ChromaPitch(width, stride));
        e.cbRead = r * w + r * chromaBytes;
        const uint64_t lumaEnd = RunEnd(0, r, w, s);
        const uint64_t chromaEnd = RunEnd(r * s, r, chromaBytes, chromaPitch);
        e.cbWrite = chromaEnd > lumaEnd ? chromaEnd : lumaEnd;
    } else {
        return false;
    }
    *out = e;
    return true;
}

void CopyYUY2Rows(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst) {
    if (!Copyable(width, rows, stride)) return;
    const ptrdiff_t rowBytes = 2 * static_cast<ptrdiff_t>(width);
    CopyRun(src, rowBytes, dst, 2 * static_cast<ptrdiff_t>(stride), static_cast<size_t>(rowBytes),
            rows);
}

void CopyYV12Planes(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst) {
    if (!Copyable(width, rows, stride)) return;
    const ptrdiff_t w = width;
    const ptrdiff_t s = stride;
    CopyRun(src, w, dst, s, static_cast<size_t>(w), rows);
    // The chroma run: V rows then U rows, rows of them in all.
    const ptrdiff_t chromaBytes = w / 2;
    if (chromaBytes == 0) return;
    CopyRun(src + rows * w, chromaBytes, dst + rows * s, static_cast<ptrdiff_t>(ChromaPitch(w, s)),
            static_cast<size_t>(chromaBytes), rows);
}
