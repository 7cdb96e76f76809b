// Fuzz target: the frame path with hostile geometry.
//
// Direct mode: recorded input and output types of any geometry (widths,
// heights, signs, compressions), any pitch, any copy flags and sample
// properties (faulty IsXxx answers included), and standalone samples whose
// buffers are exactly as big as the bytes say, through CopySample. The copy
// must touch nothing outside either buffer, write nothing when it refuses,
// and when it succeeds lay the rows out exactly as the layout rules say (a
// reference copy made here).
//
// Streaming mode: a connected filter with a fuzzed delay and buffer count,
// pitches announced through QueryAccept, output types set through
// IStrandel, state changes and flushes, and frames of any length pushed
// through Transform; every upstream sample must be back after each push.
#include <cstdint>
#include <vector>

#include "filter/formats.h"
#include "filter/video_header.h"
#include "fuzz/fuzz_support.h"
#include "tests/harness/sample_props.h"
#include "tests/harness/test_allocator.h"

namespace {

using fuzz::HostileType;
using fuzz::Input;
using fuzz::OneOf;

constexpr LONG kMaxSample = 1 << 16;

// The reference layout: writes the frame into ref (a copy of the
// destination before the call). False when it would leave the buffer,
// which a successful copy must never need. Written out per format here,
// apart from the filter's table.
bool ReferenceCopy(const BITMAPINFOHEADER& in, LONG stride, const std::vector<BYTE>& src,
                   std::vector<BYTE>* ref) {
    const int64_t w = in.biWidth;
    const int64_t rows = AbsoluteValue(in.biHeight);
    const int64_t s = stride;
    if (rows == 0 || w == 0) return true;
    auto copy = [&](int64_t from, int64_t to, int64_t n) {
        if (n <= 0) return true;
        if (from < 0 || to < 0 || from + n > static_cast<int64_t>(src.size()) ||
            to + n > static_cast<int64_t>(ref->size())) {
            return false;
        }
        std::memcpy(ref->data() + to, src.data() + from, static_cast<size_t>(n));
        return true;
    };
    // Packed: 2 bytes a pixel for YUY2 and UYVY, 4 for RGB32.
    const int64_t pixel = in.biCompression == 0 ? 4
                          : in.biCompression == kFourccYUY2 || in.biCompression == kFourccUYVY
                              ? 2
                              : 0;
    if (pixel != 0) {
        for (int64_t r = 0; r < rows; ++r) {
            if (!copy(r * pixel * w, r * pixel * s, pixel * w)) return false;
        }
        return true;
    }
    for (int64_t r = 0; r < rows; ++r) {
        if (!copy(r * w, r * s, w)) return false;
    }
    if (in.biCompression == kFourccNV12) {  // rows/2 rows of U and V pairs, at the pitch
        for (int64_t r = 0; r < rows / 2; ++r) {
            if (!copy(rows * w + r * w, rows * s + r * s, w)) return false;
        }
        return true;
    }
    const int64_t half = w / 2;
    const int64_t pitch = half + (s - w) / 2;
    for (int64_t r = 0; r < rows; ++r) {
        if (!copy(rows * w + r * half, rows * s + r * pitch, half)) return false;
    }
    return true;
}

LONG PickStride(Input& in, LONG width) {
    switch (in.Byte() % 6) {
        case 0:
            return 0;
        case 1:
            return width;
        case 2: {
            const int64_t wider = int64_t{width} + in.Byte();
            return wider > INT32_MAX ? INT32_MAX : static_cast<LONG>(wider);
        }
        case 3:
            return static_cast<LONG>(in.Byte());
        case 4:
            return -static_cast<LONG>(in.Byte());
        default:
            return in.Take<LONG>();
    }
}

LONG PickSize(Input& in) {
    switch (in.Byte() % 4) {
        case 0:
            return 0;
        case 1:
            return static_cast<LONG>(in.Byte());
        default:
            return static_cast<LONG>(in.Take<uint32_t>() % (kMaxSample + 1));
    }
}

harness::SampleFaults PickFaults(Input& in) {
    harness::SampleFaults f;
    const uint8_t bits = in.Byte();
    const HRESULT odd[] = {E_FAIL, E_UNEXPECTED, static_cast<HRESULT>(2)};
    if (bits & 1) f.isSyncPoint = odd[in.Byte() % 3];
    if (bits & 2) f.isPreroll = odd[in.Byte() % 3];
    if (bits & 4) f.isDiscontinuity = odd[in.Byte() % 3];
    if (bits & 8) {
        f.nullPointer = true;
        f.pointerResult = in.Bool() ? E_FAIL : S_OK;
    }
    return f;
}

harness::SampleProps PickProps(Input& in) {
    harness::SampleProps p;
    const uint8_t bits = in.Byte();
    if (bits & 1) p.start = in.Take<REFERENCE_TIME>();
    if (bits & 2) p.stop = in.Take<REFERENCE_TIME>();
    if (bits & 4) p.clearTime = true;
    if (bits & 8) {
        p.mediaStart = in.Take<LONGLONG>();
        p.mediaStop = in.Take<LONGLONG>();
    }
    if (bits & 16) p.sync = in.Bool();
    if (bits & 32) p.preroll = in.Bool();
    if (bits & 64) p.discontinuity = in.Bool();
    if (bits & 128) p.actualLength = in.Take<LONG>();
    return p;
}

void DirectCopy(Input& in) {
    fuzz::Rig rig;
    CStrandel* filter = rig.filter();
    fuzz::TurnOnFormats(in, filter);
    HostileType tin, tout;
    HostileType::Build(in, &tin);
    HostileType::Build(in, &tout);
    {
        const CMediaType a(*tin.get());
        const CMediaType b(*tout.get());
        FUZZ_CHECK(filter->SetMediaType(PINDIR_INPUT, &a) == S_OK, "SetMediaType input");
        FUZZ_CHECK(filter->SetMediaType(PINDIR_OUTPUT, &b) == S_OK, "SetMediaType output");
    }
    StrandelProbe::SetCopyFlags(filter, in.Take<DWORD>());

    for (int round = 0; round < 4 && !in.Empty(); ++round) {
        ComPtr<harness::TestSample> src = harness::TestSample::MakeStandalone(PickSize(in));
        ComPtr<harness::TestSample> dst = harness::TestSample::MakeStandalone(PickSize(in));
        if (!src || !dst) return;
        // Different bytes everywhere, so a misplaced row shows.
        for (LONG i = 0; i < src->GetSize(); ++i)
            src->Data()[i] = static_cast<BYTE>(i * 7 + i / 251);
        for (LONG i = 0; i < dst->GetSize(); ++i) dst->Data()[i] = static_cast<BYTE>(~(i * 5));
        // Results ignored: FillSample only sets what the props name.
        (void)harness::FillSample(src.get(), nullptr, 0, PickProps(in));
        bool propertyFaults = false;
        if (in.Bool()) {
            const harness::SampleFaults f = PickFaults(in);
            propertyFaults = f.isSyncPoint || f.isPreroll || f.isDiscontinuity;
            src->SetFaults(f);
        }
        if (in.Bool()) {
            harness::SampleFaults df;
            df.nullPointer = in.Bool();
            dst->SetFaults(df);
        }
        const std::vector<BYTE> srcBytes(src->Data(), src->Data() + src->GetSize());
        std::vector<BYTE> before(dst->Data(), dst->Data() + dst->GetSize());

        BITMAPINFOHEADER ih = {}, oh = {};
        const bool headers = tin.Header(&ih) && tout.Header(&oh);
        LONG stride = PickStride(in, headers ? ih.biWidth : 0);
        const HRESULT hr = filter->CopySample(src.get(), dst.get(), stride);
        FUZZ_CHECK(OneOf(hr, {S_OK, E_UNEXPECTED}), "CopySample 0x%08x", static_cast<unsigned>(hr));
        const std::vector<BYTE> after(dst->Data(), dst->Data() + dst->GetSize());
        if (hr != S_OK) {
            // A refused frame writes no pixel. A faulty IsXxx answer stops
            // the copy after the pixels, so those runs are not compared.
            FUZZ_CHECK(propertyFaults || after == before, "a refused copy wrote pixels");
            continue;
        }
        FUZZ_CHECK(headers, "CopySample succeeded without both video headers");
        if (stride == 0) stride = oh.biWidth;
        std::vector<BYTE> ref = before;
        FUZZ_CHECK(ReferenceCopy(ih, stride, srcBytes, &ref),
                   "a successful copy needs more than the buffers hold (w %ld h %ld s %ld)",
                   static_cast<long>(ih.biWidth), static_cast<long>(ih.biHeight),
                   static_cast<long>(stride));
        FUZZ_CHECK(ref == after, "pixels not where the layout puts them (w %ld h %ld s %ld)",
                   static_cast<long>(ih.biWidth), static_cast<long>(ih.biHeight),
                   static_cast<long>(stride));
    }
}

// Frames through a connected filter.
void Streaming(Input& in) {
    fuzz::Rig rig;
    fuzz::TurnOnFormats(in, rig.filter());
    HostileType type;
    HostileType::BuildConnectable(in, &type, 1 << 16);
    if (rig.ConnectInput(type.get()) != S_OK) return;
    if (rig.ConnectOutput(nullptr) != S_OK) return;
    (void)rig.Start();  // a failure leaves the filter stopped: pushes refused
    const LONG upstreamSize = rig.source()->Negotiated().granted.cbBuffer;

    for (int step = 0; step < 48 && !in.Empty(); ++step) {
        switch (in.Byte() % 8) {
            case 0: {
                const QUEUE_SETTINGS q = {in.Byte() % 4u, static_cast<LONG>(in.Byte() % 6),
                                          static_cast<LONG>(in.Byte() % 6) - 1};
                const HRESULT hr = rig.status()->SetStatus(&q, sizeof(q), STATUSITEM_QUEUESETTINGS);
                FUZZ_CHECK(OneOf(hr, {S_OK, E_INVALIDARG}), "SetStatus 0x%08x",
                           static_cast<unsigned>(hr));
                break;
            }
            case 1: {
                const DWORD flags = in.Take<DWORD>();
                (void)rig.status()->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
                break;
            }
            case 2: {
                HostileType pitch;
                HostileType::Build(in, &pitch);
                (void)rig.out()->QueryAccept(pitch.get());
                break;
            }
            case 3: {
                HostileType output;
                HostileType::Build(in, &output);
                (void)rig.control()->SetOutputMediaType(in.Bool() ? output.get() : nullptr);
                break;
            }
            case 4:
                switch (in.Byte() % 4) {
                    case 0:
                        (void)rig.base()->Stop();
                        break;
                    case 1:
                        (void)rig.Start();
                        break;
                    case 2:
                        (void)rig.source()->BeginFlush();
                        break;
                    default:
                        (void)rig.source()->EndFlush();
                        break;
                }
                break;
            default: {
                // A frame of any length that fits the upstream buffer.
                const size_t bytes =
                    upstreamSize > 0
                        ? in.Take<uint32_t>() % (static_cast<uint32_t>(upstreamSize) + 1)
                        : 0;
                std::vector<BYTE> frame = harness::PatternBytes(bytes, step);
                harness::SampleProps props = PickProps(in);
                if (in.Bool()) props.faults = PickFaults(in);
                (void)rig.source()->Push(frame, props);
                FUZZ_CHECK(rig.source()->OwnAllocator()->Outstanding() == 0,
                           "an upstream sample was kept past Receive");
                rig.renderer()->ClearRecords();
                break;
            }
        }
    }
    (void)rig.base()->Stop();
    FUZZ_CHECK(rig.source()->OwnAllocator()->OverReleases() == 0, "upstream sample over-released");
    FUZZ_CHECK(rig.renderer()->Allocator()->Outstanding() == 0, "a renderer sample was kept");
    FUZZ_CHECK(rig.renderer()->Allocator()->OverReleases() == 0, "renderer sample over-released");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    if (in.Bool()) {
        DirectCopy(in);
    } else {
        Streaming(in);
    }
    return 0;
}
