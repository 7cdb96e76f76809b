#include "filter/video_header.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "filter/formats.h"
#include "filter/row_copy.h"

static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");

namespace {

// Copies the header at `offset` when the block holds the whole structure.
bool CopyHeaderAt(const AM_MEDIA_TYPE& mt, size_t structSize, size_t offset,
                  BITMAPINFOHEADER* out) {
    if (mt.pbFormat == nullptr || mt.cbFormat < structSize) return false;
    std::memcpy(out, mt.pbFormat + offset, sizeof(BITMAPINFOHEADER));
    return true;
}

// The parts of a video block beside its header that say what the picture
// is; zero for the fields a VIDEOINFOHEADER does not have. Only for a type
// whose header ReadVideoHeader found, so the block is complete.
struct PictureInfo {
    RECT source = {0, 0, 0, 0};
    DWORD aspectX = 0;
    DWORD aspectY = 0;
    DWORD interlace = 0;
};

PictureInfo ReadPictureInfo(const AM_MEDIA_TYPE& mt) {
    PictureInfo info;
    if (mt.formattype == FORMAT_VideoInfo2) {
        VIDEOINFOHEADER2 vih2;
        std::memcpy(&vih2, mt.pbFormat, sizeof(vih2));  // copied: the block may be unaligned
        info.source = vih2.rcSource;
        info.aspectX = vih2.dwPictAspectRatioX;
        info.aspectY = vih2.dwPictAspectRatioY;
        info.interlace = vih2.dwInterlaceFlags;
    } else {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, mt.pbFormat, sizeof(vih));
        info.source = vih.rcSource;
    }
    return info;
}

bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The part of the frame that is shown: rcSource, or the whole frame of
// width x height when it is empty. A decoder's coded frame (1088 lines for
// a 1080-line picture, blanking columns) names its picture this way.
struct Visible {
    int64_t left, top, right, bottom;
    bool operator==(const Visible& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

Visible VisibleOf(const PictureInfo& info, int64_t width, int64_t height) {
    if (IsEmpty(info.source)) return {0, 0, width, height};
    const RECT& r = info.source;
    return {r.left, r.top, r.right, r.bottom};
}

// The aspect ratio as a pair: the block's own, or the visible picture's
// shape (its extents' magnitudes: a rectangle from another filter may be
// inside out). Each is below 2^32.
void AspectOf(const PictureInfo& info, const Visible& shown, uint64_t* x, uint64_t* y) {
    if (info.aspectX != 0 && info.aspectY != 0) {
        *x = info.aspectX;
        *y = info.aspectY;
    } else {
        *x = static_cast<uint64_t>(std::llabs(shown.right - shown.left));
        *y = static_cast<uint64_t>(std::llabs(shown.bottom - shown.top));
    }
}

}  // namespace

bool ReadVideoHeader(const AM_MEDIA_TYPE* pmt, BITMAPINFOHEADER* out) {
    if (pmt == nullptr || out == nullptr) return false;
    if (pmt->formattype == FORMAT_VideoInfo2) {
        return CopyHeaderAt(*pmt, sizeof(VIDEOINFOHEADER2), offsetof(VIDEOINFOHEADER2, bmiHeader),
                            out);
    }
    if (pmt->formattype == FORMAT_VideoInfo) {
        return CopyHeaderAt(*pmt, sizeof(VIDEOINFOHEADER), offsetof(VIDEOINFOHEADER, bmiHeader),
                            out);
    }
    return false;
}

bool DescribesPicture(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
    BITMAPINFOHEADER a;
    BITMAPINFOHEADER b;
    if (!ReadVideoHeader(&in, &a) || !ReadVideoHeader(&out, &b)) return false;
    const VideoFormat* format = FindFormat(a);
    if (a.biCompression != b.biCompression || format == nullptr || format != FindFormat(b)) {
        return false;
    }
    // The pitch may be wider, never narrower; the rows are the same rows.
    if (b.biWidth < a.biWidth) return false;
    if (AbsoluteValue(a.biHeight) != AbsoluteValue(b.biHeight)) return false;
    // YUV rows are top-down whatever the sign says; for RGB the sign is the
    // orientation, and bottom-up and top-down are two pictures (the copy
    // never flips).
    if (format->signIsOrientation && a.biHeight != b.biHeight) return false;
    // The frame's own size is in's: out's biWidth may be only its pitch.
    const int64_t width = AbsoluteValue(a.biWidth);
    const int64_t height = AbsoluteValue(a.biHeight);
    const PictureInfo pin = ReadPictureInfo(in);
    const PictureInfo pout = ReadPictureInfo(out);
    const Visible shown = VisibleOf(pin, width, height);
    if (!(VisibleOf(pout, width, height) == shown)) return false;
    uint64_t ax = 0, ay = 0, bx = 0, by = 0;
    AspectOf(pin, shown, &ax, &ay);
    AspectOf(pout, shown, &bx, &by);
    // Cross-multiplied: each factor is below 2^32, so neither product wraps.
    if (ax * by != bx * ay) return false;
    return pin.interlace == pout.interlace;
}

bool SetRowPitch(AM_MEDIA_TYPE* mt, LONG pitch) {
    BITMAPINFOHEADER bih;
    if (pitch <= 0 || !ReadVideoHeader(mt, &bih)) return false;
    const size_t offset = mt->formattype == FORMAT_VideoInfo2
                              ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                              : offsetof(VIDEOINFOHEADER, bmiHeader);
    bih.biWidth = pitch;
    std::memcpy(mt->pbFormat + offset, &bih, sizeof(bih));  // found above: the block holds it
    const int64_t bytes = LaidOutFrameBytes(*mt);
    bih.biSizeImage = bytes > UINT32_MAX ? UINT32_MAX : static_cast<DWORD>(bytes);
    std::memcpy(mt->pbFormat + offset, &bih, sizeof(bih));
    return true;
}

int64_t LaidOutFrameBytes(const AM_MEDIA_TYPE& mt) {
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih) || FindFormat(bih) == nullptr) return 0;
    const LONG pitch = AbsoluteLong(bih.biWidth);
    FrameExtent extent;
    if (!MeasureFrame(bih.biCompression, pitch, AbsoluteValue(bih.biHeight), pitch, &extent)) {
        return 0;
    }
    const uint64_t bytes = extent.cbLaidOut;
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}
