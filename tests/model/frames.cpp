/*
 * Makes a frame's bytes from its shape and number, and its properties from the number and a salt,
 * then checks delivered samples against them. Inspect copies a sample into a Delivery and takes
 * the number from its first bytes; IntactAtOneOf rebuilds the frame from that number and looks for
 * it at each pitch, so pushed bytes need not be kept. PropsAsPromised compares the properties with
 * those the caller passes as the frame's own.
 */
#include "tests/model/frames.h"

#include "tests/model/formats.h"

#include <cstdio>
#include <cstring>

#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/rig/strandel_rig.h"

namespace model {

RECT FrameShape::Visible() const {
    // Only four zeros stand for the whole frame; another rectangle is returned as it is.
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) {
        return RECT{0, 0, width, height};
    }
    return source;
}

// Comparing the shown rectangles makes an all-zero source equal to one that spells out the whole
// frame, {0, 0, width, height}.
bool FrameShape::SamePicture(const FrameShape& other) const {
    const RECT a = Visible();
    const RECT b = other.Visible();
    return fourcc == other.fourcc && width == other.width && height == other.height &&
           a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

size_t FrameShape::Bytes() const { return BytesAt(width); }

size_t FrameShape::BytesAt(LONG pitch) const { return LaidOutBytes(fourcc, height, pitch); }

harness::SampleProps FrameProps::AsSampleProps() const {
    harness::SampleProps p;
    switch (times) {
        case TimeKind::kStartStop:
            p.start = start;
            p.stop = stop;
            break;
        case TimeKind::kStartOnly:
            p.start = start;
            break;
        case TimeKind::kNone:
            // A frame without times asks for them to be cleared, rather than just leaving start
            // and stop unset.
            p.clearTime = true;
            break;
    }
    if (mediaTimes) {
        p.mediaStart = mediaStart;
        p.mediaStop = mediaStop;
    }
    p.preroll = preroll;
    p.discontinuity = discontinuity;
    p.sync = true;
    return p;
}

FrameProps PropsFor(uint32_t id, uint32_t salt, bool plain) {
    FrameProps p;
    // Frames follow each other without a gap, 40 ms each: frame 3 runs from 1200000 to 1600000.
    p.start = 400000LL * id;
    p.stop = p.start + 400000LL;
    // The unsigned product wraps, which is well defined. The same number and salt give the same
    // properties again, and another salt gives another mix.
    const uint32_t h = (id * 2654435761u) ^ salt;
    if (plain) return p;
    // Separate bits of h decide each property: the low three the times, the next one the media
    // times, then four for preroll and four for discontinuity. With h = 9 the frame has no times
    // and no media times, and both flags are set.
    switch (h % 8) {
        case 0:
            p.times = TimeKind::kStartOnly;
            break;
        case 1:
            p.times = TimeKind::kNone;
            break;
        default:
            break;
    }
    p.mediaTimes = (h >> 3) % 2 == 0;
    // Filled in even when mediaTimes is false; AsSampleProps passes them on only when it is true.
    p.mediaStart = id;
    p.mediaStop = id + 1;
    p.preroll = (h >> 4) % 16 == 0;
    p.discontinuity = (h >> 8) % 16 == 0;
    return p;
}

std::vector<BYTE> FrameBytes(const FrameShape& shape, uint32_t id) {
    std::vector<BYTE> bytes = harness::FrameBytes(shape.fourcc, shape.width, shape.height, id);
    // The number overwrites the start of the pattern. IntactAtOneOf builds its expected bytes here
    // as well, so both sides carry it.
    if (bytes.size() >= sizeof(id)) std::memcpy(bytes.data(), &id, sizeof(id));
    return bytes;
}

Delivery Inspect(IMediaSample* sample) {
    Delivery d;
    BYTE* data = nullptr;
    // The whole buffer is copied, not just the actual data length, so rows can be looked for at
    // wider pitches. A sample that gives no data leaves the buffer empty and the id 0.
    const LONG size = sample->GetSize();
    if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr && size > 0) {
        d.buffer.assign(data, data + size);
    }
    if (d.buffer.size() >= sizeof(d.id)) std::memcpy(&d.id, d.buffer.data(), sizeof(d.id));
    d.timeResult = sample->GetTime(&d.start, &d.stop);
    d.mediaTimeResult = sample->GetMediaTime(&d.mediaStart, &d.mediaStop);
    // The answer no is S_FALSE, which is also a success code, hence the comparison with S_OK.
    d.preroll = sample->IsPreroll() == S_OK;
    d.discontinuity = sample->IsDiscontinuity() == S_OK;
    d.typedPitch = TypedPitch(sample);
    return d;
}

std::optional<harness::TestMediaType> SampleType(IMediaSample* sample) {
    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE means the sample carries no type. With S_OK the caller owns the allocated type, and
    // TakeCoTaskMem takes it over.
    if (sample->GetMediaType(&type) != S_OK || type == nullptr) return std::nullopt;
    return harness::TestMediaType::TakeCoTaskMem(type);
}

