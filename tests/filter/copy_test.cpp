// One frame and its properties from sample to sample: the layouts through
// the recorded types, the bounds, and the copy flags. The output's type is
// recorded through IStrandel, the input's as its connection does.
//
// Samples are exactly as large as each case says, so ASan sees any access
// past them; a refused copy must leave the destination all sentinel.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/filter/strandel_rig.h"
#include "tests/harness/sample_props.h"

namespace {

using ftest::FilterHandle;
using ftest::Unlaid;
using harness::kFourccI420;
using harness::kFourccNV12;
using harness::kFourccUYVY;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::TestMediaType;
using harness::TestSample;

constexpr BYTE kSentinel = 0xEE;

ComPtr<TestSample> Sentinel(LONG size) {
    ComPtr<TestSample> sample = TestSample::MakeStandalone(size);
    std::fill(sample->Data(), sample->Data() + size, kSentinel);
    return sample;
}

ComPtr<TestSample> Filled(const std::vector<BYTE>& bytes) {
    ComPtr<TestSample> sample = TestSample::MakeStandalone(static_cast<LONG>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), sample->Data());
    return sample;
}

std::vector<BYTE> Contents(TestSample* sample) {
    return std::vector<BYTE>(sample->Data(), sample->Data() + sample->GetSize());
}

void Record(CStrandel* filter, PIN_DIRECTION dir, const TestMediaType& mt) {
    if (dir == PINDIR_OUTPUT) {
        ASSERT_EQ(static_cast<IStrandel*>(filter)->SetOutputMediaType(mt.get()), S_OK);
        return;
    }
    const CMediaType type(*mt.get());
    ASSERT_EQ(filter->SetMediaType(dir, &type), S_OK);
}

// Bytes a packed frame of this geometry has.
size_t PackedSize(DWORD fourcc, LONG w, LONG h) {
    const size_t rows = static_cast<size_t>(h < 0 ? -h : h);
    return fourcc == kFourccYUY2 ? rows * 2 * w : rows * w + rows * (w / 2);
}

struct LayoutCase {
    const char* name;
    DWORD fourcc;
    LONG inW, inH;   // the input type's biWidth, biHeight
    LONG outW;       // the output type's biWidth
    LONG stride;     // passed to CopySample
    LONG pitch;      // the pitch the frame must come out at
    LONG dstSize;    // the destination sample, exactly what the layout needs
};

const LayoutCase kLayouts[] = {
    {"Yuy2RendererPitch", kFourccYUY2, 640, 480, 640, 1024, 1024, 479 * 2048 + 1280},
    {"Yuy2ZeroStrideTakesTheOutputWidth", kFourccYUY2, 640, 480, 768, 0, 768, 479 * 1536 + 1280},
    {"Yuy2PackedIsAPlainCopy", kFourccYUY2, 64, 16, 64, 64, 64, 64 * 16 * 2},
    {"Yuy2TopDownCopiesInMemoryOrder", kFourccYUY2, 64, -16, 64, 80, 80, 15 * 160 + 128},
    {"Yv12RendererPitch", kFourccYV12, 720, 576, 720, 768, 768, 576 * 768 + 575 * 384 + 360},
    {"Yv12OddWidthChromaPitch", kFourccYV12, 721, 6, 721, 724, 724, 6 * 724 + 5 * 361 + 360},
    {"Yv12OddHeight", kFourccYV12, 64, 15, 64, 96, 96, 15 * 96 + 14 * 48 + 32},
};

class FrameLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayouts, ComeOutAtThePitchWithNothingWrittenOutside) {
    const LayoutCase& c = GetParam();
    FilterHandle filter;
    Record(filter.get(), PINDIR_INPUT, MakeVideoType(c.fourcc, c.inW, c.inH));
    Record(filter.get(), PINDIR_OUTPUT, MakeVideoType(c.fourcc, c.outW, c.inH));
    const std::vector<BYTE> frame = harness::PatternBytes(PackedSize(c.fourcc, c.inW, c.inH), 3);
    ComPtr<TestSample> src = Filled(frame);
    ComPtr<TestSample> dst = Sentinel(c.dstSize);

