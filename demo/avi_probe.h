// What an AVI file says about its video, read without playing it, so the
// demo can name a video the graph cannot join and tell how many frames a
// file holds when fewer come out.
//
// The file is outside input: every size in it is checked against the
// file's own length and its parent chunk before it is followed, and each
// step moves forward, so a damaged or hostile file ends the walk, never
// the program.
#pragma once

#include <string>

#include "base/platform.h"

namespace demo {

struct AviVideo {
    DWORD handler = 0;      // the stream header's fccHandler
    DWORD compression = 0;  // its format's biCompression (0: uncompressed RGB)
    WORD bitCount = 0;
    LONG width = 0;
    LONG height = 0;
    DWORD announced = 0;          // frames the stream header says it has
    unsigned long whole = 0;      // its non-empty frame chunks wholly in the file
};

// The first video stream of the RIFF 'AVI ' file at path (narrow, as fopen
// takes it), with the frame chunks of every 'movi' list counted, those of
// OpenDML's 'AVIX' extensions included. false when the file cannot be read
// or is no AVI file with a video stream.
bool ProbeAvi(const std::string& path, AviVideo* video);

// "H264", or "uncompressed RGB, 24 bits", or "0x00000001": the video's
// type as a person reads it.
std::string VideoTypeName(const AviVideo& video);

}  // namespace demo
