/*
 * Looks up a video header's compression, and its bit count where a row names one, in a constant
 * table, and hands out pointers to the rows themselves, which stay valid for the life of the
 * program.
 */
#include "filter/formats.h"

#include "include/strandel.h"

namespace {

// YUY2 and YV12 are always taken, as they always were; the others only
// once a caller turns them on.
constexpr VideoFormat kFormats[] = {
    {kFourccYUY2, 0, 0, FrameLayout::kPacked, 2, false},
    {kFourccYV12, 0, 0, FrameLayout::kPlanar420, 1, false},
    {kFourccNV12, 0, STRANDEL_FORMAT_NV12, FrameLayout::kSemiPlanar420, 1, false},
    {kFourccUYVY, 0, STRANDEL_FORMAT_UYVY, FrameLayout::kPacked, 2, false},
    {kFourccI420, 0, STRANDEL_FORMAT_I420, FrameLayout::kPlanar420, 1, false},
    {kFourccIYUV, 0, STRANDEL_FORMAT_I420, FrameLayout::kPlanar420, 1, false},
    {kCompressionRGB, 32, STRANDEL_FORMAT_RGB32, FrameLayout::kPacked, 4, true},
};

}  // namespace

const VideoFormat* FindFormat(const BITMAPINFOHEADER& bih) {
    for (const VideoFormat& f : kFormats) {
        if (f.compression != bih.biCompression) continue;
        // A 24-bit RGB header matches the last row's compression but not its 32, so the search
        // ends in null.
        if (f.bitCount != 0 && f.bitCount != bih.biBitCount) continue;
        return &f;
    }
    return nullptr;
}

const VideoFormat* FindFormatByCompression(DWORD compression) {
    for (const VideoFormat& f : kFormats) {
        if (f.compression == compression) return &f;
    }
    return nullptr;
}

DWORD OptionalFormatBits() {
    DWORD bits = 0;
    // I420 and IYUV share one bit, and the rows always taken add 0.
    for (const VideoFormat& f : kFormats) bits |= f.optIn;
    return bits;
}

bool TakesFormat(const BITMAPINFOHEADER& bih, DWORD enabled) {
    const VideoFormat* f = FindFormat(bih);
    // An optIn of 0 needs its own test: enabled & 0 is 0, which would refuse YUY2.
    return f != nullptr && (f->optIn == 0 || (enabled & f->optIn) != 0);
}
