// The media types a sequence draws: the input types a source offers (the
// whole frame or a picture cropped inside it, and ones the input must
// refuse), the output types and pitch proposals a renderer makes for the
// input's picture, and two small readings of a type.
#pragma once

#include "base/platform.h"
#include "tests/harness/media_types.h"
#include "tests/model/draw.h"
#include "tests/model/frames.h"

namespace model {

constexpr LONG kVariableSampleBuffer = 100000;  // what the filter asks for a variable-size input

// The format a sequence streams, and the video block its types use most.
struct Family {
    DWORD fourcc = harness::kFourccYUY2;
    bool vih2 = false;
};

// An input type drawn for a connection, and what the model knows of it.
struct InputChoice {
    harness::TestMediaType type;
    FrameShape shape;
    bool acceptable = true;
    LONG rendererBytes = 0;  // what the filter asks of the renderer for it
};

// The picture a decoder names inside its frame: the whole frame (left
// empty or spelled out), two coded lines below the picture, or blanking
// columns at both sides.
RECT SourceRect(Rng& rng, LONG width, LONG height);

// A type the input takes for the family, and the renderer's buffers it
// makes the filter ask for.
InputChoice AcceptableInput(Rng& rng, const Family& f);
// A type the input must refuse: a compression nobody takes, a short
// format block, audio, or the family's type in a block that is not video's.
InputChoice UnacceptableInput(Rng& rng, const Family& f);

// An output type for input shape: acceptable ones are as large or larger
// and name the input's picture; refused ones another format, a narrower
// frame or another picture. *width: the type's width.
harness::TestMediaType OutputType(Rng& rng, const FrameShape& in, bool acceptable, LONG* width);

// Pitch proposals: wider, exact, and ones the filter must refuse because
// it could not deliver them: narrower, taller, another picture inside the
// frame, without a format block, not video. *takeable says which the
// filter must take.
harness::TestMediaType PitchProposal(Rng& rng, const FrameShape& in, LONG* pitch, bool* takeable);

// The picture a connection's type names, as the model writes shapes.
FrameShape ConnectedShape(const harness::TestMediaType& mt, DWORD fourcc);

// Whether two types (either may be null) are the same, format block and all.
bool SameType(const harness::TestMediaType* a, const harness::TestMediaType* b);

}  // namespace model
