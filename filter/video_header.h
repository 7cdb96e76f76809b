// The video header rule: where a media type keeps its BITMAPINFOHEADER.
//
// FORMAT_VideoInfo2 first, then FORMAT_VideoInfo; any other format type, a
// null format block, or a block shorter than its structure (88 bytes for
// VIDEOINFOHEADER, 112 for VIDEOINFOHEADER2) has no video header. Major type
// and subtype play no part. Negotiation, the frame copy, the private
// allocator's sizing and the renderer's pitch all use this one rule.
#pragma once

#include <cstdint>

#include "base/platform.h"

// The two compressions the filter takes (biCompression FOURCCs).
constexpr DWORD kFourccYUY2 = 0x32595559;  // packed 4:2:2
constexpr DWORD kFourccYV12 = 0x32315659;  // planar 4:2:0

// Copies the video header of pmt into *out and returns true, or returns
// false (leaving *out alone) when pmt is null or has none. A copy, because a
// format block from another filter need not be aligned for direct reads.
bool ReadVideoHeader(const AM_MEDIA_TYPE* pmt, BITMAPINFOHEADER* out);

// Whether `out` describes the picture of `in`, so that in's frames can be
// delivered as out: both have video headers, the same format (compression,
// and the bit count where the format table, formats.h, asks for one), the
// same frame height (for the YUV formats either sign: their rows are
// top-down whatever it says; for RGB32 the same sign, which is its
// orientation), the same visible rectangle (rcSource, or the whole frame
// when it is empty; an empty one in out means in's whole frame), the same
// aspect ratio (VIDEOINFOHEADER2's, or the visible picture's shape) and
// interlacing (VIDEOINFOHEADER2's flags; none for VIDEOINFOHEADER). out's
// biWidth is its row pitch and may be wider than in's. A type always
// describes its own picture, cropped or not.
bool DescribesPicture(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out);

// Makes mt's video header say rows `pitch` pixels apart (biWidth, and
// biSizeImage for the frame so laid out). False, mt unchanged, without a
// video header or for a pitch that is no width (not above 0).
bool SetRowPitch(AM_MEDIA_TYPE* mt, LONG pitch);

// Bytes of one frame laid out as the type itself describes it: |biHeight|
// rows at a pitch of |biWidth| pixels, in the format's layout (formats.h).
// 0 without a video header or for a format not in the table.
int64_t LaidOutFrameBytes(const AM_MEDIA_TYPE& mt);

// |v| in 64 bits, exact for every LONG (LONG_MIN included).
inline int64_t AbsoluteValue(LONG v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// |v| as a LONG; LONG_MIN, whose magnitude does not fit, gives LONG_MAX.
inline LONG AbsoluteLong(LONG v) {
    const int64_t a = AbsoluteValue(v);
    return a > INT32_MAX ? static_cast<LONG>(INT32_MAX) : static_cast<LONG>(a);
}
