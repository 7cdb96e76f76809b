/*
 * Adapts each library's single-plane copy to the whole-frame signature a Copier holds, by looping
 * over the planes that PlanesOf gives; with neither macro defined the list comes back empty.
 */
#include "bench/peers.h"

#include <cstdint>

#ifdef BENCH_HAVE_LIBYUV
#include <libyuv/planar_functions.h>
#endif
#ifdef BENCH_HAVE_FFMPEG
extern "C" {
#include <libavutil/imgutils.h>
}
#endif

namespace bench {
namespace {

#ifdef BENCH_HAVE_LIBYUV
void CopyWithLibyuv(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        // The width argument counts bytes, not pixels: a 1920-pixel YUY2 row passes 3840.
        libyuv::CopyPlane(src + p.srcOffset, static_cast<int>(p.srcPitch), dst + p.dstOffset,
                          static_cast<int>(p.dstPitch), static_cast<int>(p.rowBytes), p.rows);
    }
}
#endif

#ifdef BENCH_HAVE_FFMPEG
void CopyWithFfmpeg(const Geometry& g, const BYTE* src, BYTE* dst) {
    for (const Plane& p : PlanesOf(g)) {
        // Destination comes before source here, the reverse of libyuv's order, so the two calls
        // can't be swapped argument for argument.
        av_image_copy_plane(dst + p.dstOffset, static_cast<int>(p.dstPitch), src + p.srcOffset,
                            static_cast<int>(p.srcPitch), static_cast<int>(p.rowBytes), p.rows);
    }
}
#endif

}  // namespace

std::vector<Copier> PeerCopiers() {
    std::vector<Copier> out;
#ifdef BENCH_HAVE_LIBYUV
    out.push_back({"libyuv", CopyWithLibyuv, false, false, true});
#endif
#ifdef BENCH_HAVE_FFMPEG
    out.push_back({"ffmpeg", CopyWithFfmpeg, false, false, true});
#endif
    return out;
}

}  // namespace bench