LONG TypedPitch(IMediaSample* sample) {
    const std::optional<harness::TestMediaType> type = SampleType(sample);
    return type && type->Bitmap() != nullptr ? type->Bitmap()->biWidth : 0;
}

// *pitch is written only on success and *why only on failure. The set is walked upwards, so the
// smallest pitch that fits is the one reported.
bool IntactAtOneOf(const Delivery& d, const FrameShape& shape, const std::set<LONG>& pitches,
                   LONG* pitch, std::string* why) {
    const std::vector<BYTE> want = FrameBytes(shape, d.id);
    for (LONG p : pitches) {
        // A pitch narrower than the frame cannot hold a row of it.
        if (p < shape.width) continue;
        if (rig::Unlaid(shape.fourcc, shape.width, shape.height, d.buffer, p) == want) {
            *pitch = p;
            return true;
        }
    }
    char text[160];
    std::snprintf(text, sizeof(text),
                  "frame %u (%c%c%c%c %ldx%ld) not intact at any pitch in play (buffer %zu bytes)",
                  static_cast<unsigned>(d.id), static_cast<char>(shape.fourcc & 0xff),
                  static_cast<char>((shape.fourcc >> 8) & 0xff),
                  static_cast<char>((shape.fourcc >> 16) & 0xff),
                  static_cast<char>((shape.fourcc >> 24) & 0xff), static_cast<long>(shape.width),
                  static_cast<long>(shape.height), d.buffer.size());
    *why = text;
    // Which pitches were in play, and at which the frame does lie, if any:
    // the replay's first clue.
    *why += " {";
    for (LONG p : pitches) *why += " " + std::to_string(p);
    *why += " }";
    // This search only adds to the message: it tries each pitch from the width to four times the
    // width, 8 to 32 for a frame 8 wide, and a match does not change the verdict.
    for (LONG p = shape.width; p <= 4 * shape.width; ++p) {
        if (rig::Unlaid(shape.fourcc, shape.width, shape.height, d.buffer, p) == want) {
            *why += ", laid out at " + std::to_string(p);
            break;
        }
    }
    if (d.typedPitch > 0) *why += ", typed " + std::to_string(d.typedPitch);
    return false;
}

namespace {

// Returns false so that a check can set the reason and fail in one statement.
bool Fail(std::string* why, uint32_t id, const char* what) {
    char text[160];
    std::snprintf(text, sizeof(text), "frame %u: %s", static_cast<unsigned>(id), what);
    *why = text;
    return false;
}

bool OwnTimes(const Delivery& d, const FrameProps& own, std::string* why) {
    switch (own.times) {
        case TimeKind::kStartStop:
            if (d.timeResult != S_OK || d.start != own.start || d.stop != own.stop) {
                return Fail(why, d.id, "delivered without its own start and stop times");
            }
            return true;
        case TimeKind::kStartOnly:
            // Kept as a start alone, or with the stop a sample reports for it.
            if (d.timeResult == VFW_S_NO_STOP_TIME && d.start == own.start) return true;
            // A sample may report a stop one unit after the start: for frame 3, 1200000 and
            // 1200001.
            if (d.timeResult == S_OK && d.start == own.start && d.stop == own.start + 1) {
                return true;
            }
            return Fail(why, d.id, "its start time (without a stop time) was not kept");
        case TimeKind::kNone:
            // VFW_S_NO_STOP_TIME still means that a start time is present, so it counts as having
            // times.
            if (d.timeResult == S_OK || d.timeResult == VFW_S_NO_STOP_TIME) {
                return Fail(why, d.id, "had no times and was delivered with some");
            }
            return true;
    }
    return true;
}

}  // namespace

bool PropsAsPromised(const Delivery& d, const FrameProps& own, DWORD copyFlags, std::string* why) {
    // Tested first, so with both flags set nothing is checked, not even that the times are
    // cleared.
    if ((copyFlags & STRANDEL_COPY_PIXELS_ONLY) != 0) return true;
    if ((copyFlags & STRANDEL_COPY_CLEAR_TIMES) != 0) {
        // Only the times are promised away; the rest is not promised here.
        if (d.timeResult == S_OK || d.timeResult == VFW_S_NO_STOP_TIME) {
            return Fail(why, d.id, "delivered with times while the copy flags clear them");
        }
        return true;
    }
    if (!OwnTimes(d, own, why)) return false;
    if (own.mediaTimes && (d.mediaTimeResult != S_OK || d.mediaStart != own.mediaStart ||
                           d.mediaStop != own.mediaStop)) {
        return Fail(why, d.id, "delivered without its own media times");
    }
    // The reverse case: media times on a frame pushed without them must have come from elsewhere,
    // such as an earlier use of the buffer.
    if (!own.mediaTimes && d.mediaTimeResult == S_OK) {
        return Fail(why, d.id, "had no media times and was delivered with some");
    }
    if (d.preroll != own.preroll) return Fail(why, d.id, "its preroll flag was not its own");
    return true;
}

}  // namespace model
