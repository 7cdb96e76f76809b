// Peer libraries' plane copies, used as installed: libyuv's CopyPlane and
// FFmpeg's av_image_copy_plane, on the same planes and pitches as the
// filter's copiers. Each is listed only when the build found it.
#pragma once

#include <vector>

#include "bench/copiers.h"

namespace bench {

std::vector<Copier> PeerCopiers();

}  // namespace bench