    ASSERT_EQ(filter->CopySample(src.get(), dst.get(), c.stride), S_OK);
    const std::vector<BYTE> out = Contents(dst.get());
    EXPECT_EQ(Unlaid(c.fourcc, c.inW, c.inH < 0 ? -c.inH : c.inH, out, c.pitch), frame);
    // Everything else is a gap the copy must not touch.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), kSentinel)),
              out.size() - frame.size() +
                  static_cast<size_t>(std::count(frame.begin(), frame.end(), kSentinel)));
    EXPECT_EQ(Contents(src.get()), frame);
}

INSTANTIATE_TEST_SUITE_P(Copy, FrameLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// Copies that must be refused with nothing written: buffers too small for
// the frame as laid out (a destination that does not fit says so, for the
// statistics), and geometry that cannot be laid out.
struct RefusedCase {
    const char* name;
    TestMediaType (*input)();
    LONG outW;
    LONG stride;
    LONG srcSize;
    LONG dstSize;
    HRESULT expect = E_UNEXPECTED;
};

TestMediaType Yuy2(LONG w, LONG h) { return MakeVideoType(kFourccYUY2, w, h); }

const RefusedCase kRefused[] = {
    {"DestinationOneByteShort", [] { return Yuy2(640, 480); }, 640, 1024, 640 * 480 * 2,
     479 * 2048 + 1279, VFW_E_BUFFER_OVERFLOW},
    {"SourceOneByteShort", [] { return Yuy2(640, 480); }, 640, 640, 640 * 480 * 2 - 1,
     640 * 480 * 2},
    {"Yv12DestinationOneByteShort", [] { return MakeVideoType(kFourccYV12, 721, 6); }, 721, 724,
     6 * 721 + 6 * 360, 6 * 724 + 5 * 361 + 359, VFW_E_BUFFER_OVERFLOW},
    {"ZeroStrideWithANarrowerOutput", [] { return Yuy2(640, 480); }, 600, 0, 640 * 480 * 2,
     1 << 22},
    {"StrideBelowTheWidth", [] { return Yuy2(640, 480); }, 640, 320, 640 * 480 * 2, 1 << 22},
    {"NegativeWidth", [] { return Yuy2(-640, 480); }, 640, 640, 640 * 480 * 2, 1 << 22},
    {"NegativeStride", [] { return Yuy2(64, 48); }, 64, -64, 64 * 48 * 2, 1 << 16},
    {"HugeWidth", [] { return Yuy2(0x40000000, 4); }, 0x40000000, 0, 4096, 4096},
    {"HugestWidthAndHeight", [] { return Yuy2(INT_MAX, INT_MIN); }, INT_MAX, 0, 4096, 4096},
    {"HugeYv12", [] { return MakeVideoType(kFourccYV12, 0x7ffffffe, 3); }, 0x7ffffffe, 0, 4096,
     4096},
    {"ShortInputBlock", [] { return harness::WithShortFormat(Yuy2(64, 48), 87); }, 64, 64,
     64 * 48 * 2, 64 * 48 * 2},
    {"InputWithoutABlock", [] { return harness::WithNullFormat(Yuy2(64, 48), true); }, 64, 64,
     64 * 48 * 2, 64 * 48 * 2},
    {"InputNotYuv", [] { return MakeVideoType(harness::kFourccRGB, 64, 48); }, 64, 64, 64 * 48 * 4,
     64 * 48 * 4},
};

class RefusedCopies : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCopies, WriteNothingAndTransferNothing) {
    const RefusedCase& c = GetParam();
    FilterHandle filter;
    Record(filter.get(), PINDIR_INPUT, c.input());
    Record(filter.get(), PINDIR_OUTPUT, Yuy2(c.outW, 48));
    ComPtr<TestSample> src = Filled(harness::PatternBytes(static_cast<size_t>(c.srcSize), 5));
    REFERENCE_TIME start = 10, stop = 20;
    src->SetTime(&start, &stop);
    ComPtr<TestSample> dst = Sentinel(c.dstSize);
    dst->SetActualDataLength(3);

    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), c.stride), c.expect);
    EXPECT_EQ(Contents(dst.get()), std::vector<BYTE>(c.dstSize, kSentinel));
    EXPECT_EQ(dst->GetActualDataLength(), 3);
    REFERENCE_TIME got = 0, gotStop = 0;
    EXPECT_NE(dst->GetTime(&got, &gotStop), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Copy, RefusedCopies, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CopySample, NeedsBothSamplesBothTypesAndBothBuffers) {
    FilterHandle filter;
    ComPtr<TestSample> src = Filled(std::vector<BYTE>(64 * 2 * 2, 1));
    ComPtr<TestSample> dst = Sentinel(64 * 2 * 2);
    EXPECT_EQ(filter->CopySample(nullptr, dst.get(), 0), E_POINTER);
    EXPECT_EQ(filter->CopySample(src.get(), nullptr, 0), E_POINTER);
    EXPECT_EQ(filter->CopyFrame(nullptr, dst.get(), 0), E_POINTER);
    // Nothing recorded yet: no video headers.
    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), 64), E_UNEXPECTED);
    Record(filter.get(), PINDIR_INPUT, Yuy2(64, 2));
    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), 64), E_UNEXPECTED);
    Record(filter.get(), PINDIR_OUTPUT, Yuy2(64, 2));
    harness::SampleFaults noBuffer;
    noBuffer.nullPointer = true;
    noBuffer.pointerResult = E_FAIL;
    dst->SetFaults(noBuffer);
    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), 64), E_UNEXPECTED);
    dst->SetFaults(harness::SampleFaults());
    src->SetFaults(noBuffer);
    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), 64), E_UNEXPECTED);
    EXPECT_EQ(Contents(dst.get()), std::vector<BYTE>(64 * 2 * 2, kSentinel));
}

