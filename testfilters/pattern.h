// The test pattern: what frame n of a stream looks like, how to read its
// number back, and how to check a buffer that should hold it.
//
// A frame is a moving diagonal gradient with colour bands, and in its top
// left corner a black box with two lines of white digits drawn in luma with
// a 5x7 font: the frame number (six digits) and its time ("mm:ss.mmm").
// Everything is a pure function of the geometry, the frame number and the
// frame duration, so a receiver can rebuild the exact frame it expects.
//
// Layouts, rows `pitch` pixels apart (pitch >= width), top-down but RGB32:
//   YUY2: rows of 2*pitch bytes, Y0 U Y1 V per pixel pair.
//   UYVY: the same with U Y0 V Y1.
//   YV12: height luma rows of pitch bytes, then height/2 V rows and height/2
//         U rows of width/2 bytes, chroma rows width/2 + (pitch-width)/2
//         bytes apart (pitch/2 for the even pitches the demo uses).
//   I420: as YV12 with the U rows first.
//   NV12: height luma rows, then height/2 rows of width bytes of U V pairs,
//         all pitch bytes apart.
//   RGB32: rows of 4*pitch bytes, bottom-up (the first row in memory is the
//         picture's last), B G R 0 per pixel; the pattern keeps its luma
//         in G and its two chroma values in B and R, so the same digits
//         and checks work on it (the colours are the pattern's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/platform.h"

namespace testfilters {

constexpr DWORD kFourccYUY2 = 0x32595559;
constexpr DWORD kFourccYV12 = 0x32315659;
constexpr DWORD kFourccNV12 = 0x3231564E;
constexpr DWORD kFourccUYVY = 0x59565955;
constexpr DWORD kFourccI420 = 0x30323449;
constexpr DWORD kCompressionRGB32 = 0;  // BI_RGB at 32 bits a pixel

// Limits every producer and checker keeps to, so no size overflows.
constexpr LONG kMinWidth = 64;
constexpr LONG kMinHeight = 32;
constexpr LONG kMaxDimension = 4096;
constexpr LONG kMaxFrameNumber = 999999;  // six digits

// A byte value no pattern pixel has in all three planes at once: receivers
// fill their buffers with it so bytes the filter should not write stay it.
constexpr BYTE kPaddingMarker = 0xFF;

struct Geometry {
    DWORD fourcc = kFourccYUY2;
    LONG width = 0;   // pixels, even, kMinWidth..kMaxDimension
    LONG height = 0;  // rows, even, kMinHeight..kMaxDimension
};

// Whether the geometry is within the limits above (even sizes, a known
// compression).
bool IsValidGeometry(const Geometry& g);
// Whether pitch can lay out this geometry: even, width..kMaxDimension*2.
bool IsValidPitch(const Geometry& g, LONG pitch);
// Bytes one frame takes at `pitch` (the buffer size a receiver needs).
// Call only with a valid geometry and pitch.
size_t FrameBytes(const Geometry& g, LONG pitch);
// The YV12 and I420 chroma row distance at `pitch`.
LONG ChromaPitch(const Geometry& g, LONG pitch);
// biBitCount of the compression.
WORD BitCount(DWORD fourcc);
// "YUY2", "RGB32"; "?" for another compression.
const char* FourccName(DWORD fourcc);
// The compression a name ("yuy2", "nv12", "rgb32", any case) stands for;
// false for another name.
bool FourccFromName(const std::string& name, DWORD* fourcc);

// One run of rows of a frame at a pitch: where its rows start in the
// packed frame (pitch = width) and in the laid-out one.
struct RowRun {
    size_t packedStart, laidStart, rows, rowBytes, laidPitch;
};
// The pattern's luma and chroma of pixel (x, y) of a frame at `pitch`, for
// any x below the pitch (padding columns read as what they hold; chroma a
// layout does not have there reads as 128). data holds FrameBytes(g, pitch).
void SampleAt(const Geometry& g, const BYTE* data, LONG pitch, LONG x, LONG y, BYTE* luma,
              BYTE* u, BYTE* v);

// The runs of a frame at `pitch`, luma (or packed) rows first. Call only
// with a valid geometry and pitch.
std::vector<RowRun> RowRuns(const Geometry& g, LONG pitch);

// "000042": the frame number as drawn.
std::string FrameNumberText(LONG number);
// "00:01.680": a time as drawn (REFERENCE_TIME in 100 ns units).
std::string TimeText(REFERENCE_TIME time);

// Draws frame `number`, time `time`, into dst at `pitch`; only the frame's
// own bytes are written, the padding is left alone. dst must hold
// FrameBytes(g, pitch) bytes.
void DrawFrame(const Geometry& g, LONG number, REFERENCE_TIME time, LONG pitch, BYTE* dst);

// Reads the frame number drawn in a buffer at `pitch`; -1 when the digits
// are not there. size: bytes at data; too small a buffer reads as -1.
LONG ReadFrameNumber(const Geometry& g, const BYTE* data, size_t size, LONG pitch);

struct FrameCheck {
    LONG number = -1;          // the number read, -1 if none
    bool pixelsMatch = false;  // every frame byte equals frame `number`'s
    bool paddingIntact = true; // every padding byte still kPaddingMarker
    std::string problem;       // empty when both hold
    bool ok() const { return number >= 0 && pixelsMatch && paddingIntact; }
};

// Checks that data (size bytes) holds, at `pitch`, the frame whose number it
// shows, drawn at time number * frameDuration; with checkPadding also that
// the padding bytes still hold kPaddingMarker. scratch is reused between
// calls to avoid an allocation per frame.
FrameCheck CheckFrame(const Geometry& g, const BYTE* data, size_t size, LONG pitch,
                      REFERENCE_TIME frameDuration, bool checkPadding,
                      std::vector<BYTE>* scratch);

}  // namespace testfilters
