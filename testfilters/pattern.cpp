/*
 * Draws, reads and checks the test pattern, working from one table that says how each format
 * stores its samples. LumaOffset and ChromaOffsets turn a table entry into byte offsets, RowRuns
 * into runs of rows. Drawing lays down the background and then the text; reading looks at the same
 * glyph cells, since LayoutText places them for both. CheckFrame joins the two: it reads the
 * number from a buffer, redraws that frame packed in a scratch buffer and compares row by row. The
 * drawing helpers do no bounds checks, so the geometry and pitch must be valid before they are
 * called.
 */
#include "testfilters/pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace testfilters {
namespace {

// 5x7 glyphs, one 5-bit row each, most significant bit leftmost.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCellWidth = 6;    // glyph plus one column of space
constexpr int kLineHeight = 8;   // glyph plus one row of space
constexpr int kNumberChars = 6;  // "000042"
constexpr int kTimeChars = 9;    // "00:01.680"

struct Glyph {
    char ch;
    BYTE rows[kGlyphHeight];
};

constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

// Null for a character the font lacks; DrawText leaves that cell blank.
const Glyph* FindGlyph(char ch) {
    for (const Glyph& g : kFont) {
        if (g.ch == ch) return &g;
    }
    return nullptr;
}

constexpr BYTE kTextLuma = 235;
constexpr BYTE kBoxLuma = 16;
constexpr BYTE kNeutralChroma = 128;

// Chroma of eight colour bars, left to right (BT.601, limited range).
constexpr BYTE kBarU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
constexpr BYTE kBarV[8] = {128, 146, 16, 34, 222, 240, 110, 128};

// Where the text goes; all box edges even so chroma samples are wholly in
// or out of the box.
struct TextLayout {
    LONG scale;
    LONG textX, textY;   // top left of the first glyph
    LONG boxX0, boxY0;   // box, inclusive
    LONG boxX1, boxY1;   // box, exclusive
};

LONG RoundUpEven(LONG v) { return (v + 1) & ~1L; }

TextLayout LayoutText(const Geometry& g) {
    TextLayout t;
    // One step of scale needs 80 x 40 pixels, and the box ends near 59 x 21 per step, so it stays
    // inside the picture. 320x240 gives min(4, 6) = 4; 64x32 gives 0, raised to 1, and the box
    // then ends at 60 x 22.
    t.scale = std::clamp<LONG>(std::min(g.width / 80, g.height / 40), 1, 6);
    const LONG s = t.scale;
    t.boxX0 = 2 * s;
    t.boxY0 = 2 * s;
    t.textX = t.boxX0 + 2 * s;
    t.textY = t.boxY0 + 2 * s;
    // At scale 1 this is 4 + 9 * 6 + 1 = 59, rounded up to 60. The time is the longer of the two
    // lines, so it sets the width.
    t.boxX1 = RoundUpEven(t.textX + kTimeChars * kCellWidth * s + s);
    t.boxY1 = RoundUpEven(t.textY + 2 * kLineHeight * s + s);
    return t;
}

bool InBox(const TextLayout& t, LONG x, LONG y) {
    return x >= t.boxX0 && x < t.boxX1 && y >= t.boxY0 && y < t.boxY1;
}

BYTE BackgroundLuma(LONG number, LONG x, LONG y) {
    // The values run from 16 to 235 and wrap after 220 steps. Each frame adds 4, which moves the
    // gradient 4 pixels towards the top left. Frame 55 adds 220, so its background equals frame
    // 0's and only the digits tell them apart.
    return static_cast<BYTE>(16 + (static_cast<uint64_t>(x) + y + 4ull * number) % 220);
}

void Chroma(const Geometry& g, const TextLayout& t, LONG x, LONG y, BYTE* u, BYTE* v) {
    if (InBox(t, x, y)) {
        *u = kNeutralChroma;
        *v = kNeutralChroma;
        return;
    }
    // For x below the width the result is 0 to 7, a valid index into the bar tables: at width 64,
    // x = 8 gives 1 and x = 63 gives 504 / 64 = 7.
    const LONG band = static_cast<LONG>(static_cast<int64_t>(x) * 8 / g.width);
    *u = kBarU[band];
    *v = kBarV[band];
}

// How each format keeps the pattern's samples.
enum class Kind { kPacked422, kPlanar, kSemiPlanar, kRgb32 };

// The three positions mean different things by kind. For kRgb32 they are bytes within a 4-byte
// pixel; for kSemiPlanar uAt and vAt are bytes within a chroma pair. The planar and semi-planar
// kinds do not use lumaAt, as their luma has a plane of its own.
struct PatternFormat {
    DWORD fourcc;
    const char* name;
    WORD bitCount;
    Kind kind;
    // kPacked422: byte of Y0, U and V in a 4-byte pixel pair (Y1 is Y0 + 2).
    // kPlanar: whether the U rows come first.
    int lumaAt, uAt, vAt;
};

constexpr PatternFormat kFormats[] = {
    {kFourccYUY2, "YUY2", 16, Kind::kPacked422, 0, 1, 3},
    {kFourccUYVY, "UYVY", 16, Kind::kPacked422, 1, 0, 2},
    {kFourccYV12, "YV12", 12, Kind::kPlanar, 0, 0, 0},
    {kFourccI420, "I420", 12, Kind::kPlanar, 0, 1, 0},
    {kFourccNV12, "NV12", 12, Kind::kSemiPlanar, 0, 0, 1},
    {kCompressionRGB32, "RGB32", 32, Kind::kRgb32, 1, 0, 2},  // B G R 0
};

const PatternFormat* FindFormat(DWORD fourcc) {
    for (const PatternFormat& f : kFormats) {
        if (f.fourcc == fourcc) return &f;
    }
    return nullptr;
}

// Called only for a valid geometry, whose format is in the table.
const PatternFormat& FormatOf(const Geometry& g) { return *FindFormat(g.fourcc); }

// Byte offset of the luma of pixel (x, y) at `pitch`.
size_t LumaOffset(const Geometry& g, LONG pitch, LONG x, LONG y) {
    const PatternFormat& f = FormatOf(g);
    switch (f.kind) {
        case Kind::kPacked422:
            // Two bytes a pixel put the luma at every second byte: in YUY2, x = 3 of row 0 gives
            // byte 6, which is Y1 of the second pair.
            return (static_cast<size_t>(y) * pitch + x) * 2 + f.lumaAt;
        case Kind::kRgb32:  // bottom-up
            // Picture row 0 is the last in memory: at height 32 it is memory row 31.
            return (static_cast<size_t>(g.height - 1 - y) * pitch + x) * 4 + f.lumaAt;
        default:
            return static_cast<size_t>(y) * pitch + x;
    }
}

// Where the U and V of the chroma sample at (cx, cy) lie (a pixel pair
// wide, and for 4:2:0 two rows high; for RGB32 one pixel).
void ChromaOffsets(const Geometry& g, LONG pitch, LONG cx, LONG cy, size_t* u, size_t* v) {
    const PatternFormat& f = FormatOf(g);
    const size_t p = static_cast<size_t>(pitch);
    const size_t h = static_cast<size_t>(g.height);
    switch (f.kind) {
        case Kind::kPacked422: {
            const size_t pair = static_cast<size_t>(cy) * p * 2 + static_cast<size_t>(cx) * 4;
            *u = pair + f.uAt;
            *v = pair + f.vAt;
            return;
        }
        case Kind::kRgb32: {
            const size_t pixel = (static_cast<size_t>(g.height - 1 - cy) * p + cx) * 4;
            *u = pixel + f.uAt;
            *v = pixel + f.vAt;
            return;
        }
        case Kind::kSemiPlanar: {
            const size_t pair = h * p + static_cast<size_t>(cy) * p + static_cast<size_t>(cx) * 2;
            *u = pair + f.uAt;
            *v = pair + f.vAt;
            return;
        }
        case Kind::kPlanar: {
            const size_t cp = static_cast<size_t>(ChromaPitch(g, pitch));
            const size_t first = h * p;
            // Each chroma plane has h / 2 rows. For 64x32 at pitch 80, cp is 40, the first plane
            // starts at 2560 and the second at 2560 + 16 * 40 = 3200.
            const size_t second = first + (h / 2) * cp;
            const size_t at = static_cast<size_t>(cy) * cp + cx;
            *u = (f.uAt != 0 ? first : second) + at;
            *v = (f.uAt != 0 ? second : first) + at;
            return;
        }
    }
}

// Luma of the whole frame, then chroma, at `pitch`.
void DrawBackground(const Geometry& g, const TextLayout& t, LONG number, LONG pitch, BYTE* dst) {
    const PatternFormat& f = FormatOf(g);
    for (LONG y = 0; y < g.height; ++y) {
        for (LONG x = 0; x < g.width; ++x) {
            dst[LumaOffset(g, pitch, x, y)] =
                InBox(t, x, y) ? kBoxLuma : BackgroundLuma(number, x, y);
        }
    }
    // One chroma sample per pixel (RGB32), per pixel pair (4:2:2), or per
    // two pairs of rows (4:2:0); each taken at its top left pixel.
    const LONG xStep = f.kind == Kind::kRgb32 ? 1 : 2;
    const LONG yStep = f.kind == Kind::kPlanar || f.kind == Kind::kSemiPlanar ? 2 : 1;
    size_t u = 0, v = 0;
    for (LONG y = 0; y < g.height; y += yStep) {
        for (LONG x = 0; x < g.width; x += xStep) {
            // x and y are still picture pixels here; dividing by the steps gives the chroma
            // sample's own column and row.
            ChromaOffsets(g, pitch, x / xStep, y / yStep, &u, &v);
            Chroma(g, t, x, y, &dst[u], &dst[v]);
        }
    }
    if (f.kind != Kind::kRgb32) return;
    for (LONG y = 0; y < g.height; ++y) {
        // Luma is byte 1 of the pixel, so two further is byte 3. It must be written because
        // CheckFrame compares whole rows and its scratch buffer may still hold an earlier frame.
        for (LONG x = 0; x < g.width; ++x) dst[LumaOffset(g, pitch, x, y) + 2] = 0;  // X
    }
}

void DrawText(const Geometry& g, const TextLayout& t, const std::string& text, LONG line,
              LONG pitch, BYTE* dst) {
    const LONG s = t.scale;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = FindGlyph(text[i]);
        if (!glyph) continue;
        const LONG x0 = t.textX + static_cast<LONG>(i) * kCellWidth * s;
        const LONG y0 = t.textY + line * kLineHeight * s;
        for (int gy = 0; gy < kGlyphHeight; ++gy) {
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                // Column 0 is bit 0x10 and column 4 is bit 0x01: the top row of '1' is 0x04, so
                // only column 2 is lit.
                if (!(glyph->rows[gy] & (0x10 >> gx))) continue;
                for (LONG py = 0; py < s; ++py) {
                    for (LONG px = 0; px < s; ++px) {
                        dst[LumaOffset(g, pitch, x0 + gx * s + px, y0 + gy * s + py)] = kTextLuma;
                    }
                }
            }
        }
    }
}