TEST(CopySample, AFrameOfNoRowsCopiesNoPixelsButItsProperties) {
    FilterHandle filter;
    Record(filter.get(), PINDIR_INPUT, Yuy2(64, 0));
    Record(filter.get(), PINDIR_OUTPUT, Yuy2(64, 0));
    StrandelProbe::SetCopyFlags(filter.get(), 0);
    ComPtr<TestSample> src = Filled(std::vector<BYTE>(16, 1));
    src->SetActualDataLength(0);  // its frame's length
    REFERENCE_TIME start = 5, stop = 6;
    src->SetTime(&start, &stop);
    ComPtr<TestSample> dst = Sentinel(16);
    EXPECT_EQ(filter->CopySample(src.get(), dst.get(), 0), S_OK);
    EXPECT_EQ(Contents(dst.get()), std::vector<BYTE>(16, kSentinel));
    EXPECT_EQ(dst->GetActualDataLength(), 0);  // the frame as laid out: nothing
    REFERENCE_TIME got = 0, gotStop = 0;
    EXPECT_EQ(dst->GetTime(&got, &gotStop), S_OK);
    EXPECT_EQ(got, 5);
}

// --- the sample properties ---

// A source sample that carries every property, and a destination that
// carries different ones, so each transfer (or its absence) shows.
struct PropertyRig {
    PropertyRig() {
        Record(filter.get(), PINDIR_INPUT, Yuy2(8, 2));
        Record(filter.get(), PINDIR_OUTPUT, Yuy2(8, 2));
        src = Filled(harness::PatternBytes(32, 9));
        REFERENCE_TIME start = 10, stop = 20;
        src->SetTime(&start, &stop);
        LONGLONG mstart = 1, mstop = 2;
        src->SetMediaTime(&mstart, &mstop);
        src->SetSyncPoint(TRUE);
        src->SetPreroll(FALSE);
        src->SetDiscontinuity(TRUE);
        src->SetMediaType(type.get());
        src->SetActualDataLength(32);  // its frame's: another is no frame of its type

        dst = Sentinel(32);
        REFERENCE_TIME dstart = 100, dstop = 200;
        dst->SetTime(&dstart, &dstop);
        dst->SetSyncPoint(FALSE);
        dst->SetPreroll(TRUE);
        dst->SetDiscontinuity(FALSE);
        dst->SetActualDataLength(3);
    }

    FilterHandle filter;
    TestMediaType type = Yuy2(8, 2);
    ComPtr<TestSample> src;
    ComPtr<TestSample> dst;
};

struct FlagsCase {
    const char* name;
    DWORD flags;
    bool propertiesMove;  // media times, sync point, discontinuity
    HRESULT dstTime;      // GetTime on the destination afterwards
    REFERENCE_TIME dstStart;
};

