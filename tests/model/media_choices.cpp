/*
 * Draws the media types a sequence offers to either pin, and reads back the types a connection
 * holds. A draw returns the type together with what the model expects of it: the shape, the
 * renderer's buffer size, the width or pitch, whether it must be taken. Output types and pitch
 * proposals start from the input's FrameShape and change one thing when they are meant to be
 * refused. Nothing here keeps state except the caller's Rng, so adding, dropping or reordering a
 * draw changes everything a seed produces afterwards.
 */
#include "tests/model/media_choices.h"

#include <cstdlib>
#include <cstring>

#include "tests/model/formats.h"

namespace model {

using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::TestMediaType;

namespace {

// A rectangle inside the frame that is not `shape`'s picture.
RECT OtherPicture(const FrameShape& shape) {
    const RECT shown = shape.Visible();
    // A picture reaching the last line is answered with one two lines shorter; one that stops
    // above it, with the empty rectangle that names the whole frame. Either way the result differs
    // from the input's picture.
    if (shown.bottom == shape.height) return RECT{0, 0, shape.width, shape.height - 2};
    return RECT{0, 0, 0, 0};
}

}  // namespace

RECT SourceRect(Rng& rng, LONG width, LONG height) {
    switch (Below(rng, 4)) {
        case 0:
            return RECT{0, 0, width, height};
        case 1:
            return RECT{0, 0, width, height - 2};
        case 2:
            // For a width of 8 this shows columns 2 to 6.
            return RECT{2, 0, width - 2, height};
        default:
            return RECT{0, 0, 0, 0};
    }
}

InputChoice AcceptableInput(Rng& rng, const Family& f) {
    InputChoice c;
    c.shape.fourcc = f.fourcc;
    c.shape.width = OneIn(rng, 2) ? 8 : 16;
    c.shape.height = OneIn(rng, 2) ? 4 : 6;
    c.shape.source = SourceRect(rng, c.shape.width, c.shape.height);
    harness::VideoTypeOptions opts;
    opts.rcSource = c.shape.source;
    // One draw in three uses the other video block, so a family meets both.
    opts.vih2 = OneIn(rng, 3) ? !f.vih2 : f.vih2;
    const ULONG image = static_cast<ULONG>(c.shape.Bytes());
    switch (Below(rng, 4)) {
        case 0:  // exactly the frame: no room for a wider pitch
            opts.sampleSize = image;
            c.rendererBytes = static_cast<LONG>(image);
            break;
        case 1:  // variable-size samples: the renderer gets large buffers
            opts.fixedSize = false;
            opts.sampleSize = image;
            c.rendererBytes = kVariableSampleBuffer;
            break;
        default:  // room for pitches up to four times the width
            // An 8x4 YUY2 frame takes 64 bytes, so the samples are declared as 256.
            opts.sampleSize = 4 * image;
            c.rendererBytes = static_cast<LONG>(4 * image);
            break;
    }
    c.type = harness::MakeVideoType(c.shape.fourcc, c.shape.width, c.shape.height, opts);
    return c;
}

InputChoice UnacceptableInput(Rng& rng, const Family& f) {
    InputChoice c;
    c.acceptable = false;
    const TestMediaType video = harness::MakeVideoType(f.fourcc, 16, 4);
    switch (Below(rng, 4)) {
        case 0:
            c.type = NeverTakenVideo(16, 4);
            break;
        case 1:
            // 20 bytes cannot hold even a VIDEOINFOHEADER, which takes 88.
            c.type = harness::WithShortFormat(video, 20);
            break;
        case 2:
            c.type = harness::MakeAudioType();
            break;
        default:  // the family's own type in a block that is not video's
            c.type = harness::WithFormatType(video, FORMAT_WaveFormatEx);
            break;
    }
    return c;
}

// An output type for input shape: acceptable ones are as large or larger
// and name the input's picture; refused ones another format, a narrower

TestMediaType OutputType(Rng& rng, const FrameShape& in, bool acceptable, LONG* width) {
    harness::VideoTypeOptions opts;
    opts.vih2 = OneIn(rng, 2);
    // The input's picture is the starting point for refused types too, so each of those is wrong
    // in one respect only.
    opts.rcSource = in.source;
    DWORD fourcc = in.fourcc;
    LONG w = in.width;
    if (acceptable) {
        // For an input 8 wide: 8, 12 or 16.
        const LONG widths[] = {in.width, in.width + 4, 2 * in.width};
        w = widths[Below(rng, 3)];
    } else {
        switch (Below(rng, 3)) {
            case 0:
                fourcc = in.fourcc == kFourccYUY2 ? kFourccYV12 : kFourccYUY2;
                break;
            case 1:
                w = in.width - 4;  // narrower than the frame
                break;
            default:
                opts.rcSource = OtherPicture(in);
                break;
        }
    }
    *width = w;
    return harness::MakeVideoType(fourcc, w, in.height, opts);
}


TestMediaType PitchProposal(Rng& rng, const FrameShape& in, LONG* pitch, bool* takeable) {
    *takeable = true;
    // For an input 8 wide: 8, 10, 16, 16 and 6. Only the last is below the frame's width, so it
    // alone is not takeable. Picks 5 to 8 carry no pitch and report 0.
    const LONG widths[] = {in.width, in.width + 2, in.width + 8, 2 * in.width, in.width - 2};
    const uint32_t pick = Below(rng, 9);
    harness::VideoTypeOptions opts;
    opts.rcSource = in.source;
    if (pick < 5) {
        *pitch = widths[pick];
        *takeable = *pitch >= in.width;
        opts.vih2 = OneIn(rng, 2);
        return harness::MakeVideoType(in.fourcc, *pitch, in.height, opts);
    }
    *takeable = false;
    *pitch = 0;
    if (pick == 5) {
        return harness::WithNullFormat(harness::MakeVideoType(in.fourcc, in.width, in.height));
    }
    if (pick == 6) return harness::MakeVideoType(in.fourcc, in.width, in.height + 2);
    if (pick == 7) {
        opts.rcSource = OtherPicture(in);
        // The extra width alone would be acceptable; the picture is what makes this one refusable.
        return harness::MakeVideoType(in.fourcc, in.width + 2, in.height, opts);
    }
    return harness::MakeAudioType();
}

FrameShape ConnectedShape(const TestMediaType& mt, DWORD fourcc) {
    FrameShape shape;
    shape.fourcc = fourcc;
    const BITMAPINFOHEADER* bih = mt.Bitmap();
    if (bih == nullptr) return shape;
    shape.width = bih->biWidth;
    // A negative biHeight marks a top-down image, while shapes hold the plain line count.
    shape.height = std::abs(bih->biHeight);
    // Both video blocks open with rcSource; copied, the block may be unaligned.
    std::memcpy(&shape.source, mt->pbFormat, sizeof(shape.source));
    return shape;
}

bool SameType(const TestMediaType* a, const TestMediaType* b) {
    // A missing type equals only another missing one, so a proposal that appears or vanishes
    // counts as a change.
    if (a == nullptr || b == nullptr) return a == b;
    const AM_MEDIA_TYPE& x = *a->get();
    const AM_MEDIA_TYPE& y = *b->get();
    if (x.majortype != y.majortype || x.subtype != y.subtype || x.formattype != y.formattype ||
        x.cbFormat != y.cbFormat || x.lSampleSize != y.lSampleSize) {
        return false;
    }
    // The sizes were found equal above, so comparing x.cbFormat bytes stays inside both blocks.
    return x.cbFormat == 0 || x.pbFormat == nullptr || y.pbFormat == nullptr ||
           std::memcmp(x.pbFormat, y.pbFormat, x.cbFormat) == 0;
}

}  // namespace model
