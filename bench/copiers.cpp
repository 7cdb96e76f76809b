#include "bench/copiers.h"

#include <cstdio>
#include <cstring>

#include "bench/peers.h"
#include "bench/variants.h"
#include "filter/formats.h"
#include "filter/row_copy.h"
#include "filter/video_header.h"

namespace bench {
namespace {

struct LayoutRow {
    Layout layout;
    const char* name;
    DWORD fourcc;
    size_t pixelBytes;  // packed layouts; 0 for the planar ones
};

constexpr LayoutRow kLayouts[] = {
    {Layout::kYUY2, "YUY2", kFourccYUY2, 2}, {Layout::kYV12, "YV12", kFourccYV12, 0},
    {Layout::kNV12, "NV12", kFourccNV12, 0}, {Layout::kUYVY, "UYVY", kFourccUYVY, 2},
    {Layout::kI420, "I420", kFourccI420, 0}, {Layout::kRGB32, "RGB32", kCompressionRGB, 4},
};

const LayoutRow& RowOf(Layout layout) {
    for (const LayoutRow& r : kLayouts) {
        if (r.layout == layout) return r;
    }
    return kLayouts[0];
}

FrameExtent Extent(const Geometry& g) {
    FrameExtent e;
    // The standard geometries are all valid layouts, so this cannot fail.
    MeasureFrame(FourccOf(g.layout), g.width, g.height, g.stride, &e);
    return e;
}

// Ignores the stride, so at a wider pitch the rows still land packed; hence laysOut is false in
// its table entry.
void CopyContiguous(const Geometry& g, const BYTE* src, BYTE* dst) {
    std::memcpy(dst, src, SourceBytes(g));
}

void CopyWithFilter(const Geometry& g, const BYTE* src, BYTE* dst) {
    CopyFrameRows(FourccOf(g.layout), g.width, g.height, src, g.stride, dst);
}

}  // namespace

const char* LayoutName(Layout layout) { return RowOf(layout).name; }
DWORD FourccOf(Layout layout) { return RowOf(layout).fourcc; }

std::string GeometryName(const Geometry& g) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %4ldx%-4ld pitch %4ld", LayoutName(g.layout),
                  static_cast<long>(g.width), static_cast<long>(g.height),
                  static_cast<long>(g.stride));
    return buf;
}

std::vector<Geometry> StandardGeometries() {
    struct Size {
        LONG width, height, wideStride;
    };
    const Size sizes[] = {{720, 576, 768}, {1920, 1080, 2048}, {3840, 2160, 4096}};
    std::vector<Geometry> out;
    for (const LayoutRow& row : kLayouts) {
        const Layout layout = row.layout;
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
    const size_t b = RowOf(g.layout).pixelBytes;
    if (b != 0) {
        return {{0, static_cast<ptrdiff_t>(b * w), 0, static_cast<ptrdiff_t>(b * s), b * w,
                 g.height}};
    }
    if (g.layout == Layout::kNV12) {
        return {{0, static_cast<ptrdiff_t>(w), 0, static_cast<ptrdiff_t>(s), w, g.height},
                {h * w, static_cast<ptrdiff_t>(w), h * s, static_cast<ptrdiff_t>(s), w,
                 g.height / 2}};
    }
    // The filter's chroma pitch: each halving truncates.
    const ptrdiff_t chromaPitch =
        static_cast<ptrdiff_t>(w / 2) + (static_cast<ptrdiff_t>(s) - static_cast<ptrdiff_t>(w)) / 2;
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
