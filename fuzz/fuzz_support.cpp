/*
 * Turns the fuzzer's bytes into media types that sit on and around the edges of what the filter
 * takes, and keeps the format blocks they own. Build mixes known values with raw ones field by
 * field, while BuildConnectable copies a well-formed video type of small size; both hand their
 * format block to SetBlock, which owns the allocation. Header and OneOf serve the targets' checks.
 * Each choice consumes input as it is made, so adding, dropping or reordering a read shifts the
 * meaning of the later bytes in a saved input.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <initializer_list>

#include "base/mediatype.h"
#include "filter/formats.h"
#include "filter/video_header.h"

namespace fuzz {

namespace {

// A GUID from a short menu, or raw bytes.
GUID PickGuid(Input& in, std::initializer_list<GUID> menu) {
    // The extra choice past the menu stands for raw bytes: with two entries, 0 and 1 pick an entry
    // and 2 takes a whole GUID from the input. An entry listed twice is picked twice as often.
    const uint32_t choice = in.Byte() % (menu.size() + 1);
    if (choice < menu.size()) return *(menu.begin() + choice);
    return in.Take<GUID>();
}

DWORD PickCompression(Input& in) {
    // The six formats (BI_RGB, I420's other name too), or raw bytes.
    const DWORD menu[] = {kFourccYUY2, kFourccYV12, 0, kFourccNV12, kFourccUYVY, kFourccI420,
                          kFourccIYUV};
    const uint32_t choice = in.Byte() % (sizeof(menu) / sizeof(menu[0]) + 1);
    return choice < sizeof(menu) / sizeof(menu[0]) ? menu[choice] : in.Take<DWORD>();
}

// Zero can come from several cases, and the two extremes are there because INT32_MIN has no
// positive counterpart in a LONG and INT32_MAX overflows once it is multiplied.
LONG PickDimension(Input& in) {
    switch (in.Byte() % 6) {
        case 0:
            return static_cast<LONG>(in.Byte());
        case 1:
            return -static_cast<LONG>(in.Byte());
        case 2:
            return INT32_MIN;
        case 3:
            return INT32_MAX;
        case 4:
            return static_cast<LONG>(in.Take<uint16_t>());
        default:
            return in.Take<LONG>();
    }
}

// Block lengths around the two structures, or anything up to 1 KiB.
ULONG PickLength(Input& in, size_t natural) {
    switch (in.Byte() % 6) {
        case 0:
            return static_cast<ULONG>(natural);
        case 1:
            // One byte short, so the last byte of the header lies outside the block.
            return static_cast<ULONG>(natural) - 1;
        case 2:
            return static_cast<ULONG>(natural) + in.Byte();
        case 3:
            return 0;
        case 4:
            return in.Byte();
        default:
            return in.Take<uint16_t>() % 1025;
    }
}

}  // namespace

// The null pbFormat this leaves is what lets SetBlock and the destructor free it unconditionally.
HostileType::HostileType() {
    std::memset(&m_mt, 0, sizeof(m_mt));
}

HostileType::~HostileType() {
    std::free(m_mt.pbFormat);
}

// Replaces the owned block, so an object can be built again without a leak; data must not point
// into the old block, which is freed first. The claimed length counts only when no block is made;
// otherwise cbFormat is the size really allocated.
void HostileType::SetBlock(const void* data, size_t size, bool nullBlock, ULONG claimed) {
    std::free(m_mt.pbFormat);
    m_mt.pbFormat = nullptr;
    m_mt.cbFormat = claimed;
    if (nullBlock || size == 0) return;
    m_mt.pbFormat = static_cast<BYTE*>(std::malloc(size));
    if (m_mt.pbFormat == nullptr) {
        // Keeps the length in step with the null pointer when the allocation fails.
        m_mt.cbFormat = 0;
        return;
    }
    m_mt.cbFormat = static_cast<ULONG>(size);
    std::memcpy(m_mt.pbFormat, data, size);
}

void HostileType::Build(Input& in, HostileType* out) {
    AM_MEDIA_TYPE& mt = out->m_mt;
    mt.majortype = PickGuid(in, {MEDIATYPE_Video, GUID_NULL});
    mt.subtype = PickGuid(in, {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, GUID_NULL});
    mt.formattype = PickGuid(in, {FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_VideoInfo2,
                                  FORMAT_VideoInfo, FORMAT_WaveFormatEx, GUID_NULL});
    mt.bFixedSizeSamples = in.Bool();
    mt.bTemporalCompression = in.Bool();
    mt.lSampleSize = in.Take<ULONG>();
    mt.pUnk = nullptr;

    // A structure big enough for either header, filled from the bytes, with
    // the fields the filter reads chosen from the interesting values.
    uint8_t block[1024] = {};
    // Any format type other than FORMAT_VideoInfo2, raw GUIDs included, gets the VIDEOINFOHEADER
    // layout.
    const bool vih2 = mt.formattype == FORMAT_VideoInfo2;
    const size_t natural = vih2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const size_t headerAt =
        vih2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);
    // At most 31 bytes, which ends before bmiHeader in both layouts (offset 48 in the shorter
    // one), so the header copied in below overwrites none of them.
    const size_t filler = in.Byte() % 32;
    for (size_t i = 0; i < filler; ++i) block[i] = in.Byte();
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = PickDimension(in);
    bih.biHeight = PickDimension(in);
    bih.biPlanes = 1;
    switch (in.Byte() % 3) {
        case 0:
            bih.biBitCount = 32;  // RGB32's
            break;
        case 1:
            bih.biBitCount = static_cast<WORD>(in.Byte());
            break;
        default:
            bih.biBitCount = in.Take<WORD>();
            break;
    }
    bih.biCompression = PickCompression(in);
    bih.biSizeImage = in.Take<DWORD>();
    std::memcpy(block + headerAt, &bih, sizeof(bih));

    // SetBlock allocates exactly this many bytes, so a short length cuts the header off and a read
    // beyond cbFormat also leaves the heap block.
    const ULONG length = std::min<ULONG>(PickLength(in, natural), sizeof(block));
    switch (in.Byte() % 8) {
        case 0:  // no block, cbFormat 0
            out->SetBlock(nullptr, 0, true, 0);
            break;
        case 1:  // no block, yet a length claimed
            // A length of 0 would repeat the case above, so the natural size is claimed instead.
            out->SetBlock(nullptr, 0, true, length == 0 ? static_cast<ULONG>(natural) : length);
            break;
        default:
            out->SetBlock(block, length, false, length);
            break;
    }
}

void HostileType::BuildConnectable(Input& in, HostileType* out, int64_t maxBytes) {
    const DWORD formats[] = {kFourccYUY2, kFourccYV12, kFourccNV12, kFourccUYVY, kFourccI420, 0};
    const DWORD fourcc = formats[in.Byte() % (sizeof(formats) / sizeof(formats[0]))];
    // Small frames, odd sizes and both row orders.
    LONG width = static_cast<LONG>(in.Byte() % 65);
    LONG height = static_cast<LONG>(in.Byte() % 33);
    while (width > 0 && 2 * int64_t{width} * height * 4 > maxBytes) width /= 2;
    // The sign goes on after the loop that halves the width: with a negative height its product
    // would never exceed maxBytes and nothing would be limited.
    if (in.Bool()) height = -height;
    harness::VideoTypeOptions opts;
    opts.vih2 = in.Bool();
    opts.fixedSize = in.Bool();
    // Room for pitches up to twice the width, or exactly the frame.
    const uint64_t image =
        harness::ImageSize(fourcc, width, height, harness::DefaultBitCount(fourcc));
    opts.sampleSize = static_cast<ULONG>(in.Bool() ? image : 4 * image + in.Byte());
    const harness::TestMediaType t = harness::MakeVideoType(fourcc, width, height, opts);
    const AM_MEDIA_TYPE& src = *t.get();
    AM_MEDIA_TYPE& mt = out->m_mt;
    mt.majortype = src.majortype;
    mt.subtype = src.subtype;
    mt.formattype = src.formattype;
    mt.bFixedSizeSamples = src.bFixedSizeSamples;
    mt.bTemporalCompression = src.bTemporalCompression;
    mt.lSampleSize = src.lSampleSize;
    mt.pUnk = nullptr;
    // The source type is local to this call, so its block is copied rather than shared.
    out->SetBlock(src.pbFormat, src.cbFormat, false, src.cbFormat);
}

bool HostileType::Header(BITMAPINFOHEADER* out) const {
    return ReadVideoHeader(&m_mt, out);
}

bool OneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    return std::find(allowed.begin(), allowed.end(), hr) != allowed.end();
}

DWORD TurnOnFormats(Input& in, CStrandel* filter) {
    // The mask drops bits that name no optional format, so success can be demanded below. The
    // caller keeps the result to work out which types should be accepted.
    const DWORD formats = in.Byte() & OptionalFormatBits();
    const HRESULT hr = filter->SetInputFormats(formats);
    FUZZ_CHECK(hr == S_OK, "SetInputFormats 0x%08x before any connection", static_cast<unsigned>(hr));
    return formats;
}

}  // namespace fuzz
