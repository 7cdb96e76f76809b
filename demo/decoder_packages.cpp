/*
 * Builds a sentence that says which Debian package decodes a given compression code. DecoderAdvice
 * asks Find, which spells the code in upper case and looks for it in a fixed table; when that
 * gives no row, the advice falls back to a general one.
 */
#include "demo/decoder_packages.h"

#include <cctype>
#include <cstring>

namespace demo {
namespace {

// Debian 12's package with a GStreamer decoder for each FOURCC (any case).
struct DecoderPackage {
    // Each code must be four upper-case characters, since Find searches for upper-case text and
    // expects a space or the end right after the fourth.
    const char* fourccs;  // space-separated
    const char* what;
    const char* package;
};

const DecoderPackage kPackages[] = {
    {"H264 X264 AVC1 DAVC", "H.264", "gstreamer1.0-libav"},
    {"HEVC H265 HVC1 HEV1", "H.265", "gstreamer1.0-libav"},
    {"XVID DIVX DX50 FMP4 MP4V", "MPEG-4 Visual", "gstreamer1.0-libav"},
    {"DIV3 MP42 MP43", "MS MPEG-4", "gstreamer1.0-libav"},
    {"WMV1 WMV2 WMV3 WVC1", "Windows Media Video", "gstreamer1.0-libav"},
    {"MPG1 MPG2 MPEG", "MPEG-1/2 video", "gstreamer1.0-libav"},
    {"CVID", "Cinepak", "gstreamer1.0-libav"},
    {"MJPG JPEG", "Motion JPEG", "gstreamer1.0-plugins-good"},
    {"VP80 VP90", "VP8/VP9", "gstreamer1.0-plugins-good"},
};

// The FOURCC in upper case, "" when it is not four printable characters.
std::string UpperFourcc(DWORD c) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x34363248 reads "H264".
        const unsigned char ch = static_cast<unsigned char>(c >> (8 * i));
        // A space is refused as well, being the separator in fourccs. Code 0 stops here at its
        // first byte.
        if (ch <= 0x20 || ch >= 0x7F) return {};
        s += static_cast<char>(std::toupper(ch));
    }
    return s;
}

const DecoderPackage* Find(DWORD compression) {
    const std::string name = UpperFourcc(compression);
    if (name.empty()) return nullptr;
    for (const DecoderPackage& p : kPackages) {
        for (const char* at = std::strstr(p.fourccs, name.c_str()); at;
             at = std::strstr(at + 1, name.c_str())) {
            // A hit must be a whole word. at[-1] is read only beyond the row's start, and at[4] is
            // at worst the terminator.
            const bool starts = at == p.fourccs || at[-1] == ' ';
            if (starts && (at[4] == ' ' || at[4] == '\0')) return &p;
        }
    }
    return nullptr;
}

}  // namespace

std::string DecoderAdvice(DWORD compression, bool program32) {
    const char* arch = program32 ? ":i386" : "";
    const DecoderPackage* p = Find(compression);
    if (p) {
        return std::string(p->what) + " is decoded by Debian's " + p->package + arch +
               " (apt-get install " + p->package + arch + ")";
    }
    return std::string("no decoder is known here for it; Wine decodes through GStreamer, and "
                       "Debian's gstreamer1.0-libav") +
           arch + " decodes most video";
}

}  // namespace demo
