// Pictures of received frames: a YUY2 or YV12 buffer converted to RGB24
// (BT.601, limited range) and written as a .bmp file.
//
// The picture is as wide as the buffer's pitch, not the frame, so the
// padding a renderer's surface has beside each row shows up too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "testfilters/pattern.h"

namespace demo {

// RGB24 pixels, top row first, 3 * pitch bytes a row (R, G, B order).
// data must hold FrameBytes(g, pitch) bytes.
std::vector<BYTE> ConvertToRgb(const testfilters::Geometry& g, const BYTE* data, LONG pitch);

// Writes the buffer as a bottom-up 24-bit BMP of pitch x height pixels.
// false (and *error set) when the file cannot be written or the buffer is
// smaller than a frame at that pitch.
bool WriteBmp(const std::string& path, const testfilters::Geometry& g, const BYTE* data,
              size_t size, LONG pitch, std::string* error);

}  // namespace demo
