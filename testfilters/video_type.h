// What a video media type says about the frames it describes: the header,
// the picture's geometry and the row pitch, as a receiver reads them.
#pragma once

#include "base/platform.h"
#include "testfilters/pattern.h"

namespace testfilters {

// The BITMAPINFOHEADER of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type whose
// block is whole, or null.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& mt);

// Compression, biWidth and |biHeight| (both signs are top-down for YUV);
// an all-zero geometry without a header.
Geometry GeometryOf(const AM_MEDIA_TYPE& mt);

// A frame's layout as a renderer reads a type: biWidth is the row pitch,
// and a non-empty source rectangle (else target rectangle) narrows the
// picture within it, as for a surface wider than the picture.
struct FrameLayout {
    Geometry picture;
    LONG pitch = 0;
};
FrameLayout LayoutOf(const AM_MEDIA_TYPE& mt);

}  // namespace testfilters
