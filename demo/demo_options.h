// strandel-demo's command line: every option, its default, and a parser
// that refuses bad input with a message instead of guessing.
#pragma once

#include <string>

#include "testfilters/pattern.h"

namespace demo {

struct DemoOptions {
    testfilters::Geometry geometry{testfilters::kFourccYUY2, 320, 240};
    bool vih2 = false;
    LONG frames = 30;
    LONG fps = 25;
    LONG delay = 3;
    LONG buffers = 4;
    LONG delayMs = -1;         // -1: the delay is --delay's frames
    LONG pitch = -1;           // -1: width + 64; 0: announce none
    DWORD copyFlags = 1;       // the filter's own default
    bool paced = true;
    std::string dumpDir;       // empty: no pictures
    bool table = true;
    bool help = false;
    std::string filePath;      // play this file instead of the pattern source
    std::string makeTestFile;  // write a test file here (before playing any)
    bool window = false;       // play the file into VMR-7, not the Null Renderer
    bool sourceOptionGiven = false;  // --pitch, --vih2 or --fast, the pattern source's

    // The pitch the sink announces once the defaults are resolved.
    LONG AnnouncedPitch() const { return pitch < 0 ? geometry.width + 64 : pitch; }
};

// Parses argv[1..argc-1] into *out. false with *error set for an unknown
// option, a missing or malformed value, or a value out of range.
bool ParseDemoOptions(int argc, char** argv, DemoOptions* out, std::string* error);

// The --help text, the options' lines from the same table as the parser.
std::string DemoUsage();

}  // namespace demo
