// The frame geometries the copy benchmark covers and the copiers it races:
// the filter's row copiers, the contiguous memcpy every ratio is taken
// against, the peers (libyuv, FFmpeg) when they were found, and bench-only
// variants that show what a change to the row copiers would buy.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/platform.h"

namespace bench {

enum class Layout { kYUY2, kYV12, kNV12, kUYVY, kI420, kRGB32 };

const char* LayoutName(Layout layout);
// The biCompression the filter knows the layout by (RGB32: BI_RGB).
DWORD FourccOf(Layout layout);

// One frame: width x height pixels, destination rows `stride` pixels apart
// (the renderer's pitch); the source is packed, as upstream delivers it.
struct Geometry {
    Layout layout;
    LONG width;
    LONG height;
    LONG stride;
};

// "YUY2 1920x1080 pitch 2048", in columns.
std::string GeometryName(const Geometry& g);

// 720x576, 1920x1080 and 3840x2160, each with the pitch equal to the width
// and with a wider one (768, 2048, 4096), in all six layouts: 36 in all.
std::vector<Geometry> StandardGeometries();

// Bytes the copy reads from the source and the end of what it writes in the
// destination (the buffer sizes a geometry needs).
size_t SourceBytes(const Geometry& g);
size_t DestinationBytes(const Geometry& g);

// One run of rows of a layout: what a plane copier is handed.
struct Plane {
    size_t srcOffset;
    ptrdiff_t srcPitch;
    size_t dstOffset;
    ptrdiff_t dstPitch;
    size_t rowBytes;
    int rows;
};

// Packed (YUY2, UYVY, RGB32): one plane; YV12 and I420: the luma plane and
// the chroma run (one plane's rows, then the other's, at the filter's
// chroma pitch); NV12: the luma plane and the interleaved chroma plane.
std::vector<Plane> PlanesOf(const Geometry& g);

using CopyFn = void (*)(const Geometry& g, const BYTE* src, BYTE* dst);

struct Copier {
    std::string name;
    CopyFn copy;
    bool isFilter;     // the filter's own row copiers
    bool exploratory;  // listed only on request (--all, --only)
    bool laysOut;      // writes the frame at the stride (not a flat copy)
};

// The name of the baseline; it is always the first copier listed.
constexpr const char* kBaseline = "memcpy";

// Every copier built into this program, the baseline first.
std::vector<Copier> AvailableCopiers();

}  // namespace bench
