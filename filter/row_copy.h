// Row copiers for the two accepted layouts, and the bounds of a layout.
//
// Pure functions: no COM, no locks. Widths and strides are in pixels. The
// source's rows follow each other with no gap; the destination's rows are
// `stride` pixels apart. Rows go in memory order, never flipped.
//
//   YUY2: rows of 2*width bytes, 2*stride bytes apart.
//   YV12: rows luma rows of width bytes, stride bytes apart, then from byte
//         rows*stride one run of rows chroma rows (V rows, then U rows) of
//         width/2 bytes, width/2 + (stride-width)/2 bytes apart: stride/2,
//         one less when width and stride-width are both odd.
#pragma once

#include <cstdint>

#include "base/platform.h"

struct CopyMethods;

// What copying one frame touches, in bytes from each buffer's start.
struct FrameExtent {
    uint64_t cbRead = 0;   // bytes read from the source
    uint64_t cbWrite = 0;  // end of the last byte written in the destination
};

// Measures the copy of a frame of `rows` rows in 64-bit arithmetic. Returns
// false for a layout that cannot be copied: an unknown compression, a
// negative width or rows, or a stride below the width (rows would overlap).
bool MeasureFrame(DWORD compression, LONG width, int64_t rows, LONG stride, FrameExtent* out);

// The copiers do nothing for rows <= 0, width <= 0, or stride < width; the
// caller has checked both buffers against MeasureFrame. They move the bytes
// with the methods chosen for this CPU (block_copy.h). `delaying`: the delay
// line holds frames, whose traffic shares the cache with this copy.
void CopyYUY2Rows(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                  bool delaying = false);
void CopyYV12Planes(LONG width, LONG rows, const BYTE* src, LONG stride, BYTE* dst,
                    bool delaying = false);

// The same with the given methods: what another CPU would get (tests,
// benchmarks).
void CopyYUY2RowsWith(const CopyMethods& methods, LONG width, LONG rows, const BYTE* src,
                      LONG stride, BYTE* dst, bool delaying = false);
void CopyYV12PlanesWith(const CopyMethods& methods, LONG width, LONG rows, const BYTE* src,
                        LONG stride, BYTE* dst, bool delaying = false);
