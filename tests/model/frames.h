// The model test's frames: each one names itself in its bytes, so a
// delivered buffer says which frame it holds and whether every byte of it
// is where the layout puts it; and each frame's sample properties follow
// from its number, so a delivered frame's times can be checked against its
// own.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/platform.h"
#include "tests/harness/media_types.h"
#include "tests/harness/sample_props.h"

namespace model {

// The geometry of the connected input when a frame was pushed.
struct FrameShape {
    DWORD fourcc = 0;
    LONG width = 0;
    LONG height = 0;
    // The picture the input's type names inside the frame (rcSource); empty
    // for the whole frame. The whole frame is copied either way.
    RECT source = {0, 0, 0, 0};
    // The shown rectangle: source, or the whole frame when it is empty.
    RECT Visible() const;
    // Whether `other` names the same picture: the frame's size and its
    // shown rectangle.
    bool SamePicture(const FrameShape& other) const;
    // Bytes of one packed frame.
    size_t Bytes() const;
    // Bytes a buffer needs for the frame at a pitch of `pitch` pixels.
    size_t BytesAt(LONG pitch) const;
};

// How a frame's sample properties are made, chosen by its number.
enum class TimeKind { kStartStop, kStartOnly, kNone };

struct FrameProps {
    TimeKind times = TimeKind::kStartStop;
    REFERENCE_TIME start = 0, stop = 0;
    bool mediaTimes = false;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool preroll = false;
    bool discontinuity = false;

    harness::SampleProps AsSampleProps() const;
};

// The properties frame `id` is pushed with. `plain` gives start and stop
// times and no flags (the closing act's frames).
FrameProps PropsFor(uint32_t id, uint32_t salt, bool plain);

// The packed bytes of frame `id`: its number in the first four bytes, the
// harness's pattern of seed `id` after them.
std::vector<BYTE> FrameBytes(const FrameShape& shape, uint32_t id);

// One delivered sample, read on the delivering thread.
struct Delivery {
    uint64_t order = 0;   // position in the sequence's delivery log
    uint32_t id = 0;      // the number in its first bytes (0: none)
    std::vector<BYTE> buffer;
    HRESULT timeResult = E_PENDING;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_PENDING;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool preroll = false;
    bool discontinuity = false;
    LONG typedPitch = 0;  // the biWidth of a video type the sample carries; 0 none
};

// Reads what the sample holds and says.
Delivery Inspect(IMediaSample* sample);
// The type the sample carries, if any.
std::optional<harness::TestMediaType> SampleType(IMediaSample* sample);
// The biWidth of a video type the sample carries; 0 none.
LONG TypedPitch(IMediaSample* sample);

// Whether the buffer holds frame id of shape at one of the pitches (in
// pixels); the pitch found in *pitch. Sets *why when not.
bool IntactAtOneOf(const Delivery& d, const FrameShape& shape, const std::set<LONG>& pitches,
                   LONG* pitch, std::string* why);

// Whether the delivered properties are as the copy flags promise: with 0
// the frame's own times, media times and preroll; with
// STRANDEL_COPY_CLEAR_TIMES no times. Discontinuity is not compared (a drop
// before the frame may mark it); STRANDEL_COPY_PIXELS_ONLY promises nothing.
bool PropsAsPromised(const Delivery& d, const FrameProps& own, DWORD copyFlags, std::string* why);

}  // namespace model
