// What to install so that Wine can decode a video to YUY2 or YV12: Wine's
// graph decodes through GStreamer, whose decoders Debian ships in a few
// packages. For the demo's message when a file's video cannot be joined.
#pragma once

#include <string>

#include "base/platform.h"

namespace demo {

// "gstreamer1.0-libav" for H.264, with ":i386" for a 32-bit program; for a
// type the table does not know, a sentence naming the likeliest package.
std::string DecoderAdvice(DWORD compression, bool program32);

}  // namespace demo
