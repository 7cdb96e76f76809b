/*
 * Supplies the benchmark with its frame geometries, their buffer sizes and plane layouts, and the
 * table of copiers to time. Copiers share one function signature, so the bench can call them
 * interchangeably; the two defined here are a flat memcpy and a switch on layout to the filter's
 * row copiers. Buffer sizes come from MeasureFrame, while PlanesOf works out offsets and pitches
 * itself, so the two must agree.
 */
#include "bench/copiers.h"

#include <cstring>

#include "bench/peers.h"
#include "bench/variants.h"
#include "filter/row_copy.h"
#include "filter/video_header.h"

namespace bench {
namespace {

DWORD Fourcc(Layout layout) { return layout == Layout::kYUY2 ? kFourccYUY2 : kFourccYV12; }

FrameExtent Extent(const Geometry& g) {
    FrameExtent e;
    // The standard geometries are all valid layouts, so this cannot fail.
    MeasureFrame(Fourcc(g.layout), g.width, g.height, g.stride, &e);
    return e;
}

// Ignores the stride, so at a wider pitch the rows still land packed; hence laysOut is false in
// its table entry.
void CopyContiguous(const Geometry& g, const BYTE* src, BYTE* dst) {
    std::memcpy(dst, src, SourceBytes(g));
}

void CopyWithFilter(const Geometry& g, const BYTE* src, BYTE* dst) {
    if (g.layout == Layout::kYUY2) {
        CopyYUY2Rows(g.width, g.height, src, g.stride, dst);
    } else {
        CopyYV12Planes(g.width, g.height, src, g.stride, dst);
    }
}

}  // namespace

const char* LayoutName(Layout layout) { return layout == Layout::kYUY2 ? "YUY2" : "YV12"; }

std::vector<Geometry> StandardGeometries() {
    struct Size {
        LONG width, height, wideStride;
    };
    const Size sizes[] = {{720, 576, 768}, {1920, 1080, 2048}, {3840, 2160, 4096}};
    std::vector<Geometry> out;
    for (Layout layout : {Layout::kYUY2, Layout::kYV12}) {
        for (const Size& s : sizes) {
            out.push_back({layout, s.width, s.height, s.width});
            out.push_back({layout, s.width, s.height, s.wideStride});
        }
    }
    return out;
}

size_t SourceBytes(const Geometry& g) { return static_cast<size_t>(Extent(g).cbRead); }
size_t DestinationBytes(const Geometry& g) { return static_cast<size_t>(Extent(g).cbWrite); }

std::vector<Plane> PlanesOf(const Geometry& g) {
    const size_t w = static_cast<size_t>(g.width);
    const size_t s = static_cast<size_t>(g.stride);
    const size_t h = static_cast<size_t>(g.height);
    if (g.layout == Layout::kYUY2) {
        // Two bytes per pixel: width 720 at stride 768 gives 1440-byte rows, 1536 bytes apart.
        return {{0, static_cast<ptrdiff_t>(2 * w), 0, static_cast<ptrdiff_t>(2 * s), 2 * w,
                 g.height}};
    }
    // The filter's chroma pitch: each halving truncates.
    const ptrdiff_t chromaPitch =
        static_cast<ptrdiff_t>(w / 2) + (static_cast<ptrdiff_t>(s) - static_cast<ptrdiff_t>(w)) / 2;
    // One run of height rows covers both half-height chroma planes. For 720x576 at stride 768 the
    // pitch is 360 + 48 / 2 = 384, starting at destination byte 576 * 768 = 442368.
    return {{0, static_cast<ptrdiff_t>(w), 0, static_cast<ptrdiff_t>(s), w, g.height},
            {h * w, static_cast<ptrdiff_t>(w / 2), h * s, chromaPitch, w / 2, g.height}};
}

std::vector<Copier> AvailableCopiers() {
    // The baseline must stay at index 0, where the bench takes the numerator of every ratio.
    std::vector<Copier> out = {{kBaseline, CopyContiguous, false, false, false},
                               {"strandel", CopyWithFilter, true, false, true}};
    for (const Copier& c : VariantCopiers()) out.push_back(c);
    for (const Copier& c : PeerCopiers()) out.push_back(c);
    return out;
}

}  // namespace bench
