/*
 * Builds, copies and frees AM_MEDIA_TYPE values for tests and generates reproducible frame bytes.
 * Raw helpers do the deep copying and freeing; TestMediaType wraps them so that each object owns
 * one CoTaskMem format block and one reference on pUnk. MakeVideoType derives bit count, image
 * size and subtype from the FOURCC, fills a video header on the stack and hands it to SetFormat,
 * which copies it into the block. The With... functions deep-copy a base type first and then alter
 * only the copy. FrameBytes uses the same size rule as MakeVideoType, so with default options a
 * frame and its type agree in length.
 */
#include "tests/harness/media_types.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace harness {
namespace {

// Size of WAVEFORMATEX; spelled out so the harness needs no audio headers.
constexpr ULONG kWaveFormatExSize = 18;

bool IsRgb(DWORD fourcc) { return fourcc == kFourccRGB; }

void ZeroMediaType(AM_MEDIA_TYPE* mt) { std::memset(mt, 0, sizeof(*mt)); }

// Allocates a CoTaskMem block holding a copy of size bytes of data (zeros if
// data is null). Returns null for size 0 or failure.
BYTE* CoTaskMemCopy(const void* data, ULONG size) {
    if (size == 0) return nullptr;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!p) return nullptr;
    if (data) {
        std::memcpy(p, data, size);
    } else {
        std::memset(p, 0, size);
    }
    return p;
}

template <class Header>
Header* FormatAs(AM_MEDIA_TYPE& mt, const GUID& formattype) {
    if (!IsEqualGUID(mt.formattype, formattype)) return nullptr;
    // Only a lower bound: a block longer than the header passes, since data may follow it. The
    // returned pointer points into mt's own block, so SetFormat, ResizeFormat, assignment or
    // destruction leaves it dangling.
    if (!mt.pbFormat || mt.cbFormat < sizeof(Header)) return nullptr;
    return reinterpret_cast<Header*>(mt.pbFormat);
}

BITMAPINFOHEADER MakeBitmapHeader(DWORD fourcc, LONG width, LONG height, WORD bitCount,
                                  DWORD sizeImage) {
    BITMAPINFOHEADER bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    // Keeps the sign, so a top-down type stays top-down, while ImageSize works on the magnitude.
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = bitCount;
    bmi.biCompression = fourcc;
    bmi.biSizeImage = sizeImage;
    return bmi;
}

}  // namespace

GUID SubtypeFromFourcc(DWORD fourcc, WORD bitCount) {
    if (IsRgb(fourcc)) {
        switch (bitCount) {
            case 32: return MEDIASUBTYPE_RGB32;
            case 24: return MEDIASUBTYPE_RGB24;
            case 16: return MEDIASUBTYPE_RGB565;
            case 15: return MEDIASUBTYPE_RGB555;
            default: return GUID_NULL;
        }
    }
    GUID g = {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return g;
}

WORD DefaultBitCount(DWORD fourcc) {
    if (fourcc == kFourccYUY2 || fourcc == kFourccUYVY) return 16;
    if (fourcc == kFourccYV12 || fourcc == kFourccI420 || fourcc == kFourccIYUV ||
        fourcc == kFourccNV12) {
        // 8 bits of luma per pixel plus two chroma planes' worth of samples at a quarter of the
        // resolution: 8 + 2 + 2.
        return 12;
    }
    if (IsRgb(fourcc)) return 32;
    return 0;
}

DWORD ImageSize(DWORD fourcc, LONG width, LONG height, WORD bitCount) {
    // 64-bit arithmetic on magnitudes: no input can overflow it.
    const uint64_t w = width < 0 ? 0 : static_cast<uint64_t>(width);
    // Widens before negating, because the lowest LONG has no positive LONG counterpart; -480 gives
    // 480. A negative width, by contrast, counts as 0 and makes the size 0.
    const uint64_t h = height < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(height))
                                  : static_cast<uint64_t>(height);
    const uint64_t bits = static_cast<uint64_t>(bitCount) * w;
    uint64_t size;
    if (IsRgb(fourcc)) {
        // Rounds each row up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, so 3 units or
        // 12 bytes, 3 of them padding.
        const uint64_t stride = ((bits + 31) / 32) * 4;
        size = stride * h;
    } else {
        // Rounds up once for the whole image, not per row: 3 x 3 at 12 bits is 108 bits, giving 14
        // bytes.
        size = (bits * h + 7) / 8;
    }
    const uint64_t maxDword = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(std::min(size, maxDword));
}

