// Row copiers for the accepted layouts, and the bounds of a layout.
//
// Pure functions: no COM, no locks. Widths and strides are in pixels. The
// source's rows follow each other with no gap; the destination's rows are
// `stride` pixels apart. Rows go in memory order, never flipped.
//
//   packed (YUY2, UYVY: B = 2; RGB32: B = 4): rows of B*width bytes,
//         B*stride bytes apart.
//   YV12, I420: rows luma rows of width bytes, stride bytes apart, then
//         from byte rows*stride one run of rows chroma rows (one plane's
//         rows, then the other's) of width/2 bytes, width/2 +
//         (stride-width)/2 bytes apart: stride/2, one less when width and
//         stride-width are both odd.
//   NV12: rows luma rows as YV12's, then from byte rows*stride rows/2 rows
//         of width bytes of interleaved U and V, stride bytes apart.
#pragma once

#include <cstdint>

#include "base/platform.h"

struct CopyMethods;

// What copying one frame touches, in bytes from each buffer's start.
struct FrameExtent {
    uint64_t cbRead = 0;     // bytes read from the source
    uint64_t cbWrite = 0;    // end of the last byte written in the destination
    uint64_t cbLaidOut = 0;  // every plane's rows at their pitch: the data length
};

// Measures the copy of a frame of `rows` rows in 64-bit arithmetic, in the
// layout the format table gives the compression (BI_RGB: RGB32). Returns
// false for a layout that cannot be copied: an unknown compression, a
// negative width, rows negative or more than a LONG's magnitude, or a
// stride below the width (rows would overlap).
bool MeasureFrame(DWORD compression, LONG width, int64_t rows, LONG stride, FrameExtent* out);

// The copiers do nothing for rows <= 0, width <= 0, or stride < width; the
// caller has checked both buffers against MeasureFrame. They move the bytes
// with the methods chosen for this CPU (block_copy.h). `delaying`: the delay
// line holds frames, whose traffic shares the cache with this copy.
void CopyYUY2Rows(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                  bool delaying = false);
void CopyYV12Planes(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                    bool delaying = false);
// Any format of the table by its compression (nothing for an unknown one).
void CopyFrameRows(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG stride,
                   BYTE* dst, bool delaying = false);

// A frame laid out at `srcStride` copied to a layout at `dstStride` (both
// as the destination's above): what a frame held at one pitch needs when
// another rules. Nothing for an unknown compression, rows <= 0, width <= 0
// or a stride below the width; the caller has measured both buffers.
void RelayFrameRows(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG srcStride,
                    BYTE* dst, LONG dstStride);

// The same with the given methods: what another CPU would get (tests,
// benchmarks).
void CopyYUY2RowsWith(const CopyMethods& methods, LONG width, LONG rows, const BYTE* src,
                      LONG stride, BYTE* dst, bool delaying = false);
void CopyYV12PlanesWith(const CopyMethods& methods, LONG width, LONG rows, const BYTE* src,
                        LONG stride, BYTE* dst, bool delaying = false);
void CopyFrameRowsWith(const CopyMethods& methods, DWORD compression, LONG width, LONG rows,
                       const BYTE* src, LONG stride, BYTE* dst, bool delaying = false);