// The glyph whose pixels the cell at (x0, y0) shows, or 0.
char ReadGlyph(const Geometry& g, const TextLayout& t, const BYTE* data, LONG pitch, LONG x0,
               LONG y0) {
    const LONG s = t.scale;
    BYTE rows[kGlyphHeight] = {};
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
            // Reads one pixel near the middle of each scaled dot, at offset 2 of 4 for scale 4, so
            // the edges of a dot do not matter.
            const BYTE y = data[LumaOffset(g, pitch, x0 + gx * s + s / 2, y0 + gy * s + s / 2)];
            // The threshold lies between the box's 16 and the text's 235, so a luma that is
            // somewhat off still reads correctly.
            if (y > 128) rows[gy] |= static_cast<BYTE>(0x10 >> gx);
        }
    }
    for (const Glyph& glyph : kFont) {
        // All seven rows must match; a single wrong dot makes the cell unreadable.
        if (std::memcmp(glyph.rows, rows, sizeof(rows)) == 0) return glyph.ch;
    }
    return 0;
}

// Whether every byte of [begin, end) of data is the marker; the first one
// that is not goes to *bad.
bool AllMarker(const BYTE* data, size_t begin, size_t end, size_t* bad) {
    for (size_t i = begin; i < end; ++i) {
        if (data[i] != kPaddingMarker) {
            *bad = i;
            return false;
        }
    }
    return true;
}

