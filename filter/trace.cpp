// The trace's switches, its line format and the media type descriptions.
#include "filter/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "filter/video_header.h"

namespace strandel_trace {

// Stays at -1 until the first On() calls Decide(), and after that holds 0 or 1. Relaxed order is
// enough, as no other data is published through it.
std::atomic<int> g_state{-1};

namespace {

// Counts the text and snprintf's terminator, so at most 999 characters of text come before the
// newline.
constexpr size_t kLineChars = 1000;

bool EnvironmentSaysOn() {
    WCHAR value[8] = {};
    // Gives the length without the terminator if the value fits, else the size needed with it: 7
    // characters give 7, 8 give 9. A variable set to nothing also gives 0 and counts as not set.
    const DWORD n = GetEnvironmentVariableW(L"STRANDEL_TRACE", value, 8);
    if (n == 0) return false;  // not set
    if (n >= 8) return true;   // set to something long: not "0"
    // Only the single character 0 says no; "00" or "off" turn the trace on.
    return !(n == 1 && value[0] == L'0');
}

bool RegistrySaysOn() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Strandel", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS rc =
        RegQueryValueExW(key, L"Trace", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);  // a read-only key: nothing to lose if closing fails
    // The type is tested as well as the size: the string "1" with its terminator also fills four
    // bytes and would read as a number that is not 0.
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0;
}

// A FOURCC as its four characters where they print, else in hex.
std::string FourccText(DWORD fourcc) {
    char text[16];
    bool printable = true;
    // Lowest byte first, the order a FOURCC is spelled in: 0x32595559 gives Y, U, Y, 2.
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(fourcc >> (8 * i));
        printable = printable && c >= 0x20 && c < 0x7f;
        text[i] = static_cast<char>(c);
    }
    if (fourcc == 0) return "BI_RGB";
    // The length is passed because text has no terminator here.
    if (printable) return std::string(text, 4);
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(fourcc));
    return text;
}

// The subtype: a FOURCC GUID's characters, or the name of an RGB subtype.
std::string SubtypeText(const GUID& subtype) {
    static const struct {
        const GUID* guid;
        const char* name;
    } kNamed[] = {{&MEDIASUBTYPE_RGB24, "RGB24"},   {&MEDIASUBTYPE_RGB32, "RGB32"},
                  {&MEDIASUBTYPE_ARGB32, "ARGB32"}, {&MEDIASUBTYPE_RGB565, "RGB565"},
                  {&MEDIASUBTYPE_RGB555, "RGB555"}, {&GUID_NULL, "any"}};
    // Tested before the FOURCC reading, which sees only Data1: GUID_NULL would otherwise come out
    // as "BI_RGB".
    for (const auto& named : kNamed) {
        if (subtype == *named.guid) return named.name;
    }
    return FourccText(subtype.Data1);
}

std::string MajorText(const GUID& major) {
    if (major == MEDIATYPE_Video) return "video";
    if (major == MEDIATYPE_Audio) return "audio";
    if (major == GUID_NULL) return "any";
    return "other";
}

std::string FormatText(const GUID& format) {
    if (format == FORMAT_VideoInfo) return "VIDEOINFOHEADER";
    if (format == FORMAT_VideoInfo2) return "VIDEOINFOHEADER2";
    if (format == GUID_NULL) return "no format";
    return "other format";
}

}  // namespace

bool Decide() {
    // Either switch is enough: a "0" in the environment does not overrule the registry.
    const bool on = EnvironmentSaysOn() || RegistrySaysOn();
    g_state.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
}

void ResetForTesting() { g_state.store(-1, std::memory_order_relaxed); }

void Line(const char* what, const void* object, const char* call, const char* format, ...) {
    char text[kLineChars + 2];
    // snprintf returns the length the whole text would have had, so used can pass the buffer's
    // end. The test below keeps kLineChars - used from wrapping.
    int used = std::snprintf(text, kLineChars, "strandel: %s@%p %s: ", what, object, call);
    if (used < 0) return;
    if (static_cast<size_t>(used) < kLineChars) {
        va_list args;
        va_start(args, format);
        const int more = std::vsnprintf(text + used, kLineChars - used, format, args);
        va_end(args);
        if (more > 0) used += more;
    }
    // Brings a cut line back inside the buffer: a prefix of 40 and a reason of 2000 make 2040, set
    // to 999, where the newline replaces the terminator.
    if (static_cast<size_t>(used) >= kLineChars) used = static_cast<int>(kLineChars) - 1;
    text[used] = '\n';
    text[used + 1] = '\0';
    // ASCII, so the narrow call loses nothing; and Wine's +debugstr channel
    // shows only the narrow one's text.
    OutputDebugStringA(text);
}

std::string Describe(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return "(null)";
    std::string text = MajorText(pmt->majortype) + " ";
    text += SubtypeText(pmt->subtype) + " " + FormatText(pmt->formattype);
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(pmt, &bih)) {
        char size[48];
        std::snprintf(size, sizeof(size), ", %lu format bytes, no video header",
                      static_cast<unsigned long>(pmt->cbFormat));
        return text + size;
    }
    // rcSource opens both headers; copied, as the block may be unaligned.
    RECT src;
    // ReadVideoHeader succeeded, so the block holds a whole header structure and these first 16
    // bytes exist.
    std::memcpy(&src, pmt->pbFormat, sizeof(src));
    char video[200];
    std::snprintf(video, sizeof(video), " %ldx%ld %ubpp %s image %lu source (%ld,%ld)-(%ld,%ld)",
                  static_cast<long>(bih.biWidth), static_cast<long>(bih.biHeight),
                  static_cast<unsigned>(bih.biBitCount), FourccText(bih.biCompression).c_str(),
                  static_cast<unsigned long>(bih.biSizeImage), static_cast<long>(src.left),
                  static_cast<long>(src.top), static_cast<long>(src.right),
                  static_cast<long>(src.bottom));
    return text + video;
}

}  // namespace strandel_trace
