// The options are one table: each row names an option, its value, its
// --help lines and what it sets, so parsing and --help cannot drift apart
// and a new option is one row.
#include "demo/demo_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace demo {

using testfilters::FourccFromName;
using testfilters::Geometry;
using testfilters::IsValidPitch;
using testfilters::kMaxDimension;
using testfilters::kMinHeight;
using testfilters::kMinWidth;

namespace {

// A whole decimal (or, with allowHex, 0x-prefixed) integer in [lo, hi].
bool ParseInteger(const char* text, long long lo, long long hi, bool allowHex, long long* out) {
    if (!text || !*text) return false;
    // strtoll takes leading space and a sign on its own; neither belongs in
    // a number given on the command line except a leading minus.
    if (*text == ' ' || *text == '+') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, allowHex ? 0 : 10);
    // end == text means no digits were found, as for "-". Anything left after the number fails
    // too: in base 10, "0x10" stops at the x.
    if (errno == ERANGE || end == text || *end != '\0') return false;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "WIDTHxHEIGHT".
bool ParseSize(const char* text, Geometry* g) {
    if (!text) return false;
    // The first x splits the text, so "320x240x2" leaves "240x2" for the height, which
    // ParseInteger refuses.
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const std::string w(text, static_cast<size_t>(x - text));
    long long width = 0;
    long long height = 0;
    if (!ParseInteger(w.c_str(), kMinWidth, kMaxDimension, false, &width)) return false;
    if (!ParseInteger(x + 1, kMinHeight, kMaxDimension, false, &height)) return false;
    // Both numbers are read before either is stored, so a refused text leaves *g as it was.
    g->width = static_cast<LONG>(width);
    g->height = static_cast<LONG>(height);
    return true;
}

// A setter takes the option's value (null for a flag) and, when it refuses
// it, says why in *why; the parser puts the option and value in front.
using Setter = bool (*)(const char* value, DemoOptions* o, std::string* why);

// Parsing and --help read the same row: a non-null value makes the parser take the next argument
// and is also printed after the name.
struct Option {
    const char* name;   // "--delay"
    const char* value;  // what --help calls its value; null: a flag
    const char* help;   // its --help lines, '\n' between them; null: not listed
    // A plain function pointer, so the lambdas in the table cannot capture anything; their results
    // go through the DemoOptions they are given.
    Setter set;
};

// A number option's value in [lo, hi] into *field.
template <typename T>
bool Number(const char* value, long long lo, long long hi, bool hex, T* field, std::string* why) {
    // Parsed and range-checked as long long before the cast to T. The cast itself is unchecked, so
    // the range a row gives must fit its field.
    long long v = 0;
    if (!ParseInteger(value, lo, hi, hex, &v)) {
        *why = "not a number in " + std::to_string(lo) + " .. " + std::to_string(hi);
        return false;
    }
    *field = static_cast<T>(v);
    return true;
}

// A path or directory option: any non-empty text.
bool Text(const char* value, std::string* field, const char* what, std::string* why) {
    // Reads value without a null test, so it suits only rows that name a value: for a flag the
    // parser passes null. Whether the path exists is not looked at here.
    if (!*value) {
        *why = std::string("needs ") + what;
        return false;
    }
    *field = value;
    return true;
}

bool SetFormat(const char* v, DemoOptions* o, std::string* why) {
    // FourccFromName decides which names are accepted. The message below and the help text of
    // --format repeat them by hand, so a new format has to be added there as well.
    if (FourccFromName(v, &o->geometry.fourcc)) return true;
    *why = "use yuy2, yv12, nv12, uyvy, i420 or rgb32";
    return false;
}

bool SetSize(const char* v, DemoOptions* o, std::string* why) {
    if (!ParseSize(v, &o->geometry)) {
        *why = "use WIDTHxHEIGHT within " + std::to_string(kMinWidth) + "x" +
               std::to_string(kMinHeight) + " .. " + std::to_string(kMaxDimension) + "x" +
               std::to_string(kMaxDimension);
        return false;
    }
    // The size is already in *o at this point. Refusing it is enough, because ParseDemoOptions
    // drops its working copy on failure.
    if ((o->geometry.width & 1) || (o->geometry.height & 1)) {
        *why = "width and height must be even";
        return false;
    }
    return true;
}

// Only sets the flag. Parsing goes on, so a bad option after --help still makes the parse fail.
bool SetHelp(const char*, DemoOptions* o, std::string*) {
    o->help = true;
    return true;
}

// The rows, in --help's order.
const Option kOptions[] = {
    {"--format", "F",
     "pixel format: yuy2 (the default), yv12, or one the\n"
     "filter takes once turned on: nv12, uyvy, i420, rgb32",
     SetFormat},
    {"--size", "WxH", "frame size, even, 64x32 .. 4096x4096 (320x240)", SetSize},
    {"--vih2", nullptr, "describe the format with VIDEOINFOHEADER2",
     [](const char*, DemoOptions* o, std::string*) {
         // sourceOptionGiven records that an option of the pattern source was used at all, which
         // Conflict needs in order to refuse it beside --file.
         o->vih2 = o->sourceOptionGiven = true;
         return true;
     }},
    {"--frames", "N", "frames to push, 1 .. 100000 (30)",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Number(v, 1, 100000, false, &o->frames, why);
     }},
    {"--fps", "N", "frame rate of the time stamps, 1 .. 240 (25)",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Number(v, 1, 240, false, &o->fps, why);
     }},
    {"--fast", nullptr, "push as fast as possible, not in real time",
     [](const char*, DemoOptions* o, std::string*) {
         o->paced = false;
         o->sourceOptionGiven = true;
         return true;
     }},
    {"--delay", "N", "frames the filter holds back, 0 .. 1000 (3)",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Number(v, 0, 1000, false, &o->delay, why);
     }},
    {"--buffers", "N",
     "the filter's private buffers, 0 .. 1000 (4);\n"
     "the filter wants delay 0, or delay below buffers",
     [](const char* v, DemoOptions* o, std::string* why) {
         // Only the range is checked. The relation to --delay that the help describes is not among
         // Conflict's checks, so --delay 5 --buffers 4 gets through parsing.
         return Number(v, 0, 1000, false, &o->buffers, why);
     }},
    {"--delay-ms", "N",
     "hold each frame N ms by its time stamps instead,\n"
     "0 .. 10000 (IStrandelDelay; replaces --delay and\n"
     "--buffers: the buffers follow the delay)",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Number(v, 0, 10000, false, &o->delayMs, why);
     }},
    {"--pitch", "N",
     "row pitch in pixels the sink announces, even and\n"
     "at least the width, or 0 for none (width + 64)",
     [](const char* v, DemoOptions* o, std::string* why) {
         // Set whatever the value is, so --pitch 0 counts as given too.
         o->sourceOptionGiven = true;
         // Evenness and the comparison with the width wait for Conflict, because --size may come
         // later on the command line.
         return Number(v, 0, 2 * kMaxDimension, false, &o->pitch, why);
     }},
    {"--copy-flags", "N",
     "the filter's copy flags, decimal or 0x hex (1)\n"
     "1: delivered frames carry no time stamps\n"
     "2: copy the pixels only, no sample property",
     [](const char* v, DemoOptions* o, std::string* why) {
         // The one row that allows hex: 0x3 and 3 both give 3. The limit is the largest unsigned
         // 32-bit value.
         return Number(v, 0, 0xFFFFFFFFll, true, &o->copyFlags, why);
     }},
    {"--dump", "DIR",
     "write each delivered frame as a picture,\n"
     "DIR\\frame-F-at-P.bmp: frame F, delivered while\n"
     "frame P was pushed, as wide as the pitch",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Text(v, &o->dumpDir, "a directory", why);
     }},
    {"--no-table", nullptr, "print the summary only",
     [](const char*, DemoOptions* o, std::string*) {
         o->table = false;
         return true;
     }},
    {"--file", "PATH",
     "play this file (YUY2 or YV12 video, or video Wine\n"
     "decodes to them, or a test file of any --format);\n"
     "a test file's frames are checked",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Text(v, &o->filePath, "a path", why);
     }},
    {"--window", nullptr,
     "with --file: VMR-7 instead of the Null Renderer\n"
     "(needs an X server; scripts/demo.sh starts one)",
     [](const char*, DemoOptions* o, std::string*) {
         o->window = true;
         return true;
     }},
    {"--make-test-file", "PATH",
     "write a test AVI of --format, --size, --frames and\n"
     "--fps (uncompressed, every frame numbered), then\n"
     "play it if --file is given too, else exit",
     [](const char* v, DemoOptions* o, std::string* why) {
         return Text(v, &o->makeTestFile, "a path", why);
     }},
    {"--help", nullptr, "this text", SetHelp},
    {"-h", nullptr, nullptr, SetHelp},
};