// Overwrites dst without freeing what it held, so pass an empty or uninitialised struct.
HRESULT CopyMediaTypeTo(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src) {
    if (!dst) return E_POINTER;
    *dst = src;
    // Drops the pointer borrowed from src at once, so dst never shares its block, even when there
    // is nothing to copy.
    dst->pbFormat = nullptr;
    if (src.pbFormat && src.cbFormat > 0) {
        dst->pbFormat = CoTaskMemCopy(src.pbFormat, src.cbFormat);
        if (!dst->pbFormat) {
            // The struct assignment also copied pUnk, for which no reference has been taken yet.
            // Zeroing keeps a later FreeMediaTypeContents from releasing a reference dst does not
            // hold.
            ZeroMediaType(dst);
            return E_OUTOFMEMORY;
        }
    }
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaTypeContents(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk) mt->pUnk->Release();
    // Leaves null pointers behind, so a second call frees and releases nothing.
    ZeroMediaType(mt);
}

AM_MEDIA_TYPE* NewMediaTypeCopy(const AM_MEDIA_TYPE& src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    // A failed copy has already zeroed the contents, so only the struct itself is left to free.
    if (FAILED(CopyMediaTypeTo(mt, src))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DeleteMediaTypeCopy(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    FreeMediaTypeContents(mt);
    CoTaskMemFree(mt);
}

// ---- TestMediaType ---------------------------------------------------------

TestMediaType::TestMediaType() { ZeroMediaType(&m_mt); }

TestMediaType::TestMediaType(const AM_MEDIA_TYPE& src) {
    ZeroMediaType(&m_mt);
    // On allocation failure the type stays all zero; tests then fail visibly.
    (void)CopyMediaTypeTo(&m_mt, src);
}

TestMediaType::TestMediaType(const TestMediaType& other) : TestMediaType(other.m_mt) {}

TestMediaType::TestMediaType(TestMediaType&& other) noexcept {
    m_mt = other.m_mt;
    // Ownership moved with the plain struct copy; without this both destructors would free the
    // same block and release the same reference.
    ZeroMediaType(&other.m_mt);
}

TestMediaType& TestMediaType::operator=(const TestMediaType& other) {
    if (this != &other) {
        // The copy is finished before the old contents are freed. If its allocation fails, this
        // object ends up all zero instead of keeping its old type.
        TestMediaType copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TestMediaType& TestMediaType::operator=(TestMediaType&& other) noexcept {
    // Without this test a self-move would free and zero the very type it is about to take.
    if (this != &other) {
        FreeMediaTypeContents(&m_mt);
        m_mt = other.m_mt;
        ZeroMediaType(&other.m_mt);
    }
    return *this;
}

TestMediaType::~TestMediaType() { FreeMediaTypeContents(&m_mt); }

TestMediaType TestMediaType::TakeCoTaskMem(AM_MEDIA_TYPE* owned) {
    TestMediaType t;
    if (owned) {
        t.m_mt = *owned;  // takes the format block and the pUnk reference
        // Frees the struct alone; DeleteMediaTypeCopy would also free the block and release the
        // reference that t now owns.
        CoTaskMemFree(owned);
    }
    return t;
}

void TestMediaType::SetFormat(const GUID& formattype, const void* data, ULONG size) {
    // The old block goes before the new bytes are read, so data must not point into the current
    // format block.
    if (m_mt.pbFormat) CoTaskMemFree(m_mt.pbFormat);
    m_mt.formattype = formattype;
    m_mt.pbFormat = CoTaskMemCopy(data, size);
    // A failed allocation leaves a null block with size 0, so the two fields agree. Null data with
    // a nonzero size gives a zeroed block of that size.
    m_mt.cbFormat = m_mt.pbFormat ? size : 0;
}

void TestMediaType::ResizeFormat(ULONG size) {
    BYTE* block = CoTaskMemCopy(nullptr, size);
    // The new block starts zeroed, so growing from 88 to 100 bytes copies 88 and leaves 12 zeros.
    // cbFormat must not claim more than the old block holds, as it bounds the read.
    if (block && m_mt.pbFormat) std::memcpy(block, m_mt.pbFormat, std::min(size, m_mt.cbFormat));
    if (m_mt.pbFormat) CoTaskMemFree(m_mt.pbFormat);
    m_mt.pbFormat = block;
    m_mt.cbFormat = block ? size : 0;
}

VIDEOINFOHEADER* TestMediaType::VideoInfo() {
    return FormatAs<VIDEOINFOHEADER>(m_mt, FORMAT_VideoInfo);
}

VIDEOINFOHEADER2* TestMediaType::VideoInfo2() {
    return FormatAs<VIDEOINFOHEADER2>(m_mt, FORMAT_VideoInfo2);
}

BITMAPINFOHEADER* TestMediaType::Bitmap() {
    // The two lookups need different formattype values, so at most one succeeds; a block too short
    // for its header gives null from both.
    if (VIDEOINFOHEADER* vih = VideoInfo()) return &vih->bmiHeader;
    if (VIDEOINFOHEADER2* vih2 = VideoInfo2()) return &vih2->bmiHeader;
    return nullptr;
}

const VIDEOINFOHEADER* TestMediaType::VideoInfo() const { return const_cast<TestMediaType*>(this)->VideoInfo(); }

const VIDEOINFOHEADER2* TestMediaType::VideoInfo2() const {
    return const_cast<TestMediaType*>(this)->VideoInfo2();
}

const BITMAPINFOHEADER* TestMediaType::Bitmap() const { return const_cast<TestMediaType*>(this)->Bitmap(); }

// ---- builders --------------------------------------------------------------

TestMediaType MakeVideoType(DWORD fourcc, LONG width, LONG height, const VideoTypeOptions& opts) {
    const WORD bitCount = opts.bitCount ? opts.bitCount : DefaultBitCount(fourcc);
    // One computed size is the default for both biSizeImage and lSampleSize, and each can be
    // overridden alone to make them disagree. A FOURCC without a default bit count gives 0 unless
    // opts.bitCount is set.
    const DWORD image = ImageSize(fourcc, width, height, bitCount);
    const BITMAPINFOHEADER bmi = MakeBitmapHeader(fourcc, width, height, bitCount,
                                                  opts.biSizeImage.value_or(image));

    TestMediaType t;
    t->majortype = MEDIATYPE_Video;
    t->subtype = opts.subtype.value_or(SubtypeFromFourcc(fourcc, bitCount));
    t->bFixedSizeSamples = opts.fixedSize ? TRUE : FALSE;
    t->bTemporalCompression = FALSE;
    t->lSampleSize = opts.sampleSize.value_or(image);

    if (opts.vih2) {
        VIDEOINFOHEADER2 vih;
        std::memset(&vih, 0, sizeof(vih));
        vih.rcSource = opts.rcSource;
        vih.rcTarget = opts.rcTarget;
        vih.AvgTimePerFrame = opts.avgTimePerFrame;
        vih.dwInterlaceFlags = opts.interlaceFlags;
        vih.dwPictAspectRatioX = opts.aspectX;
        vih.dwPictAspectRatioY = opts.aspectY;
        vih.bmiHeader = bmi;
        t.SetFormat(FORMAT_VideoInfo2, &vih, sizeof(vih));
    } else {
        VIDEOINFOHEADER vih;
        std::memset(&vih, 0, sizeof(vih));
        vih.rcSource = opts.rcSource;
        vih.rcTarget = opts.rcTarget;
        vih.AvgTimePerFrame = opts.avgTimePerFrame;
        vih.bmiHeader = bmi;
        t.SetFormat(FORMAT_VideoInfo, &vih, sizeof(vih));
    }
    return t;
}

TestMediaType WithShortFormat(const TestMediaType& base, ULONG size) {
    TestMediaType t(base);
    // The minimum keeps this from growing the block: asking for 200 bytes of an 88-byte format
    // leaves 88.
    t.ResizeFormat(std::min(size, base->cbFormat));
    return t;
}

TestMediaType WithNullFormat(const TestMediaType& base, bool keepSize) {
    TestMediaType t(base);
    // Must be read before ResizeFormat(0), which resets cbFormat.
    const ULONG size = t->cbFormat;
    t.ResizeFormat(0);
    // Copying and freeing both test pbFormat before using the size, so a null block with a nonzero
    // cbFormat passes through them intact.
    if (keepSize) t->cbFormat = size;
    return t;
}

TestMediaType WithFormatType(const TestMediaType& base, const GUID& formattype) {
    TestMediaType t(base);
    t->formattype = formattype;
    return t;
}

TestMediaType MakeAudioType() {
    TestMediaType t;
    t->majortype = MEDIATYPE_Audio;
    t->subtype = GUID_NULL;
    t->bFixedSizeSamples = TRUE;
    t->lSampleSize = 4;
    // Null data asks CoTaskMemCopy for zeros.
    t.SetFormat(FORMAT_WaveFormatEx, nullptr, kWaveFormatExSize);
    return t;
}

// ---- pattern ---------------------------------------------------------------

BYTE PatternByte(uint32_t seed, size_t index) {
    // A 32-bit mix of seed and offset: cheap, stateless and without a short
    // period, so every offset can be checked on its own.
    uint32_t x = seed * 0x9E3779B9u ^ static_cast<uint32_t>(index) * 0x85EBCA6Bu ^
                 static_cast<uint32_t>(static_cast<uint64_t>(index) >> 32);
    // Multiplication carries only upwards, so without these shifts the low byte returned would
    // depend on just the low byte of a 32-bit index, and the pattern would repeat every 256 bytes.
    // Folding the high bits down lets the whole index reach the result.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return static_cast<BYTE>(x);
}

std::vector<BYTE> PatternBytes(size_t size, uint32_t seed) {
    std::vector<BYTE> bytes(size);
    // Each byte depends only on seed and offset, so a shorter buffer equals the start of a longer
    // one with the same seed.
    for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(seed, i);
    return bytes;
}

std::vector<BYTE> FrameBytes(DWORD fourcc, LONG width, LONG height, uint32_t seed) {
    // A FOURCC that DefaultBitCount does not know has 0 bits per pixel and yields an empty vector.
    return PatternBytes(ImageSize(fourcc, width, height, DefaultBitCount(fourcc)), seed);
}

}  // namespace harness