// Checks the padding of each row of a run: bytes [rowBytes, pitch) of every
// row but the last, whose padding ends where the next run (or the buffer)
// starts.
bool PaddingOfRun(const BYTE* data, size_t start, size_t rows, size_t rowBytes, size_t pitch,
                  size_t* bad) {
    for (size_t r = 0; r < rows; ++r) {
        const size_t row = start + r * pitch;
        // A row without padding gives an empty range, which passes.
        if (!AllMarker(data, row + rowBytes, row + pitch, bad)) return false;
    }
    return true;
}

}  // namespace

bool IsValidGeometry(const Geometry& g) {
    // FormatOf dereferences the table lookup unchecked, so an unknown compression has to be
    // refused here.
    if (FindFormat(g.fourcc) == nullptr) return false;
    if (g.width < kMinWidth || g.width > kMaxDimension || (g.width & 1)) return false;
    if (g.height < kMinHeight || g.height > kMaxDimension || (g.height & 1)) return false;
    return true;
}

bool IsValidPitch(const Geometry& g, LONG pitch) {
    return pitch >= g.width && pitch <= 2 * kMaxDimension && (pitch & 1) == 0;
}

// With both values even this is half the pitch: width 66 at pitch 80 gives 33 + 7 = 40.
LONG ChromaPitch(const Geometry& g, LONG pitch) { return g.width / 2 + (pitch - g.width) / 2; }