const FlagsCase kFlags[] = {
    {"AllPropertiesWithTimes", 0, true, S_OK, 10},
    {"AllPropertiesTimesCleared", 1, true, VFW_E_SAMPLE_TIME_NOT_SET, 0},
    {"PixelsOnly", 2, false, S_OK, 100},
    {"PixelsOnlyIgnoresTheClearBit", 3, false, S_OK, 100},
    {"UnknownBitsChangeNothing", 0xfffffff0u | 1, true, VFW_E_SAMPLE_TIME_NOT_SET, 0},
};

class CopyFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(CopyFlags, SteerWhatFollowsThePixels) {
    const FlagsCase& c = GetParam();
    PropertyRig rig;
    StrandelProbe::SetCopyFlags(rig.filter.get(), c.flags);
    ASSERT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), S_OK);
    EXPECT_EQ(Contents(rig.dst.get()), Contents(rig.src.get()));  // pixels always move

    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(rig.dst->GetTime(&start, &stop), c.dstTime);
    if (c.dstTime == S_OK) {
        EXPECT_EQ(start, c.dstStart);
    }
    LONGLONG mstart = 0, mstop = 0;
    const HRESULT mediaTime = rig.dst->GetMediaTime(&mstart, &mstop);
    if (c.propertiesMove) {
        EXPECT_EQ(mediaTime, S_OK);
        EXPECT_EQ(mstart, 1);
        EXPECT_EQ(rig.dst->IsSyncPoint(), S_OK);
        EXPECT_EQ(rig.dst->IsDiscontinuity(), S_OK);
    } else {
        EXPECT_NE(mediaTime, S_OK);
        EXPECT_EQ(rig.dst->IsSyncPoint(), S_FALSE);
        EXPECT_EQ(rig.dst->IsDiscontinuity(), S_FALSE);
    }
    // What describes the picture goes with it under every flag: the preroll
    // mark, and the length of the frame as laid out (not the source's).
    EXPECT_EQ(rig.dst->IsPreroll(), S_FALSE);
    EXPECT_EQ(rig.dst->GetActualDataLength(), 32);
    // The source sample's media type never goes on: the output's type is
    // the filter's to announce.
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(rig.dst->GetMediaType(&type), S_FALSE);
    DeleteMediaType(type);
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyFlags, testing::ValuesIn(kFlags),
                         [](const testing::TestParamInfo<FlagsCase>& info) {
                             return std::string(info.param.name);
                         });

