/*
 * Reads picture size and row pitch out of a media type's format block. VideoHeader is the gate: it
 * matches the block's length to its kind, and the other readers ask it before they use pbFormat,
 * so a missing or short block gives a default result.
 */
#include "testfilters/video_type.h"

#include <climits>

namespace testfilters {
namespace {

// The rectangles of a whole video block; false without one.
bool Rectangles(const AM_MEDIA_TYPE& mt, RECT* source, RECT* target) {
    if (!VideoHeader(mt)) return false;
    if (mt.formattype == FORMAT_VideoInfo) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        *source = vih->rcSource;
        *target = vih->rcTarget;
    } else {
        // VideoHeader passes just two kinds, so this one must be VIDEOINFOHEADER2.
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        *source = vih->rcSource;
        *target = vih->rcTarget;
    }
    return true;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat) return nullptr;
    // A longer block is fine, since data such as a palette may follow the header.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    }
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    }
    return nullptr;
}

Geometry GeometryOf(const AM_MEDIA_TYPE& mt) {
    Geometry g;
    const BITMAPINFOHEADER* bih = VideoHeader(mt);
    if (!bih) return g;
    g.fourcc = bih->biCompression;
    g.width = bih->biWidth;
    // Both signs mean top-down for YUV; a LONG_MIN stays invalid.
    g.height = bih->biHeight < 0 && bih->biHeight != LONG_MIN ? -bih->biHeight : bih->biHeight;
    return g;
}

FrameLayout LayoutOf(const AM_MEDIA_TYPE& mt) {
    FrameLayout layout;
    layout.picture = GeometryOf(mt);
    layout.pitch = layout.picture.width;
    RECT source = {};
    RECT target = {};
    if (!Rectangles(mt, &source, &target)) return layout;
    // With biWidth 768 and a source of {0, 0, 720, 576} the picture is 720 x 576 and the pitch
    // stays 768. When both rectangles are empty the header's size stands.
    const RECT& picture = !IsEmpty(source) ? source : target;
    if (!IsEmpty(picture)) {
        layout.picture.width = picture.right - picture.left;
        layout.picture.height = picture.bottom - picture.top;
    }
    return layout;
}

}  // namespace testfilters
