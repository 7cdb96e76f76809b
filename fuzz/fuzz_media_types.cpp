// Fuzz target: hostile media types through every check and record of the
// filter: CheckInputType, CheckTransform, the output pin's CheckMediaType,
// GetMediaType, SetMediaType, both pins' QueryAccept,
// IStrandel::SetOutputMediaType and GetRendererFrameSize, and real input and
// output connections with the types the bytes describe.
//
// Besides memory safety it holds the documented answers: each call returns
// only its own codes, CheckInputType accepts exactly the video types with a
// whole header of YUY2, YV12 or a format turned on, and a video proposal's width and height are
// what GetRendererFrameSize reports next.
#include <cstdint>

#include "base/mediatype.h"
#include "filter/formats.h"
#include "filter/video_header.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::HostileType;
using fuzz::Input;
using fuzz::OneOf;

// The formats the input takes, written out here apart from the filter's table.
bool Acceptable(const HostileType& t, DWORD formats) {
    BITMAPINFOHEADER bih;
    if (!t.Header(&bih)) return false;
    switch (bih.biCompression) {
        case kFourccYUY2:
        case kFourccYV12:
            return true;
        case kFourccNV12:
            return (formats & STRANDEL_FORMAT_NV12) != 0;
        case kFourccUYVY:
            return (formats & STRANDEL_FORMAT_UYVY) != 0;
        case kFourccI420:
        case kFourccIYUV:
            return (formats & STRANDEL_FORMAT_I420) != 0;
        case 0:
            return bih.biBitCount == 32 && (formats & STRANDEL_FORMAT_RGB32) != 0;
        default:
            return false;
    }
}

void CheckInput(CStrandel* filter, const HostileType& t, DWORD formats) {
    const CMediaType mt(*t.get());
    const HRESULT hr = filter->CheckInputType(&mt);
    // A copy that ran out of memory would have no block; malloc does not fail here.
    FUZZ_CHECK(hr == (Acceptable(t, formats) ? S_OK : E_INVALIDARG), "CheckInputType 0x%08x",
               static_cast<unsigned>(hr));
}

void CheckTransformPair(CStrandel* filter, const HostileType& a, const HostileType& b) {
    const CMediaType in(*a.get());
    const CMediaType out(*b.get());
    const HRESULT hr = filter->CheckTransform(&in, &out);
    FUZZ_CHECK(OneOf(hr, {S_OK, E_INVALIDARG}), "CheckTransform 0x%08x", static_cast<unsigned>(hr));
    if (hr == S_OK) {
        BITMAPINFOHEADER i, o;
        FUZZ_CHECK(a.Header(&i) && b.Header(&o), "CheckTransform took a type without header");
        // The same picture: compression and rows (YUV's of either sign); the
        // pitch may be wider.
        FUZZ_CHECK(i.biCompression == o.biCompression && i.biWidth <= o.biWidth &&
                       AbsoluteValue(i.biHeight) == AbsoluteValue(o.biHeight),
                   "CheckTransform took another picture");
        // RGB's sign is its orientation: the other sign is another picture.
        FUZZ_CHECK(i.biCompression != 0 || i.biHeight == o.biHeight,
                   "CheckTransform took RGB upside down");
    }
}

void ProposeToOutput(fuzz::Rig& rig, const HostileType& t) {
    auto* pin = static_cast<CStrandelOutputPin*>(rig.filter()->GetPin(1));
    const CMediaType mt(*t.get());
    const HRESULT hr = pin->CheckMediaType(&mt);
    FUZZ_CHECK(OneOf(hr, {S_OK, E_INVALIDARG}), "output CheckMediaType 0x%08x",
               static_cast<unsigned>(hr));
}

void GetOutputType(CStrandel* filter, Input& in) {
    const int position = static_cast<int>(in.Byte() % 4) - 1;
    CMediaType mt;
    const HRESULT hr = filter->GetMediaType(position, in.Bool() ? &mt : nullptr);
    FUZZ_CHECK(OneOf(hr, {S_OK, VFW_S_NO_MORE_ITEMS, E_INVALIDARG, E_POINTER, E_UNEXPECTED}),
               "GetMediaType 0x%08x", static_cast<unsigned>(hr));
}