// Names must match exactly, so "--del" and "--delay=5" are both unknown. The pointer returned
// refers to the static table and stays valid.
const Option* FindOption(const std::string& name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// "  --delay N            frames the filter holds back ...": the name and
// value, then the help lines in one column below each other.
std::string OptionLines(const Option& option) {
    // The column where the help text starts, counted from 0. "  --delay N" is 11 characters long
    // and gets 12 spaces.
    constexpr size_t kHelpColumn = 23;
    std::string head = std::string("  ") + option.name;
    if (option.value) head += std::string(" ") + option.value;
    // A head of up to 21 characters is padded to the column. A longer one gets two spaces instead:
    // "  --make-test-file PATH" is 23 long, so its first help line starts at 25 and the following
    // ones at 23.
    head += head.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : "  ";
    std::string lines = head;
    // help must not be null here; DemoUsage leaves out the rows without one.
    for (const char* line = option.help; *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // The first line follows the head directly, so only later lines are indented.
        if (line != option.help) lines += std::string(kHelpColumn, ' ');
        lines.append(line, n);
        lines += '\n';
        // Steps over the newline when there is one; on the last line it stops at the terminator,
        // which ends the loop.
        line += n + (end ? 1 : 0);
    }
    return lines;
}

// Checks between options, once all are read; the reason, or empty.
std::string Conflict(const DemoOptions& o) {
    // These checks cannot sit in the setters, since options come in any order and --file may
    // follow --pitch or --window. The first conflict found is the one reported.
    if (!o.filePath.empty() && o.sourceOptionGiven) {
        return "--pitch, --vih2 and --fast are the pattern source's, not --file's";
    }
    if (o.window && o.filePath.empty()) return "--window plays a file: give --file too";
    const LONG pitch = o.AnnouncedPitch();
    // A pitch of 0 announces none and needs no check. With --file the pattern source's pitch is
    // not used, so it is not checked either.
    if (o.filePath.empty() && pitch != 0 && !IsValidPitch(o.geometry, pitch)) {
        return "--pitch " + std::to_string(pitch) + ": must be even and at least the width (" +
               std::to_string(o.geometry.width) + "), at most " + std::to_string(2 * kMaxDimension);
    }
    return {};
}

}  // namespace

