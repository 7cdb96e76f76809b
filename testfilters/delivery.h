// What a receiver of the pattern's frames (the checking sink, the grab
// recorder) notes about each frame it is given.
#pragma once

#include <string>

#include "base/platform.h"
#include "testfilters/pattern.h"
#include "testfilters/video_type.h"

namespace testfilters {

// One received frame.
struct DeliveryRecord {
    LONG number = -1;      // the frame number its pixels show (-1: none)
    LONG pushing = -1;     // the frame the source was pushing meanwhile (-1: unknown)
    LONG pitch = 0;        // the pitch it was checked at
    bool hasTime = false;  // the sample carried a start time
    REFERENCE_TIME start = 0, stop = 0;
    LONG length = 0;       // the sample's actual data length
    bool ok = false;       // CheckFrame held
    std::string problem;   // why not
    LONG flushesBefore = 0;  // end-flushes seen before this frame
    Geometry geometry;       // the picture it was checked as
    bool typeAttached = false;  // the sample carried a new media type
};

// The parts of a record a sample tells by itself: a new type it carries
// (from which on *layout is that type's), the layout it is checked at, its
// times and its data length. The receiver's streaming thread.
void NoteSample(IMediaSample* sample, FrameLayout* layout, DeliveryRecord* record);

}  // namespace testfilters