// Each frame keeps its own time stamps, whatever they are: a start alone
// stays a start alone, and none stays none (not the destination's).
TEST(CopySample, TimeStampsAreTheFramesOwnInEveryForm) {
    PropertyRig rig;
    StrandelProbe::SetCopyFlags(rig.filter.get(), 0);
    REFERENCE_TIME start = 50;
    rig.src->SetTime(&start, nullptr);
    ASSERT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), S_OK);
    REFERENCE_TIME got = 0, gotStop = 0;
    EXPECT_EQ(rig.dst->GetTime(&got, &gotStop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(got, 50);

    rig.src->SetTime(nullptr, nullptr);
    rig.src->SetMediaTime(nullptr, nullptr);
    ASSERT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), S_OK);
    EXPECT_EQ(rig.dst->GetTime(&got, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);
    LONGLONG mstart = 0, mstop = 0;
    EXPECT_EQ(rig.dst->GetMediaTime(&mstart, &mstop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST(CopySample, APrerollQueryErrorStopsTheTransferAfterThePixels) {
    PropertyRig rig;
    StrandelProbe::SetCopyFlags(rig.filter.get(), 0);
    harness::SampleFaults faults;
    faults.isPreroll = E_FAIL;
    rig.src->SetFaults(faults);
    EXPECT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), E_UNEXPECTED);
    EXPECT_EQ(Contents(rig.dst.get()), Contents(rig.src.get()));
    EXPECT_EQ(rig.dst->GetActualDataLength(), 32);
    // Not reached: the preroll mark, the times, the flags.
    EXPECT_EQ(rig.dst->IsPreroll(), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(rig.dst->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(rig.dst->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(rig.dst->IsDiscontinuity(), S_FALSE);
}

TEST(CopySample, ASyncPointQueryErrorTransfersOnlyThePictureAndTheTimes) {
    PropertyRig rig;
    StrandelProbe::SetCopyFlags(rig.filter.get(), 0);
    harness::SampleFaults faults;
    faults.isSyncPoint = E_NOTIMPL;
    rig.src->SetFaults(faults);
    EXPECT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), E_UNEXPECTED);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(rig.dst->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(rig.dst->IsPreroll(), S_FALSE);
    EXPECT_EQ(rig.dst->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(rig.dst->IsDiscontinuity(), S_FALSE);
}

// Interlace information (IMediaSample2's per-frame flags) belongs to the
// picture: it goes with it under every copy flag. The flag values are the
// SDK's AM_VIDEO_FLAG_FIELD1FIRST and AM_VIDEO_FLAG_REPEAT_FIELD (not in
// every toolchain's headers).
constexpr DWORD kField1First = 0x0004;
constexpr DWORD kRepeatField = 0x0040;

TEST(CopySample, PerFrameTypeFlagsTravelWithThePicture) {
    for (DWORD flags : {0u, 1u, 2u}) {
        PropertyRig rig;
        StrandelProbe::SetCopyFlags(rig.filter.get(), flags);
        ComPtr<IMediaSample2> src2;
        ASSERT_EQ(rig.src->QueryInterface(IID_IMediaSample2, src2.put_void()), S_OK);
        AM_SAMPLE2_PROPERTIES props = {};
        ASSERT_EQ(src2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
        props.dwTypeSpecificFlags = kField1First | kRepeatField;
        ASSERT_EQ(src2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props)), S_OK);
        ASSERT_EQ(rig.filter->CopySample(rig.src.get(), rig.dst.get(), 0), S_OK);
        ComPtr<IMediaSample2> dst2;
        ASSERT_EQ(rig.dst->QueryInterface(IID_IMediaSample2, dst2.put_void()), S_OK);
        AM_SAMPLE2_PROPERTIES got = {};
        ASSERT_EQ(dst2->GetProperties(sizeof(got), reinterpret_cast<BYTE*>(&got)), S_OK);
        EXPECT_EQ(got.dwTypeSpecificFlags, props.dwTypeSpecificFlags) << "flags " << flags;
    }
}

}  // namespace

namespace {

// --- what the source's length says of its layout ---

// A frame of `rows` rows laid out with every row padded to 4 bytes, as some
// splitters send it; the padding bytes are 0xAB, which no row of the
// pattern is made of.
std::vector<BYTE> PaddedRows(DWORD fourcc, LONG w, LONG rows, const std::vector<BYTE>& packed) {
    const auto words = [](size_t n) { return (n + 3) / 4 * 4; };
    std::vector<BYTE> out;
    size_t at = 0;
    const auto run = [&](size_t rowBytes, LONG count) {
        for (LONG r = 0; r < count; ++r, at += rowBytes) {
            out.insert(out.end(), packed.begin() + static_cast<ptrdiff_t>(at),
                       packed.begin() + static_cast<ptrdiff_t>(at + rowBytes));
            out.resize(out.size() + words(rowBytes) - rowBytes, 0xAB);
        }
    };
    const size_t width = static_cast<size_t>(w);
    if (fourcc == kFourccYUY2 || fourcc == kFourccUYVY) {
        run(2 * width, rows);
    } else if (fourcc == kFourccNV12) {
        run(width, rows);
        run(width, rows / 2);  // interleaved U and V
    } else {
        run(width, rows);
        run(width / 2, rows);  // the chroma run, both planes' rows
    }
    return out;
}

// Bytes a frame takes at `stride` pixels in the destination's layout.
LONG LaidOutBytes(DWORD fourcc, LONG stride, LONG h) {
    if (fourcc == kFourccYUY2 || fourcc == kFourccUYVY) return 2 * stride * h;
    return stride * h * 3 / 2;
}

enum class Sent { Packed, Padded, OneLonger, OneShorter };

struct LengthCase {
    const char* name;
    DWORD fourcc;
    LONG w, h;
    Sent sent;
    HRESULT expect;
};

const LengthCase kLengths[] = {
    {"Yv12AsItsTypeSays", kFourccYV12, 6, 4, Sent::Packed, S_OK},
    {"Yv12RowsPaddedToWords", kFourccYV12, 6, 4, Sent::Padded, S_OK},
    {"Yv12ChromaRowsPadded", kFourccYV12, 10, 2, Sent::Padded, S_OK},
    {"Yuy2OddWidthRowsPadded", kFourccYUY2, 3, 2, Sent::Padded, S_OK},
    {"Yv12OneByteLonger", kFourccYV12, 6, 4, Sent::OneLonger, VFW_E_BUFFER_UNDERFLOW},
    {"Yv12OneByteShorter", kFourccYV12, 6, 4, Sent::OneShorter, VFW_E_BUFFER_UNDERFLOW},
    {"Yuy2OneByteLonger", kFourccYUY2, 4, 2, Sent::OneLonger, VFW_E_BUFFER_UNDERFLOW},
    {"UyvyOddWidthRowsPadded", kFourccUYVY, 3, 2, Sent::Padded, S_OK},
    {"I420RowsPaddedToWords", kFourccI420, 6, 4, Sent::Padded, S_OK},
    {"Nv12RowsPaddedToWords", kFourccNV12, 6, 4, Sent::Padded, S_OK},
    {"Nv12OneByteShorter", kFourccNV12, 6, 4, Sent::OneShorter, VFW_E_BUFFER_UNDERFLOW},
};

class SourceLengths : public testing::TestWithParam<LengthCase> {};

// The padded layout is read as padded and written at the pitch like any
// frame; a length that is neither layout's writes nothing.
TEST_P(SourceLengths, SayHowTheFrameIsLaidOut) {
    const LengthCase& c = GetParam();
    FilterHandle filter;
    ASSERT_EQ(filter->SetInputFormats(STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_UYVY |
                                      STRANDEL_FORMAT_I420),
              S_OK);
    Record(filter.get(), PINDIR_INPUT, MakeVideoType(c.fourcc, c.w, c.h));
    Record(filter.get(), PINDIR_OUTPUT, MakeVideoType(c.fourcc, c.w, c.h));
    const std::vector<BYTE> frame = harness::FrameBytes(c.fourcc, c.w, c.h, 3);
    std::vector<BYTE> sent = c.sent == Sent::Padded ? PaddedRows(c.fourcc, c.w, c.h, frame) : frame;
    if (c.sent == Sent::OneLonger) sent.push_back(0);
    const LONG length = static_cast<LONG>(sent.size()) - (c.sent == Sent::OneShorter ? 1 : 0);
    sent.resize(sent.size() + 8);  // the buffer may be larger than its data
    ComPtr<TestSample> src = Filled(sent);
    src->SetActualDataLength(length);
    constexpr LONG kStride = 12;
    const LONG size = LaidOutBytes(c.fourcc, kStride, c.h);
    ComPtr<TestSample> dst = Sentinel(size);
    ASSERT_EQ(filter->CopyFrame(src.get(), dst.get(), kStride), c.expect);
    if (c.expect == S_OK) {
        EXPECT_EQ(Unlaid(c.fourcc, c.w, c.h, Contents(dst.get()), kStride), frame);
    } else {
        EXPECT_EQ(Contents(dst.get()), std::vector<BYTE>(static_cast<size_t>(size), kSentinel));
    }
}

INSTANTIATE_TEST_SUITE_P(Copy, SourceLengths, testing::ValuesIn(kLengths),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return std::string(info.param.name);
                         });

// In the stream: padded frames come out whole, through the delay line too;
// a frame of another length is dropped and counted, never sheared.
TEST(SourceLengths, AreFollowedOrCountedInTheStream) {
    ftest::Rig rig;
    harness::VideoTypeOptions opts;
    opts.sampleSize = 64;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYV12, 6, 4, opts)), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const std::vector<BYTE> one = harness::FrameBytes(kFourccYV12, 6, 4, 1);
    const std::vector<BYTE> two = harness::FrameBytes(kFourccYV12, 6, 4, 2);
    std::vector<BYTE> odd = two;
    odd.resize(odd.size() + 5);
    ASSERT_EQ(rig.source()->Push(PaddedRows(kFourccYV12, 6, 4, one)), S_OK);
    ASSERT_EQ(rig.source()->Push(odd), S_OK);
    ASSERT_EQ(rig.source()->Push(PaddedRows(kFourccYV12, 6, 4, two)), S_OK);
    ASSERT_EQ(rig.source()->Push(two), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Data(), one);
    EXPECT_EQ(got[1].Data(), two);
    const STRANDEL_STATS stats = ftest::Stats(rig);
    EXPECT_EQ(stats.llDroppedBadLength, 1);
    EXPECT_EQ(stats.llReceived, 4);
}

}  // namespace
