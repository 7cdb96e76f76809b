#include "filter/video_header.h"

#include <cstddef>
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

// The aspect ratio as a pair: the block's own, or the picture's shape.
void AspectOf(const PictureInfo& info, int64_t width, int64_t height, int64_t* x, int64_t* y) {
    if (info.aspectX != 0 && info.aspectY != 0) {
        *x = info.aspectX;
        *y = info.aspectY;
    } else {
        *x = width;
        *y = height;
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
    if (AbsoluteValue(a.biHeight) != AbsoluteValue(b.biHeight) || a.biHeight > b.biHeight) {
        return false;
    }
    // Bottom-up and top-down RGB are two pictures: the copy never flips.
    if (format->signIsOrientation && a.biHeight != b.biHeight) return false;
    const int64_t width = AbsoluteValue(a.biWidth);
    const int64_t height = AbsoluteValue(a.biHeight);
    const PictureInfo pin = ReadPictureInfo(in);
    const PictureInfo pout = ReadPictureInfo(out);
    if (!IsEmpty(pout.source)) {
        const RECT& r = pout.source;
        if (r.left != 0 || r.top != 0 || r.right != width || r.bottom != height) return false;
    }
    int64_t ax = 0, ay = 0, bx = 0, by = 0;
    AspectOf(pin, width, height, &ax, &ay);
    AspectOf(pout, width, height, &bx, &by);
    // Cross-multiplied: each factor is below 2^32, so neither product wraps.
    if (ax * by != bx * ay) return false;
    return pin.interlace == pout.interlace;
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
