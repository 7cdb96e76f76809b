// The six formats: each layout at odd widths and pitches into buffers that
// end at an inaccessible page, the opt-in for the four beside YUY2 and
// YV12, the same-picture rule with RGB's orientation, and frames of each
// through the filter at a renderer's pitch.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter/block_copy.h"
#include "filter/formats.h"
#include "filter/row_copy.h"
#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"
#include "tests/harness/guarded_buffer.h"
#include "tests/harness/media_types.h"

namespace {

using harness::GuardedBuffer;
using harness::kFourccI420;
using harness::kFourccIYUV;
using harness::kFourccNV12;
using harness::kFourccRGB;
using harness::kFourccUYVY;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::TestMediaType;

// Fills each destination before a copy, and ExpectedDestination leaves it in the gaps between
// rows. A method that writes into the padding therefore fails the comparison even when it stays
// inside the buffer.
constexpr BYTE kSentinel = 0xEE;
// YUY2 and YV12 have no bit here, because they are taken whatever the set is.
constexpr DWORD kAllOptional =
    STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_UYVY | STRANDEL_FORMAT_I420 | STRANDEL_FORMAT_RGB32;

// ---- the layouts, on plain buffers ----

// Where each part of a frame lands, as literal numbers per case.
struct LayoutCase {
    const char* name;
    DWORD fourcc;
    // All three are in pixels. A stride of 9 is 18 bytes for YUY2, 36 for RGB32 and 9 for the luma
    // of the planar formats.
    LONG width, rows, stride;
    size_t rowBytes, rowPitch;                         // luma (or packed) rows
    // For the planar formats the two chroma planes are counted as one run of rows, which works
    // because the second follows the first at the same pitch. I420 at 720 x 4 with stride 768 has
    // 4 chroma rows of 360 bytes, starting at 4 * 768 = 3072. Packed formats have all zeros here.
    size_t chromaStart, chromaRows, chromaBytes, chromaPitch;
    // The last row counts only its own bytes, not its padding: YUY2 at 7 x 5 with stride 9 ends at
    // 4 * 18 + 14 = 86, not at 90.
    size_t dstSize;                                    // exactly what the layout writes
};

// Halves are rounded down. A 7 wide YV12 row has 3 chroma bytes, and NV12 with 5 rows has 2 chroma
// rows. With 1 row NV12 has none, so the frame ends after 8 bytes and never reaches its
// chromaStart of 10.
const LayoutCase kLayouts[] = {
    {"Yuy2OddWidthOddPitch", kFourccYUY2, 7, 5, 9, 14, 18, 0, 0, 0, 0, 4 * 18 + 14},
    {"UyvyOddWidthWidePitch", kFourccUYVY, 721, 3, 724, 1442, 1448, 0, 0, 0, 0, 2 * 1448 + 1442},
    {"UyvyPacked", kFourccUYVY, 64, 4, 64, 128, 128, 0, 0, 0, 0, 512},
    {"Rgb32OddWidthOddPitch", kFourccRGB, 7, 3, 9, 28, 36, 0, 0, 0, 0, 2 * 36 + 28},
    {"Rgb32Packed", kFourccRGB, 16, 4, 16, 64, 64, 0, 0, 0, 0, 256},
    {"Rgb32LongRows", kFourccRGB, 1100, 3, 1104, 4400, 4416, 0, 0, 0, 0, 2 * 4416 + 4400},
    {"Yv12OddWidthOddGap", kFourccYV12, 7, 3, 9, 7, 9, 27, 3, 3, 4, 27 + 2 * 4 + 3},
    {"I420OddWidthOddGap", kFourccI420, 7, 3, 9, 7, 9, 27, 3, 3, 4, 27 + 2 * 4 + 3},
    {"I420Pal768", kFourccI420, 720, 4, 768, 720, 768, 3072, 4, 360, 384, 3072 + 3 * 384 + 360},
    {"IyuvEvenWidthOddGap", kFourccIYUV, 6, 3, 9, 6, 9, 27, 3, 3, 4, 27 + 2 * 4 + 3},
    {"Nv12OddWidthOddPitch", kFourccNV12, 7, 4, 9, 7, 9, 36, 2, 7, 9, 36 + 9 + 7},
    {"Nv12OddHeight", kFourccNV12, 8, 5, 12, 8, 12, 60, 2, 8, 12, 60 + 12 + 8},
    {"Nv12Packed", kFourccNV12, 16, 4, 16, 16, 16, 64, 2, 16, 16, 96},
    {"Nv12OneRowHasNoChroma", kFourccNV12, 8, 1, 10, 8, 10, 10, 0, 8, 10, 8},
    {"Nv12UhdStreamed", kFourccNV12, 3840, 2160, 4096, 3840, 4096, 2160 * 4096, 1080, 3840, 4096,
     2160 * 4096 + 1079 * 4096 + 3840},
    {"Rgb32UhdStreamed", kFourccRGB, 3840, 2160, 4096, 15360, 16384, 0, 0, 0, 0,
     2159 * 16384 + 15360},
};

// Source rows are packed without gaps, so only byte counts matter and no pitch does: YUY2 at 7 x 5
// is 5 * 14 = 70 bytes.
size_t SourceSize(const LayoutCase& c) {
    return c.rows * c.rowBytes + c.chromaRows * c.chromaBytes;
}

// The reference result, built one byte at a time from the literal numbers of the case, without
// calling the code under test. The index into the source runs straight on from luma to chroma.
std::vector<BYTE> ExpectedDestination(const LayoutCase& c, const std::vector<BYTE>& src) {
    std::vector<BYTE> dst(c.dstSize, kSentinel);
    size_t in = 0;
    for (LONG r = 0; r < c.rows; ++r) {
        for (size_t b = 0; b < c.rowBytes; ++b) dst[r * c.rowPitch + b] = src[in++];
    }
    // Chroma rows keep the order they have in the source, so neither YV12 nor I420 has its planes
    // swapped. For YV12 at 7 x 3 they land at 27, 31 and 35, and the last one ends at 38, which is
    // dstSize.
    for (size_t r = 0; r < c.chromaRows; ++r) {
        for (size_t b = 0; b < c.chromaBytes; ++b) {
            dst[c.chromaStart + r * c.chromaPitch + b] = src[in++];
        }
    }
    return dst;
}

// This CPU's methods and every lesser set it can run.
std::vector<std::pair<std::string, CopyMethods>> MethodSets() {
    // Sets are built only from features this CPU reports, since a method that uses an instruction
    // the CPU lacks would crash the test. Some entries may turn out equal, which only repeats a
    // check. The string names the set in a failure message.
    const CpuFeatures cpu = DetectCpuFeatures();
    std::vector<std::pair<std::string, CopyMethods>> out = {
        {"chosen", ChosenCopyMethods()}, {"none", CopyMethodsFor(CpuFeatures())}};
    if (cpu.sse2) {
        CpuFeatures f;
        f.sse2 = true;
        out.push_back({"sse2", CopyMethodsFor(f)});
    }
    out.push_back({"cpu", CopyMethodsFor(cpu)});
    return out;
}

class FormatLayout : public testing::TestWithParam<LayoutCase> {};

// Source and destination each end at a guard page: one byte read or
// written past either faults.
TEST_P(FormatLayout, PlacesEveryRowWithinBothBuffers) {
    const LayoutCase& c = GetParam();
    FrameExtent extent;
    // This has to succeed before anything is copied: the two sizes it measures are the ones the
    // guarded buffers below are made with.
    ASSERT_TRUE(MeasureFrame(c.fourcc, c.width, c.rows, c.stride, &extent));
    EXPECT_EQ(extent.cbRead, SourceSize(c));
    EXPECT_EQ(extent.cbWrite, c.dstSize);

    const std::vector<BYTE> pattern = harness::PatternBytes(SourceSize(c), 11);
    GuardedBuffer src(pattern.size(), 0);
    ASSERT_NE(src.data(), nullptr);
    std::copy(pattern.begin(), pattern.end(), src.data());
    const std::vector<BYTE> expected = ExpectedDestination(c, pattern);
    for (const auto& [name, methods] : MethodSets()) {
        // A new destination for each set, so that what one method wrote correctly cannot hide a
        // later method that writes too little.
        GuardedBuffer dst(c.dstSize, kSentinel);
        ASSERT_NE(dst.data(), nullptr);
        // The stride applies to the destination alone; the source is read as packed rows.
        CopyFrameRowsWith(methods, c.fourcc, c.width, c.rows, src.data(), c.stride, dst.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.data())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             // gtest needs these names to be unique within the suite and made of
                             // letters, digits and underscores, so a new case must be named
                             // accordingly.
                             return std::string(info.param.name);
                         });

// ---- the format table and the same-picture rule ----

TEST(FormatTable, RgbIsTakenAtThirtyTwoBitsOnly) {
    BITMAPINFOHEADER bih = {};
    bih.biCompression = kFourccRGB;
    bih.biBitCount = 32;
    EXPECT_TRUE(TakesFormat(bih, STRANDEL_FORMAT_RGB32));
    // The depth is right and the other three formats are on, so the missing bit alone causes the
    // refusal.
    EXPECT_FALSE(TakesFormat(bih, kAllOptional & ~STRANDEL_FORMAT_RGB32));
    for (WORD bits : {WORD{0}, WORD{16}, WORD{24}}) {
        bih.biBitCount = bits;
        // Here every optional format is on, so the bit count alone causes the refusal.
        EXPECT_FALSE(TakesFormat(bih, kAllOptional)) << bits << " bits";
    }
}

// A negative h passes through as a negative biHeight, which marks a top-down picture.
TestMediaType Type(DWORD fourcc, LONG w, LONG h) { return MakeVideoType(fourcc, w, h); }

struct PictureCase {
    const char* name;
    // Functions rather than values, so that a type is built when its test runs and not during
    // static initialization.
    TestMediaType (*in)();
    TestMediaType (*out)();
    bool same;
};

// The rule has a direction. The width of the out type serves as the pitch, so a 64 wide picture
// fits into 96 but not into 60. The sign of the height counts for RGB only, where it says which
// row comes first in memory.
const PictureCase kPictures[] = {
    {"Nv12WiderPitch", [] { return Type(kFourccNV12, 64, 48); },
     [] { return Type(kFourccNV12, 96, 48); }, true},
    {"Nv12NarrowerPitch", [] { return Type(kFourccNV12, 64, 48); },
     [] { return Type(kFourccNV12, 60, 48); }, false},
    {"UyvyIsNotYuy2", [] { return Type(kFourccUYVY, 64, 48); },
     [] { return Type(kFourccYUY2, 64, 48); }, false},
    {"I420IsNotYv12", [] { return Type(kFourccI420, 64, 48); },
     [] { return Type(kFourccYV12, 64, 48); }, false},
    {"I420IsNotIyuv", [] { return Type(kFourccI420, 64, 48); },
     [] { return Type(kFourccIYUV, 64, 48); }, false},
    {"Rgb32BottomUpBoth", [] { return Type(kFourccRGB, 64, 48); },
     [] { return Type(kFourccRGB, 80, 48); }, true},
    {"Rgb32TopDownBoth", [] { return Type(kFourccRGB, 64, -48); },
     [] { return Type(kFourccRGB, 80, -48); }, true},
    {"Rgb32BottomUpIntoTopDown", [] { return Type(kFourccRGB, 64, 48); },
     [] { return Type(kFourccRGB, 64, -48); }, false},
    {"Rgb32TopDownIntoBottomUp", [] { return Type(kFourccRGB, 64, -48); },
     [] { return Type(kFourccRGB, 64, 48); }, false},
    {"Rgb32IsNotRgb24",
     [] { return Type(kFourccRGB, 64, 48); },
     [] {
         harness::VideoTypeOptions opts;
         // The compression is the same on both sides, so only the bit count can tell these two
         // apart.
         opts.bitCount = 24;
         return MakeVideoType(kFourccRGB, 64, 48, opts);
     },
     false},
    // YUV keeps its rule: a top-down type is delivered into a positive one.
    {"UyvyTopDownIntoPositive", [] { return Type(kFourccUYVY, 64, -48); },
     [] { return Type(kFourccUYVY, 64, 48); }, true},
};

class SamePicture : public testing::TestWithParam<PictureCase> {};

TEST_P(SamePicture, FollowsTheFormatsRule) {
    const PictureCase& c = GetParam();
    // Both temporary types live until the end of the full expression, so the references passed in
    // stay valid during the call.
    EXPECT_EQ(DescribesPicture(*c.in().get(), *c.out().get()), c.same);
}

INSTANTIATE_TEST_SUITE_P(Formats, SamePicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the opt-in, through the filter ----

ComPtr<IStrandelFormats> FormatsOf(ftest::Rig& rig) {
    ComPtr<IStrandelFormats> formats;
    // EXPECT and not ASSERT, because gtest's ASSERT macros can be used only in functions that
    // return void.
    EXPECT_EQ(rig.base()->QueryInterface(IID_IStrandelFormats, formats.put_void()), S_OK);
    return formats;
}

struct OptInCase {
    const char* name;
    DWORD fourcc;
    DWORD bit;
};

// I420 and IYUV share one bit, so turning on STRANDEL_FORMAT_I420 admits both, although
// DescribesPicture keeps them apart.
const OptInCase kOptIns[] = {
    {"Nv12", kFourccNV12, STRANDEL_FORMAT_NV12},   {"Uyvy", kFourccUYVY, STRANDEL_FORMAT_UYVY},
    {"I420", kFourccI420, STRANDEL_FORMAT_I420},   {"Iyuv", kFourccIYUV, STRANDEL_FORMAT_I420},
    {"Rgb32", kFourccRGB, STRANDEL_FORMAT_RGB32},
};

class OptIn : public testing::TestWithParam<OptInCase> {};

TEST_P(OptIn, IsRefusedUntilTurnedOnAndOnlyByItsOwnBit) {
    const OptInCase& c = GetParam();
    ftest::Rig rig;
    // Declared after the rig, so this reference is released before the rig is destroyed.
    ComPtr<IStrandelFormats> formats = FormatsOf(rig);
    // Starts at a value that is not the expected one, so the call has to write the 0 itself.
    DWORD now = 99;
    ASSERT_EQ(formats->GetInputFormats(&now), S_OK);
    EXPECT_EQ(now, 0u) << "off by default";
    EXPECT_TRUE(FAILED(rig.ConnectInput(Type(c.fourcc, 32, 4))));
    // Every optional format but this one is on, which shows that no other bit lets it in. The
    // change is allowed because the failed attempt left the input disconnected.
    ASSERT_EQ(formats->SetInputFormats(kAllOptional & ~c.bit), S_OK);
    EXPECT_TRUE(FAILED(rig.ConnectInput(Type(c.fourcc, 32, 4))));
    ASSERT_EQ(formats->SetInputFormats(c.bit), S_OK);
    ASSERT_EQ(rig.ConnectInput(Type(c.fourcc, 32, 4)), S_OK);
}

// Turned on, each format streams at the renderer's pitch, at once and
// delayed, with the data length of every plane at that pitch.
TEST_P(OptIn, StreamsAtTheRenderersPitch) {
    const OptInCase& c = GetParam();
    for (LONG delay : {0, 2}) {
        ftest::Rig rig;
        ASSERT_EQ(FormatsOf(rig)->SetInputFormats(c.bit), S_OK);
        harness::VideoTypeOptions opts;
        // RGB32 needs the most: 46 * 6 * 4 = 1104 bytes at the announced pitch, against 720 at the
        // connected width of 30. This asks for 1152.
        opts.sampleSize = 48 * 6 * 4;  // room for the wider pitch in any format
        ASSERT_EQ(rig.Connect(MakeVideoType(c.fourcc, 30, 6, opts)), S_OK);
        ASSERT_EQ(rig.SetQueue(3, delay), S_OK);
        ASSERT_EQ(rig.Pause(), S_OK);
        // The picture stays 30 wide; the 46 is only the pitch at which the renderer wants its
        // rows.
        const TestMediaType announced = Type(c.fourcc, 46, 6);
        ASSERT_EQ(rig.renderer()->AnnounceFormat(announced.get()), S_OK);
        for (uint32_t seed = 1; seed <= 4; ++seed) ASSERT_EQ(rig.PushFrame(seed), S_OK);
        const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
        // The last `delay` frames are still held: 4 pushed frames give 4 at once, or 2 with a
        // delay of 2.
        ASSERT_EQ(got.size(), static_cast<size_t>(4 - delay)) << "delay " << delay;
        for (size_t i = 0; i < got.size(); ++i) {
            const std::vector<BYTE> frame = rig.Frame(static_cast<uint32_t>(i + 1));
            const std::vector<BYTE> unlaid = ftest::Unlaid(c.fourcc, 30, 6, got[i].buffer, 46);
            // std::equal over an empty range is true, so without this check a frame that could not
            // be read back would pass.
            ASSERT_FALSE(unlaid.empty());
            EXPECT_TRUE(std::equal(unlaid.begin(), unlaid.end(), frame.begin()))
                << "frame " << i << " delay " << delay;
            FrameExtent extent;
            ASSERT_TRUE(MeasureFrame(c.fourcc, 30, 6, 46, &extent));
            // The length follows from the picture and the pitch, not from the 1152 bytes asked for
            // the buffer.
            EXPECT_EQ(got[i].actualLength, static_cast<LONG>(extent.cbLaidOut));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OptIn, testing::ValuesIn(kOptIns),
                         [](const testing::TestParamInfo<OptInCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(InputFormats, AChangeWaitsForTheInputToBeDisconnected) {
    ftest::Rig rig;
    ComPtr<IStrandelFormats> formats = FormatsOf(rig);
    EXPECT_EQ(formats->GetInputFormats(nullptr), E_POINTER);
    EXPECT_EQ(formats->SetInputFormats(0x10), E_INVALIDARG);
    // One unknown bit refuses the whole call; the known bits beside it are not applied.
    EXPECT_EQ(formats->SetInputFormats(kAllOptional | 0x80000000u), E_INVALIDARG);
    ASSERT_EQ(formats->SetInputFormats(STRANDEL_FORMAT_NV12), S_OK);
    ASSERT_EQ(rig.Connect(Type(kFourccNV12, 32, 4)), S_OK);
    EXPECT_EQ(formats->SetInputFormats(0), VFW_E_ALREADY_CONNECTED);
    // Setting the value already in force succeeds even while connected, so a caller may repeat its
    // setting.
    EXPECT_EQ(formats->SetInputFormats(STRANDEL_FORMAT_NV12), S_OK) << "no change";
    DWORD now = 0;
    ASSERT_EQ(formats->GetInputFormats(&now), S_OK);
    // The refused call above left the set as it was.
    EXPECT_EQ(now, STRANDEL_FORMAT_NV12);
    // The connection goes on in its format.
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 1u);
    // DirectShow pins can be disconnected only while the filter is stopped, so this comes before
    // DisconnectAll.
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    rig.DisconnectAll();
    ASSERT_EQ(formats->SetInputFormats(0), S_OK);
    EXPECT_TRUE(FAILED(rig.ConnectInput(Type(kFourccNV12, 32, 4))));
    EXPECT_EQ(rig.ConnectInput(Type(kFourccYUY2, 32, 4)), S_OK) << "YUY2 is always taken";
}

// A type the pin checked while its format was on is refused at the end of
// the connection if the format went off in between.
TEST(InputFormats, AFormatTurnedOffDuringTheConnectionRefusesIt) {
    // Calls the filter directly, in the order the base classes use while a pin connects, because a
    // real connection leaves no gap in which to change the set.
    ftest::FilterHandle filter;
    ASSERT_EQ(filter->SetInputFormats(STRANDEL_FORMAT_UYVY), S_OK);
    // CMediaType copies the format block, so it outlives the temporary it is made from.
    const CMediaType type(*Type(kFourccUYVY, 32, 4).get());
    ASSERT_EQ(filter->CheckInputType(&type), S_OK);
    ASSERT_EQ(filter->SetMediaType(PINDIR_INPUT, &type), S_OK);
    // Accepted, because the input does not count as connected yet. That is why CompleteConnect has
    // to check the format again.
    ASSERT_EQ(filter->SetInputFormats(0), S_OK);
    EXPECT_EQ(filter->CompleteConnect(PINDIR_INPUT, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
}

// One thread connects and disconnects a UYVY source while another turns
// the format on and off: whenever the input is connected, its format is on,
// and the set never changes under a connection.
TEST(InputFormats, ChangesRacingConnectionsNeverLeaveAFormatOffUnderIt) {
    ftest::Rig rig;
    ComPtr<IStrandelFormats> formats = FormatsOf(rig);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread toggler([&] {
        for (DWORD i = 0; !done.load(); ++i) {
            // Refused while connected; that is the point. Mostly on, so
            // that connections are also made.
            (void)formats->SetInputFormats((i % 4) != 0 ? STRANDEL_FORMAT_UYVY : 0);
            // Counts attempts, so writes refused under a connection count too.
            writes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Until both sides have done enough, with a bound instead of a clock.
    int connected = 0;
    // Goes on until there are 50 connections and 2000 writes, or until 200000 tries have been
    // made.
    for (int i = 0; i < 200000 && (connected < 50 || writes.load() < 2000); ++i) {
        // A refusal is expected whenever the format happens to be off, so it is simply tried
        // again.
        if (rig.ConnectInput(Type(kFourccUYVY, 32, 4)) != S_OK) continue;
        ++connected;
        // Looks several times, to give the other thread a chance to write between the looks while
        // the connection stands.
        for (int look = 0; look < 3; ++look) {
            DWORD now = 0;
            ASSERT_EQ(formats->GetInputFormats(&now), S_OK);
            ASSERT_EQ(now, STRANDEL_FORMAT_UYVY) << "connection " << i;
        }
        ASSERT_EQ(rig.DisconnectInput(), S_OK);
    }
    // Must come before the join, since the other thread loops until it sees this.
    done.store(true);
    toggler.join();
    // Fails if the bound on tries ended the loop first, so a run with too few connections does not
    // pass unnoticed.
    EXPECT_GE(connected, 50);
}

}  // namespace
