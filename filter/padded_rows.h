// Sources whose samples lay a frame out other than its type says.
//
// Some splitters pad every row of a frame to a whole number of 32-bit words
// while the type they connected with says the rows are packed: Wine's, for
// 642-wide 4:2:0 video, sends luma rows 644 bytes apart and chroma rows 324
// apart in a type of width 642. Read as the type says, every row after the
// first would be shifted (sheared). A sample whose data length is exactly
// that of the padded frame, and not the type's own, is read in the padded
// layout; the copy writes it at the destination's layout as ever.
#pragma once

#include <cstdint>

#include "base/platform.h"

// Bytes of a frame of `rows` rows with every row (each plane's) padded to 4
// bytes, in the layout its format has (formats.h). 0 for an unknown
// compression or a negative width or rows. For RGB32, whose rows are whole
// words already, it is the packed frame's size, which is never read padded.
uint64_t PaddedFrameBytes(DWORD compression, LONG width, int64_t rows);

// Copies such a frame to a destination whose rows are `stride` pixels
// apart (row_copy.h's destination layout). The caller has checked the
// source against PaddedFrameBytes and the destination against
// MeasureFrame; nothing is done for rows <= 0, width <= 0 or stride < width.
void CopyPaddedFrame(DWORD compression, LONG width, LONG rows, const BYTE* src, LONG stride,
                     BYTE* dst);
