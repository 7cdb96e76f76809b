// Media types for tests: an owning wrapper and builders for video types and
// for the malformed types a filter must refuse.
//
// Format blocks are allocated with CoTaskMemAlloc, so the code under test can
// free a copy it was handed the COM way. Everything here lives in namespace
// harness so it never collides with the kit's own media-type helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/platform.h"

namespace harness {

// FOURCC code from four characters, first character in the low byte.
constexpr DWORD Fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

constexpr DWORD kFourccYUY2 = Fourcc('Y', 'U', 'Y', '2');
constexpr DWORD kFourccUYVY = Fourcc('U', 'Y', 'V', 'Y');
constexpr DWORD kFourccYV12 = Fourcc('Y', 'V', '1', '2');
constexpr DWORD kFourccI420 = Fourcc('I', '4', '2', '0');
constexpr DWORD kFourccIYUV = Fourcc('I', 'Y', 'U', 'V');
constexpr DWORD kFourccNV12 = Fourcc('N', 'V', '1', '2');
// Uncompressed RGB (biCompression BI_RGB); the subtype follows the bit count.
constexpr DWORD kFourccRGB = 0;

// The subtype GUID a FOURCC maps to ({fourcc-0000-0010-8000-00AA00389B71}),
// or for kFourccRGB the RGB subtype of the bit count (GUID_NULL if none).
GUID SubtypeFromFourcc(DWORD fourcc, WORD bitCount);

// Bits per pixel a format usually has: 16 for YUY2/UYVY, 12 for the 4:2:0
// planar ones, 32 for RGB, else 0.
WORD DefaultBitCount(DWORD fourcc);

// Image size the usual way: RGB rows padded to four bytes, YUV rows not.
// Uses |height|; saturates at the DWORD range instead of overflowing.
DWORD ImageSize(DWORD fourcc, LONG width, LONG height, WORD bitCount);

// Deep-copy helpers on raw AM_MEDIA_TYPE, all CoTaskMem based. A source with
// a null pbFormat copies as a null pbFormat with the same cbFormat, so a
// lying type stays exactly as it was made.
HRESULT CopyMediaTypeTo(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src);
void FreeMediaTypeContents(AM_MEDIA_TYPE* mt);
AM_MEDIA_TYPE* NewMediaTypeCopy(const AM_MEDIA_TYPE& src);  // null on failure
void DeleteMediaTypeCopy(AM_MEDIA_TYPE* mt);                // accepts null

// Owns one AM_MEDIA_TYPE: its format block and pUnk are freed on destruction,
// copies are deep.
class TestMediaType {
public:
    TestMediaType();  // all zero: GUID_NULL types, no format block
    explicit TestMediaType(const AM_MEDIA_TYPE& src);
    TestMediaType(const TestMediaType& other);
    TestMediaType(TestMediaType&& other) noexcept;
    TestMediaType& operator=(const TestMediaType& other);
    TestMediaType& operator=(TestMediaType&& other) noexcept;
    ~TestMediaType();

    // Takes over a type allocated the COM way (struct and format block from
    // CoTaskMemAlloc, e.g. what IMediaSample::GetMediaType or an enumerator
    // hands out) and frees the struct. Null gives an all-zero type.
    static TestMediaType TakeCoTaskMem(AM_MEDIA_TYPE* owned);

    AM_MEDIA_TYPE* get() { return &m_mt; }
    const AM_MEDIA_TYPE* get() const { return &m_mt; }
    AM_MEDIA_TYPE* operator->() { return &m_mt; }
    const AM_MEDIA_TYPE* operator->() const { return &m_mt; }

    // Replaces the format block with a copy of the given bytes (null/0 gives
    // no block) and sets formattype.
    void SetFormat(const GUID& formattype, const void* data, ULONG size);
    // Changes cbFormat to size: shrinking keeps the leading bytes, growing
    // pads with zeros. The block is reallocated to exactly size bytes.
    void ResizeFormat(ULONG size);

    // The format block as a video header when formattype and cbFormat fit,
    // else null.
    VIDEOINFOHEADER* VideoInfo();
    VIDEOINFOHEADER2* VideoInfo2();
    const VIDEOINFOHEADER* VideoInfo() const;
    const VIDEOINFOHEADER2* VideoInfo2() const;
    // The BITMAPINFOHEADER of either video format, else null.
    BITMAPINFOHEADER* Bitmap();
    const BITMAPINFOHEADER* Bitmap() const;

private:
    AM_MEDIA_TYPE m_mt;
};

struct VideoTypeOptions {
    bool vih2 = false;                    // FORMAT_VideoInfo2 instead of VideoInfo
    WORD bitCount = 0;                    // 0: DefaultBitCount(fourcc)
    bool fixedSize = true;                // bFixedSizeSamples
    std::optional<ULONG> sampleSize;      // lSampleSize; default ImageSize()
    std::optional<DWORD> biSizeImage;     // default ImageSize()
    std::optional<GUID> subtype;          // default SubtypeFromFourcc()
    RECT rcSource = {0, 0, 0, 0};
    RECT rcTarget = {0, 0, 0, 0};
    REFERENCE_TIME avgTimePerFrame = 0;
    DWORD interlaceFlags = 0;             // VIH2 only
    DWORD aspectX = 0, aspectY = 0;       // VIH2 only
};

// MEDIATYPE_Video with a VIDEOINFOHEADER(2) whose bmiHeader describes
// width x height (negative height: top-down) in the given FOURCC.
TestMediaType MakeVideoType(DWORD fourcc, LONG width, LONG height,
                            const VideoTypeOptions& opts = VideoTypeOptions());

// Malformed variants of a type.
// cbFormat cut to size bytes (below the header for a short block).
TestMediaType WithShortFormat(const TestMediaType& base, ULONG size);
// pbFormat null; cbFormat 0, or left as it was when keepSize (a lying type).
TestMediaType WithNullFormat(const TestMediaType& base, bool keepSize = false);
// Same block, another formattype (e.g. FORMAT_WaveFormatEx or GUID_NULL).
TestMediaType WithFormatType(const TestMediaType& base, const GUID& formattype);

// MEDIATYPE_Audio with an 18-byte zeroed FORMAT_WaveFormatEx block: a type of
// another major type altogether.
TestMediaType MakeAudioType();

// Deterministic bytes for a test frame: PatternByte(seed, i) at offset i.
// The pattern does not repeat along a row, so a misplaced row or a shifted
// copy never matches by accident.
BYTE PatternByte(uint32_t seed, size_t index);
std::vector<BYTE> PatternBytes(size_t size, uint32_t seed);
// A whole frame of ImageSize(fourcc, width, height, DefaultBitCount) bytes.
std::vector<BYTE> FrameBytes(DWORD fourcc, LONG width, LONG height, uint32_t seed);

}  // namespace harness