void SampleAt(const Geometry& g, const BYTE* data, LONG pitch, LONG x, LONG y, BYTE* luma,
              BYTE* u, BYTE* v) {
    const PatternFormat& f = FormatOf(g);
    *luma = data[LumaOffset(g, pitch, x, y)];
    *u = 128;
    *v = 128;
    // An odd pitch can leave the last column without chroma: width 64 at pitch 67 puts chroma rows
    // 33 bytes apart, so x = 66 has no sample and keeps 128.
    if (f.kind == Kind::kPlanar && x / 2 >= ChromaPitch(g, pitch)) return;
    const LONG cx = f.kind == Kind::kRgb32 ? x : x / 2;
    const LONG cy = f.kind == Kind::kPlanar || f.kind == Kind::kSemiPlanar ? y / 2 : y;
    size_t uAt = 0, vAt = 0;
    ChromaOffsets(g, pitch, cx, cy, &uAt, &vAt);
    *u = data[uAt];
    *v = data[vAt];
}

std::vector<RowRun> RowRuns(const Geometry& g, LONG pitch) {
    const size_t w = static_cast<size_t>(g.width);
    const size_t p = static_cast<size_t>(pitch);
    const size_t h = static_cast<size_t>(g.height);
    switch (FormatOf(g).kind) {
        case Kind::kPacked422:
            return {{0, 0, h, 2 * w, 2 * p}};
        case Kind::kRgb32:
            return {{0, 0, h, 4 * w, 4 * p}};
        case Kind::kSemiPlanar:
            // The chroma starts after h luma rows: for 64x32 at pitch 80 that is byte 2048 packed
            // and 2560 laid out, with 16 rows of 64 bytes.
            return {{0, 0, h, w, p}, {h * w, h * p, h / 2, w, p}};
        case Kind::kPlanar:
        default: {
            const size_t cp = static_cast<size_t>(ChromaPitch(g, pitch));
            // The second plane follows the first directly with the same row size and distance, so
            // one run of h rows covers both, whichever of U and V comes first.
            return {{0, 0, h, w, p}, {h * w, h * p, h, w / 2, cp}};  // both planes' rows
        }
    }
}

// The last row counts with its full pitch, so the buffer must hold its padding too: YUY2 at 64x32
// and pitch 80 takes 32 * 160 = 5120 bytes.
size_t FrameBytes(const Geometry& g, LONG pitch) {
    size_t bytes = 0;
    for (const RowRun& r : RowRuns(g, pitch)) bytes += r.rows * r.laidPitch;
    return bytes;
}

WORD BitCount(DWORD fourcc) {
    const PatternFormat* f = FindFormat(fourcc);
    return f != nullptr ? f->bitCount : 0;
}

const char* FourccName(DWORD fourcc) {
    const PatternFormat* f = FindFormat(fourcc);
    return f != nullptr ? f->name : "?";
}

// On false *fourcc is left as it was.
bool FourccFromName(const std::string& name, DWORD* fourcc) {
    for (const PatternFormat& f : kFormats) {
        const std::string known = f.name;
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < known.size(); ++i) {
            // Only the given name is raised, as the table's names are upper case already. The cast
            // is needed because toupper is undefined for negative char values.
            same = same && std::toupper(static_cast<unsigned char>(name[i])) == known[i];
        }
        if (!same) continue;
        *fourcc = f.fourcc;
        return true;
    }
    return false;
}

// Clamping keeps the text at exactly six digits, the count ReadFrameNumber reads back; a number
// above the limit is drawn as 999999.
std::string FrameNumberText(LONG number) {
    char text[16];
    std::snprintf(text, sizeof(text), "%06ld",
                  static_cast<long>(std::clamp<LONG>(number, 0, kMaxFrameNumber)));
    return text;
}

