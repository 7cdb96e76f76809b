#include "demo/demo_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace demo {
namespace {

// A whole decimal (or, with allowHex, 0x-prefixed) integer in [lo, hi].
bool ParseInteger(const char* text, long long lo, long long hi, bool allowHex, long long* out) {
    if (!text || !*text) return false;
    // strtoll takes leading space and a sign on its own; neither belongs in
    // a number given on the command line except a leading minus.
    if (*text == ' ' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, allowHex ? 0 : 10);
    if (errno == ERANGE || end == text || *end != '\0') return false;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "WIDTHxHEIGHT".
bool ParseSize(const char* text, Geometry* g) {
    if (!text) return false;
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const std::string w(text, static_cast<size_t>(x - text));
    long long width = 0;
    long long height = 0;
    if (!ParseInteger(w.c_str(), kMinWidth, kMaxDimension, false, &width)) return false;
    if (!ParseInteger(x + 1, kMinHeight, kMaxDimension, false, &height)) return false;
    g->width = static_cast<LONG>(width);
    g->height = static_cast<LONG>(height);
    return true;
}

}  // namespace

const char* DemoUsage() {
    return
        "usage: strandel-demo [options]\n"
        "       strandel-demo --file PATH [--window] [filter and output options]\n"
        "       strandel-demo --make-test-file PATH [--format F] [--size WxH] [--frames N] [--fps N]\n"
        "\n"
        "Builds source -> Strandel -> renderer-like sink in the filter graph manager,\n"
        "with Strandel created through COM (regsvr32 strandel.ax first), runs the\n"
        "stream to its end and reports what arrived, when, and at which pitch.\n"
        "With --file, the source is a file played by Wine's own File Source and\n"
        "splitter (and a decoder, where Wine has one), and the renderer Wine's Null\n"
        "Renderer, with Wine's Sample Grabber in front of it to see every frame.\n"
        "\n"
        "  --format yuy2|yv12   pixel format (yuy2)\n"
        "  --size WxH           frame size, even, 64x32 .. 4096x4096 (320x240)\n"
        "  --vih2               describe the format with VIDEOINFOHEADER2\n"
        "  --frames N           frames to push, 1 .. 100000 (30)\n"
        "  --fps N              frame rate of the time stamps, 1 .. 240 (25)\n"
        "  --fast               push as fast as possible, not in real time\n"
        "  --delay N            frames the filter holds back, 0 .. 1000 (3)\n"
        "  --buffers N          the filter's private buffers, 0 .. 1000 (4);\n"
        "                       the filter wants delay 0, or delay below buffers\n"
        "  --delay-ms N         hold each frame N ms by its time stamps instead,\n"
        "                       0 .. 10000 (IStrandelDelay; replaces --delay and\n"
        "                       --buffers: the buffers follow the delay)\n"
        "  --pitch N            row pitch in pixels the sink announces, even and\n"
        "                       at least the width, or 0 for none (width + 64)\n"
        "  --copy-flags N       the filter's copy flags, decimal or 0x hex (1)\n"
        "                       1: delivered frames carry no time stamps\n"
        "                       2: copy the pixels only, no sample property\n"
        "  --dump DIR           write each delivered frame as a picture,\n"
        "                       DIR\\frame-F-at-P.bmp: frame F, delivered while\n"
        "                       frame P was pushed, as wide as the pitch\n"
        "  --no-table           print the summary only\n"
        "  --file PATH          play this file (YUY2 or YV12 video, or video Wine\n"
        "                       decodes to them); a test file's frames are checked\n"
        "  --window             with --file: VMR-7 instead of the Null Renderer\n"
        "                       (needs an X server; scripts/demo.sh starts one)\n"
        "  --make-test-file PATH  write a test AVI of --format, --size, --frames and\n"
        "                       --fps (uncompressed, every frame numbered), then\n"
        "                       play it if --file is given too, else exit\n"
        "  --help               this text\n"
        "\n"
        "--pitch, --vih2 and --fast are the pattern source's. With --file, frames\n"
        "come out unpaced under the default copy flags; --copy-flags 0 keeps the\n"
        "file's time stamps, so the renderer shows each frame at its time.\n"
        "\n"
        "Exit status: 0 all frames arrived intact, 1 a frame failed its check or the\n"
        "stream did not end, 2 a bad option, 3 the filter or the graph refused, 4 a\n"
        "file could not be written or opened.\n";
}

bool ParseDemoOptions(int argc, char** argv, DemoOptions* out, std::string* error) {
    DemoOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() -> bool {
            if (value) {
                ++i;
                return true;
            }
            *error = opt + " needs a value";
            return false;
        };
        auto number = [&](long long lo, long long hi, bool hex, long long* v) -> bool {
            if (!needValue()) return false;
            if (ParseInteger(value, lo, hi, hex, v)) return true;
            *error = opt + " " + value + ": not a number in " + std::to_string(lo) + " .. " +
                     std::to_string(hi);
            return false;
        };
        long long v = 0;
        if (opt == "--help" || opt == "-h") {
            o.help = true;
        } else if (opt == "--format") {
            if (!needValue()) return false;
            const std::string f = value;
            if (f == "yuy2" || f == "YUY2") {
                o.geometry.fourcc = kFourccYUY2;
            } else if (f == "yv12" || f == "YV12") {
                o.geometry.fourcc = kFourccYV12;
            } else {
                *error = "--format " + f + ": use yuy2 or yv12";
                return false;
            }
        } else if (opt == "--size") {
            if (!needValue()) return false;
            if (!ParseSize(value, &o.geometry)) {
                *error = std::string("--size ") + value + ": use WIDTHxHEIGHT within " +
                         std::to_string(kMinWidth) + "x" + std::to_string(kMinHeight) + " .. " +
                         std::to_string(kMaxDimension) + "x" + std::to_string(kMaxDimension);
                return false;
            }
            if ((o.geometry.width & 1) || (o.geometry.height & 1)) {
                *error = std::string("--size ") + value + ": width and height must be even";
                return false;
            }
        } else if (opt == "--vih2") {
            o.vih2 = true;
            o.sourceOptionGiven = true;
        } else if (opt == "--frames") {
            if (!number(1, 100000, false, &v)) return false;
            o.frames = static_cast<LONG>(v);
        } else if (opt == "--fps") {
            if (!number(1, 240, false, &v)) return false;
            o.fps = static_cast<LONG>(v);
        } else if (opt == "--fast") {
            o.paced = false;
            o.sourceOptionGiven = true;
        } else if (opt == "--delay") {
            if (!number(0, 1000, false, &v)) return false;
            o.delay = static_cast<LONG>(v);
        } else if (opt == "--delay-ms") {
            if (!number(0, 10000, false, &v)) return false;
            o.delayMs = static_cast<LONG>(v);
        } else if (opt == "--buffers") {
            if (!number(0, 1000, false, &v)) return false;
            o.buffers = static_cast<LONG>(v);
        } else if (opt == "--pitch") {
            if (!number(0, 2 * kMaxDimension, false, &v)) return false;
            o.pitch = static_cast<LONG>(v);
            o.sourceOptionGiven = true;
        } else if (opt == "--copy-flags") {
            if (!number(0, 0xFFFFFFFFll, true, &v)) return false;
            o.copyFlags = static_cast<DWORD>(v);
        } else if (opt == "--dump") {
            if (!needValue()) return false;
            o.dumpDir = value;
            if (o.dumpDir.empty()) {
                *error = "--dump needs a directory";
                return false;
            }
        } else if (opt == "--no-table") {
            o.table = false;
        } else if (opt == "--file" || opt == "--make-test-file") {
            if (!needValue()) return false;
            (opt == "--file" ? o.filePath : o.makeTestFile) = value;
            if (std::string(value).empty()) {
                *error = opt + " needs a path";
                return false;
            }
        } else if (opt == "--window") {
            o.window = true;
        } else {
            *error = "unknown option " + opt;
            return false;
        }
    }
    if (!o.filePath.empty() && o.sourceOptionGiven) {
        *error = "--pitch, --vih2 and --fast are the pattern source's, not --file's";
        return false;
    }
    if (o.window && o.filePath.empty()) {
        *error = "--window plays a file: give --file too";
        return false;
    }
    const LONG pitch = o.AnnouncedPitch();
    if (o.filePath.empty() && pitch != 0 && !IsValidPitch(o.geometry, pitch)) {
        *error = "--pitch " + std::to_string(pitch) + ": must be even and at least the width (" +
                 std::to_string(o.geometry.width) + "), at most " +
                 std::to_string(2 * kMaxDimension);
        return false;
    }
    *out = o;
    return true;
}

}  // namespace demo
