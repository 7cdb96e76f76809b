/*
 * Draws a sequence's format and the filter's format bits from one table, and works out by plane
 * layout how many bytes a frame takes at a given pitch.
 */
#include "tests/model/formats.h"

#include "include/strandel.h"

namespace model {

namespace {

const ModelFormat kFormats[] = {
    {harness::kFourccYUY2, 0},
    {harness::kFourccYV12, 0},
    {harness::kFourccNV12, STRANDEL_FORMAT_NV12},
    {harness::kFourccUYVY, STRANDEL_FORMAT_UYVY},
    {harness::kFourccI420, STRANDEL_FORMAT_I420},
    {harness::kFourccRGB, STRANDEL_FORMAT_RGB32},
};

constexpr size_t kCount = sizeof(kFormats) / sizeof(kFormats[0]);

}  // namespace

ModelFormat FormatFor(uint64_t pick) { return kFormats[pick % kCount]; }

DWORD OtherFormatsOn(uint64_t pick, const ModelFormat& own) {
    DWORD all = 0;
    for (const ModelFormat& f : kFormats) all |= f.bit;
    // The mask drops bits of the pick that belong to no format in the table; the sequence's own
    // bit is added last, so it is on whatever was drawn.
    return (static_cast<DWORD>(pick) & all) | own.bit;
}

harness::TestMediaType NeverTakenVideo(LONG width, LONG height) {
    return harness::MakeVideoType(harness::Fourcc('M', 'J', 'P', 'G'), width, height);
}

// At pitch 16 and height 4, YUY2 takes 128 bytes, RGB32 256, and NV12 64 + 32 = 96, as do YV12 and
// I420 with 64 + 8 * 4.
size_t LaidOutBytes(DWORD fourcc, LONG height, LONG pitch) {
    const size_t p = static_cast<size_t>(pitch);
    const size_t h = static_cast<size_t>(height);
    if (fourcc == harness::kFourccYUY2 || fourcc == harness::kFourccUYVY) return 2 * p * h;
    if (fourcc == harness::kFourccRGB) return 4 * p * h;
    if (fourcc == harness::kFourccNV12) return p * h + p * (h / 2);
    // YV12, I420: h luma rows, then h chroma rows at half the pitch.
    return p * h + (p / 2) * h;
}

}  // namespace model
