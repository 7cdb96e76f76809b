// Test AVI files: uncompressed video of any of the pattern's formats (YUY2,
// YV12, NV12, UYVY, I420, RGB32) in the layout every AVI
// reader takes, written when a test (or strandel-demo --make-test-file)
// asks for one, so no media is ever checked in.
//
// A file is RIFF 'AVI ' with one video stream: LIST 'hdrl' ('avih', LIST
// 'strl' with 'strh' and a BITMAPINFOHEADER 'strf' carrying the FOURCC),
// LIST 'INFO' whose 'ISFT' (software) names the test pattern, LIST 'movi'
// with one '00dc' chunk per frame, and an 'idx1' index marking every frame
// a key frame, so a splitter can seek to any frame. Frame n is the test
// pattern (testfilters/pattern.h) for frame n at time n * the frame
// duration, packed (pitch = width): whoever receives it can tell the frame
// by its pixels and check every byte at any pitch, and whoever has the file
// can tell it is one of these (ReadTestAvi) before playing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testfilters/pattern.h"

namespace testfiles {

// What a test file holds: the frames' geometry, their rate and count.
struct AviClip {
    testfilters::Geometry geometry{testfilters::kFourccYUY2, 320, 240};
    LONG fps = 25;     // frames a second, 1 .. 240
    LONG frames = 10;  // 1 .. kMaxAviFrames
};

constexpr LONG kMaxAviFrames = 100000;

// The time of one frame in 100 ns units, as the pattern is drawn with.
REFERENCE_TIME FrameDuration(const AviClip& clip);

// Whether the clip makes a file within the limits (a pattern geometry, the
// frame rate and count above, and under 4 GiB in all).
bool IsValidClip(const AviClip& clip);

// The size in bytes of the file WriteTestAvi writes for a valid clip.
uint64_t AviFileBytes(const AviClip& clip);

// Writes the file at path (narrow, as fopen takes it), replacing any file
// there. false with *error set when the clip is invalid or the file cannot
// be written; a partly written file is removed.
bool WriteTestAvi(const std::string& path, const AviClip& clip, std::string* error);

// Whether the file at path is one WriteTestAvi wrote, and then what it holds.
// false for any other file, or one that cannot be read.
bool ReadTestAvi(const std::string& path, AviClip* clip);

// "yuy2-320x240-25fps-10f": a name for files and test cases.
std::string ClipName(const AviClip& clip);

}  // namespace testfiles
