// The model's formats: which of the six a sequence streams, the bit that
// turns it on in the filter, and a video type no sequence's filter takes.
// Written out here, apart from the filter's own table, so the model checks
// the filter rather than repeating it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "tests/harness/media_types.h"

namespace model {

struct ModelFormat {
    DWORD fourcc;  // biCompression (0: RGB32)
    DWORD bit;     // its STRANDEL_FORMAT_* bit; 0 for YUY2 and YV12
};

// One of the six, chosen by `pick` (any value).
ModelFormat FormatFor(uint64_t pick);
// The other input formats a sequence turns on beside its own, chosen by
// `pick`, so a sequence also runs with formats on that it never streams.
DWORD OtherFormatsOn(uint64_t pick, const ModelFormat& own);

// A video type of a compression no filter takes, whatever is on.
harness::TestMediaType NeverTakenVideo(LONG width, LONG height);

// Bytes of a frame of the format at `pitch`, every plane's rows at their
// pitch, as the renderer's buffer holds it.
size_t LaidOutBytes(DWORD fourcc, LONG height, LONG pitch);

}  // namespace model