std::string DemoUsage() {
    std::string usage =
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
        "\n";
    for (const Option& option : kOptions) {
        // "-h" has no help text and so is accepted without being listed.
        if (option.help) usage += OptionLines(option);
    }
    usage +=
        "\n"
        "--pitch, --vih2 and --fast are the pattern source's. With --file, frames\n"
        "come out unpaced under the default copy flags; --copy-flags 0 keeps the\n"
        "file's time stamps, so the renderer shows each frame at its time.\n"
        "\n"
        "Exit status: 0 all frames arrived intact, 1 a frame failed its check, the\n"
        "stream did not end, or a file gave no frame or fewer than it holds, 2 a bad\n"
        "option, 3 the filter or the graph refused, 4 a file could not be written or\n"
        "opened, or a folder for --dump or --make-test-file could not be made.\n";
    return usage;
}

bool ParseDemoOptions(int argc, char** argv, DemoOptions* out, std::string* error) {
    // Options collect in a local copy that reaches *out only after every check has passed, so a
    // failed parse leaves the caller's options alone. When a number or path option is repeated,
    // the last one wins.
    DemoOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const Option* option = FindOption(name);
        if (!option) {
            *error = "unknown option " + name;
            return false;
        }
        const char* value = nullptr;
        if (option->value) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return false;
            }
            // Taken as it stands, even if it looks like an option: "--dump --fast" makes "--fast"
            // the directory.
            value = argv[++i];
        }
        std::string why;
        // The setter may rely on value being non-null exactly when its row names one, as arranged
        // above.
        if (!option->set(value, &o, &why)) {
            *error = value && *value ? name + " " + value + ": " + why : name + " " + why;
            return false;
        }
    }
    *error = Conflict(o);
    // Conflict's result replaces *error either way, so after a successful parse *error is empty.
    if (!error->empty()) return false;
    *out = o;
    return true;
}

}  // namespace demo