std::string TimeText(REFERENCE_TIME time) {
    // 10000 units make a millisecond and the rest is cut off: 16800000 gives 1680 ms, drawn as
    // "00:01.680". A negative time is drawn as zero, and the minutes wrap at 100, which keeps the
    // text at nine characters.
    const int64_t ms = std::max<REFERENCE_TIME>(time, 0) / 10000;
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d.%03d", static_cast<int>(ms / 60000 % 100),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

// The text must come last, since the background fills the box it stands on.
void DrawFrame(const Geometry& g, LONG number, REFERENCE_TIME time, LONG pitch, BYTE* dst) {
    const TextLayout t = LayoutText(g);
    DrawBackground(g, t, number, pitch, dst);
    DrawText(g, t, FrameNumberText(number), 0, pitch, dst);
    DrawText(g, t, TimeText(time), 1, pitch, dst);
}

LONG ReadFrameNumber(const Geometry& g, const BYTE* data, size_t size, LONG pitch) {
    // These checks come before any pixel is read: the layout and offsets need a valid geometry,
    // and the size check keeps each glyph read inside the buffer.
    if (!data || !IsValidGeometry(g) || !IsValidPitch(g, pitch) || size < FrameBytes(g, pitch)) {
        return -1;
    }
    const TextLayout t = LayoutText(g);
    LONG number = 0;
    for (int i = 0; i < kNumberChars; ++i) {
        const char c = ReadGlyph(g, t, data, pitch, t.textX + i * kCellWidth * t.scale, t.textY);
        // ReadGlyph can also return ':' or '.', or 0 for no match; none of them is a digit, so the
        // whole number is refused.
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The expected frame is built from the number found in the buffer itself, so a repeated or
// out-of-order frame passes; a caller that cares about the sequence must compare the numbers.
// Without checkPadding, paddingIntact just stays true.
FrameCheck CheckFrame(const Geometry& g, const BYTE* data, size_t size, LONG pitch,
                      REFERENCE_TIME frameDuration, bool checkPadding,
                      std::vector<BYTE>* scratch) {
    FrameCheck result;
    if (!IsValidGeometry(g) || !IsValidPitch(g, pitch)) {
        result.problem = "bad geometry or pitch";
        return result;
    }
    if (!data || size < FrameBytes(g, pitch)) {
        result.problem = "buffer smaller than a frame at this pitch";
        return result;
    }
    result.number = ReadFrameNumber(g, data, size, pitch);
    if (result.number < 0) {
        result.problem = "no frame number in the pixels";
        return result;
    }
    // The expected frame, packed, compared row by row with the buffer.
    scratch->resize(FrameBytes(g, g.width));
    // The time has to be derived as the sender derived it, or the second line of digits differs:
    // frame 42 at 400000 units a frame is 16800000, "00:01.680".
    DrawFrame(g, result.number, result.number * frameDuration, g.width, scratch->data());
    const std::vector<RowRun> runs = RowRuns(g, pitch);
    result.pixelsMatch = true;
    for (const RowRun& r : runs) {
        // pixelsMatch also ends the later runs, so the problem names the first differing row. That
        // row is counted in memory order within its run: for RGB32 row 0 is the picture's bottom,
        // and for YV12 and I420 chroma rows from height / 2 on belong to the second plane.
        for (size_t row = 0; row < r.rows && result.pixelsMatch; ++row) {
            const BYTE* want = scratch->data() + r.packedStart + row * r.rowBytes;
            const BYTE* got = data + r.laidStart + row * r.laidPitch;
            if (std::memcmp(want, got, r.rowBytes) != 0) {
                result.pixelsMatch = false;
                result.problem = "pixels differ in row " + std::to_string(row) +
                                 (r.packedStart == 0 ? " (luma)" : " (chroma)");
            }
        }
    }
    // Padding is looked at only once the pixels match, so a pixel problem is not overwritten by a
    // padding one.
    if (!checkPadding || !result.pixelsMatch) return result;
    size_t bad = 0;
    bool intact = true;
    for (const RowRun& r : runs) {
        // The && skips the remaining runs after a failure, so bad keeps the offset of the first
        // byte found wrong.
        intact = intact && PaddingOfRun(data, r.laidStart, r.rows, r.rowBytes, r.laidPitch, &bad);
    }
    // Bytes beyond the frame, up to the end of the buffer, must hold the marker too; with size
    // equal to FrameBytes the range is empty.
    intact = intact && AllMarker(data, FrameBytes(g, pitch), size, &bad);
    if (!intact) {
        result.paddingIntact = false;
        result.problem = "padding byte " + std::to_string(bad) + " was written";
    }
    return result;
}

}  // namespace testfilters
