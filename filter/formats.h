// The formats the filter takes, one row each: the compression a video
// header names, how a frame of it is laid out, how its orientation is
// read, and whether a caller must turn it on (IStrandelFormats).
//
// Every other part of the filter that cares about a format (the input's
// check, the same-picture rule, the measure and the copy of a frame, the
// buffer sizes) asks this table rather than naming compressions itself.
#pragma once

#include "base/platform.h"
#include "filter/video_header.h"

// The compressions beside YUY2 and YV12 (biCompression values).
constexpr DWORD kFourccNV12 = 0x3231564E;  // 'NV12': 4:2:0, luma then interleaved U/V
constexpr DWORD kFourccUYVY = 0x59565955;  // 'UYVY': packed 4:2:2, U first
constexpr DWORD kFourccI420 = 0x30323449;  // 'I420': YV12 with U before V
constexpr DWORD kFourccIYUV = 0x56555949;  // 'IYUV': another name for I420
constexpr DWORD kCompressionRGB = 0;       // BI_RGB; taken at 32 bits a pixel

// How the bytes of a frame W x H lie at a pitch of P pixels.
enum class FrameLayout {
    // H rows of B*W bytes, B*P bytes apart (B: bytesPerPixel).
    kPacked,
    // H luma rows of W bytes, P apart; then H chroma rows (the two planes
    // one after the other) of W/2 bytes, W/2 + (P-W)/2 apart.
    kPlanar420,
    // H luma rows of W bytes, P apart; then H/2 rows of W bytes of
    // interleaved U and V, P apart.
    kSemiPlanar420,
};

struct VideoFormat {
    DWORD compression;
    WORD bitCount;       // the biBitCount it needs; 0: any
    DWORD optIn;         // the STRANDEL_FORMAT_* bit that turns it on; 0: always taken
    FrameLayout layout;
    DWORD bytesPerPixel; // kPacked only
    // biHeight's sign says which way up the rows are (RGB): a type of the
    // other sign is another picture. For YUV a negative height is read as
    // the same picture.
    bool signIsOrientation;
};

// The row for a video header (compression and bit count), or null.
const VideoFormat* FindFormat(const BITMAPINFOHEADER& bih);
// The first row with this compression, or null: the layout for the copy,
// which the input's check has already matched to a row.
const VideoFormat* FindFormatByCompression(DWORD compression);

// Every STRANDEL_FORMAT_* bit a caller may set.
DWORD OptionalFormatBits();
// Whether a header's format is one the filter takes with these formats on.
bool TakesFormat(const BITMAPINFOHEADER& bih, DWORD enabled);