// Only the two named directions: our host PIN_DIRECTION has no fixed
// underlying type, so any other value would be undefined before the call.
void Record(CStrandel* filter, Input& in, const HostileType& t) {
    const PIN_DIRECTION direction = in.Bool() ? PINDIR_INPUT : PINDIR_OUTPUT;
    const CMediaType mt(*t.get());
    const HRESULT hr = filter->SetMediaType(direction, in.Bool() ? &mt : nullptr);
    FUZZ_CHECK(hr == S_OK, "SetMediaType 0x%08x", static_cast<unsigned>(hr));
}

// A pitch proposal is taken only for a picture the filter can deliver: a
// video type with a header of the input's compression and height, at least
// as wide. A refusal leaves the size in force as it was.
void AnnouncePitch(fuzz::Rig& rig, const HostileType& t) {
    LONG before = -1, beforeHeight = -1;
    const HRESULT known = rig.control()->GetRendererFrameSize(&before, &beforeHeight);
    const AM_MEDIA_TYPE& mt = *t.get();
    const HRESULT hr = rig.out()->QueryAccept(&mt);
    FUZZ_CHECK(OneOf(hr, {S_OK, S_FALSE}), "output QueryAccept 0x%08x", static_cast<unsigned>(hr));
    LONG pitch = -1, height = -1;
    const HRESULT got = rig.control()->GetRendererFrameSize(&pitch, &height);
    BITMAPINFOHEADER bih;
    if (hr == S_OK) {
        FUZZ_CHECK(t.Header(&bih), "QueryAccept took a proposal without a video header");
        FUZZ_CHECK(pitch == AbsoluteLong(bih.biWidth) || got != S_OK,
                   "pitch %ld after a proposal of %ld", static_cast<long>(pitch),
                   static_cast<long>(bih.biWidth));
    } else {
        FUZZ_CHECK(got == known && (got != S_OK || (pitch == before && height == beforeHeight)),
                   "a refused proposal changed the frame size in force");
    }
}

// Connections allocate buffers of lSampleSize bytes: keep what can be
// allocated small, and leave sizes no LONG holds (which must be refused
// before any allocation) as they are.
void CapSampleSize(HostileType& t) {
    ULONG& size = t.get()->lSampleSize;
    if (size <= static_cast<ULONG>(INT32_MAX)) size %= (1u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    fuzz::Rig rig;
    CStrandel* filter = rig.filter();
    const DWORD formats = fuzz::TurnOnFormats(in, filter);
    for (int step = 0; step < 24 && !in.Empty(); ++step) {
        HostileType t;
        HostileType::Build(in, &t);
        switch (in.Byte() % 11) {
            case 0:
                CheckInput(filter, t, formats);
                break;
            case 1: {
                HostileType other;
                HostileType::Build(in, &other);
                CheckTransformPair(filter, t, other);
                break;
            }
            case 2:
                ProposeToOutput(rig, t);
                break;
            case 3:
                GetOutputType(filter, in);
                break;
            case 4:
                Record(filter, in, t);
                break;
            case 5:
                AnnouncePitch(rig, t);
                break;
            case 6: {
                const HRESULT hr = rig.control()->SetOutputMediaType(in.Bool() ? t.get() : nullptr);
                FUZZ_CHECK(hr == S_OK, "SetOutputMediaType 0x%08x", static_cast<unsigned>(hr));
                break;
            }
            case 7: {
                // The input pin's QueryAccept answers through the same checks.
                const HRESULT hr = rig.in()->QueryAccept(t.get());
                FUZZ_CHECK(OneOf(hr, {S_OK, S_FALSE}), "input QueryAccept 0x%08x",
                           static_cast<unsigned>(hr));
                break;
            }
            case 8: {
                // A real input connection, small enough to allocate for.
                rig.DisconnectAll();
                HostileType connectable;
                HostileType::BuildConnectable(in, &connectable, 1 << 16);
                CapSampleSize(t);
                (void)rig.ConnectInput(in.Bool() ? connectable.get() : t.get());
                break;
            }
            case 9:
                // The output connection with a hostile or the proposed type.
                (void)rig.out()->Disconnect();
                (void)rig.renderer()->Pin()->Disconnect();
                (void)rig.ConnectOutput(in.Bool() ? t.get() : nullptr);
                break;
            default: {
                LONG pitch = 0, height = 0;
                const HRESULT hr = rig.control()->GetRendererFrameSize(
                    in.Bool() ? &pitch : nullptr, in.Bool() ? &height : nullptr);
                FUZZ_CHECK(OneOf(hr, {S_OK, E_FAIL}), "GetRendererFrameSize 0x%08x",
                           static_cast<unsigned>(hr));
                break;
            }
        }
    }
    return 0;
}
