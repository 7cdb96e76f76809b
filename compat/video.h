// The video format blocks: BITMAPINFOHEADER and the VIDEOINFOHEADER family
// that AM_MEDIA_TYPE::pbFormat points to. Laid out byte for byte as on 64-bit
// Windows, since the code checks cbFormat against these sizes and other
// filters fill them in.
#pragma once

#include <cstddef>

#include "compat/types.h"

// biCompression values.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
// Three DWORD colour masks follow the header, so a VIDEOINFOHEADER format block with them needs at
// least 88 + 12 = 100 bytes.
constexpr DWORD BI_BITFIELDS = 3;

// The fields add up to 40 bytes with no padding, and none is wider than 4 bytes; an 8-byte member
// would change both size and alignment.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    WORD biPlanes;
    // Uncompressed rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 9 bytes,
    // stored as 12.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* PBITMAPINFOHEADER;
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

// Blue comes first in memory, so on a little-endian host red 0x12, green 0x34, blue 0x56 reads as
// the DWORD 0x00123456.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // In 100 ns units, so 25 frames per second is 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct TRUECOLORINFO {
    DWORD dwBitMasks[3];
    RGBQUAD bmiColors[256];
};

// VIDEOINFOHEADER followed by room for a palette or the bit masks.
struct VIDEOINFO {
    // The fields up to bmiHeader repeat VIDEOINFOHEADER in the same order, which keeps their
    // offsets equal; change both together.
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    // Starts at offset 88. TrueColorInfo is the largest member at 12 + 1024 bytes, giving 1124,
    // which the 8-byte alignment of AvgTimePerFrame rounds up to 1128.
    union {
        RGBQUAD bmiColors[256];
        DWORD dwBitMasks[3];
        TRUECOLORINFO TrueColorInfo;
    };
};

// Matches VIDEOINFOHEADER only for the first 48 bytes; bmiHeader sits at 72 here, so check the
// format type before casting pbFormat.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;    // AMINTERLACE_*
    DWORD dwCopyProtectFlags;  // AMCOPYPROTECT_*
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;  // AMCONTROL_*
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

// dwInterlaceFlags.
constexpr DWORD AMINTERLACE_IsInterlaced = 0x0001;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x0002;
constexpr DWORD AMINTERLACE_Field1First = 0x0004;
constexpr DWORD AMINTERLACE_UNUSED = 0x0008;
// The pattern is a two-bit number, not separate flags: mask first, then compare for equality. With
// 0x0031 the masked value is 0x0030, BothIrregular, though testing bit 0x0010 alone would suggest
// Field2Only.
constexpr DWORD AMINTERLACE_FieldPatternMask = 0x0030;
constexpr DWORD AMINTERLACE_FieldPatField1Only = 0x0000;
constexpr DWORD AMINTERLACE_FieldPatField2Only = 0x0010;
constexpr DWORD AMINTERLACE_FieldPatBothRegular = 0x0020;
constexpr DWORD AMINTERLACE_FieldPatBothIrregular = 0x0030;
// Compared the same way; BobOnly is zero, so it can't be found with a bit test.
constexpr DWORD AMINTERLACE_DisplayModeMask = 0x00C0;
constexpr DWORD AMINTERLACE_DisplayModeBobOnly = 0x0000;
constexpr DWORD AMINTERLACE_DisplayModeWeaveOnly = 0x0040;
constexpr DWORD AMINTERLACE_DisplayModeBobOrWeave = 0x0080;

// dwControlFlags.
constexpr DWORD AMCONTROL_USED = 0x00000001;
constexpr DWORD AMCONTROL_PAD_TO_4x3 = 0x00000002;
constexpr DWORD AMCONTROL_PAD_TO_16x9 = 0x00000004;
constexpr DWORD AMCONTROL_COLORINFO_PRESENT = 0x00000080;

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
// Four-byte alignment lets the header sit at offset 72 in VIDEOINFOHEADER2 without padding.
static_assert(alignof(BITMAPINFOHEADER) == 4, "BITMAPINFOHEADER alignment");
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFO, bmiColors) == 88, "VIDEOINFO layout");
static_assert(sizeof(VIDEOINFO) == 1128, "VIDEOINFO layout");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwReserved2) == 68, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");
