// When a held frame is due: the delay line's clock.
//
// Every frame that enters the line gets a key on one time line: its start
// time when it carries one; else the previous frame's key plus the type's
// AvgTimePerFrame; else none (the delay in time cannot be held for it).
// A held frame is due once a frame arrives whose key is at least the delay
// later. Keys only go forward: when the stamps go back without a flush (a
// looping source, a seek that does not flush), the held frames' keys move
// back with them, so they keep their spacing and the line keeps its frames.
//
// Pure arithmetic on outside input: saturating, never a signed overflow.
// Knows nothing of samples or buffers (held_frames.h keeps those).
#pragma once

#include <cstdint>

#include "base/platform.h"

// Where an arriving frame sits on the line's time line.
struct Placement {
    bool placed = false;           // false: no stamp and no frame rate
    REFERENCE_TIME key = 0;        // its key, when placed
    REFERENCE_TIME rebase = 0;     // to add to every held key first (stamps went back)
};

class CDelayClock {
public:
    // The arriving frame's key. hasStart/start: the sample's start time;
    // avgTimePerFrame: the input type's (0 or less: unknown).
    Placement Place(bool hasStart, REFERENCE_TIME start, REFERENCE_TIME avgTimePerFrame);
    // A new stretch of the stream (flush, stop): the next frame starts it.
    void Reset() { m_bHaveLast = false; }

    // Whether a frame held with `held` is due when `arriving` comes, at a
    // delay of `delay` (>= 0).
    static bool IsDue(REFERENCE_TIME held, REFERENCE_TIME arriving, REFERENCE_TIME delay);
    // How much later `arriving` is than `held` (0 when it is not), held
    // within the range of REFERENCE_TIME.
    static REFERENCE_TIME Span(REFERENCE_TIME held, REFERENCE_TIME arriving);
    // a + b, held within the range of REFERENCE_TIME.
    static REFERENCE_TIME SaturatingAdd(REFERENCE_TIME a, REFERENCE_TIME b);

private:
    bool m_bHaveLast = false;
    REFERENCE_TIME m_rtLast = 0;  // the last placed frame's key
};

// The input type's AvgTimePerFrame (VIDEOINFOHEADER or VIDEOINFOHEADER2, by
// the same rule as its video header); 0 when it has none or a negative one.
REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt);

// Frames a delay spans at a frame duration: ceil(delay / frame), 0 for an
// unknown frame duration.
int64_t FramesSpanned(REFERENCE_TIME delay, REFERENCE_TIME frame);
