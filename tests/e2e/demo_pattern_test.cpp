// The demo's own pieces, which the end-to-end tests trust: the pattern
// checker must catch a frame at the wrong pitch, a written padding byte or a
// damaged pixel; the option parser must refuse bad input; the pictures must
// be well-formed BMPs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/bmp_writer.h"
#include "demo/demo_options.h"
#include "testfilters/pattern.h"
#include "testfilters/test_files.h"

namespace {

using testfilters::CheckFrame;
using testfilters::DrawFrame;
using testfilters::FrameBytes;
using testfilters::Geometry;
using testfilters::RowRun;
using testfilters::RowRuns;
using testfilters::kCompressionRGB32;
using testfilters::kFourccI420;
using testfilters::kFourccNV12;
using testfilters::kFourccUYVY;
using testfilters::kFourccYUY2;
using testfilters::kFourccYV12;
using testfilters::kPaddingMarker;

// In units of 100 ns, so 40 ms a frame or 25 frames a second: frame 42 starts at 42 * 400000 =
// 16800000, which is 1.68 s.
constexpr REFERENCE_TIME kDuration = 400000;

// A buffer as a checking sink's allocator gives it (all marker), with frame
// `number` drawn at `pitch`.
std::vector<BYTE> DrawnBuffer(const Geometry& g, LONG number, LONG pitch) {
    // Filling the whole buffer first means that the bytes DrawFrame leaves alone still hold the
    // marker, which is how the check can tell a written padding byte from an untouched one.
    std::vector<BYTE> buf(FrameBytes(g, pitch), kPaddingMarker);
    // kDuration is 64 bits wide, so the product is too: the largest number used here, 999999,
    // gives 399999600000, far beyond a LONG.
    DrawFrame(g, number, number * kDuration, pitch, buf.data());
    return buf;
}

// The pitch is counted in pixels like the width, not in bytes. Equal values mean rows without
// padding; the tests below use that comparison to decide whether there is padding to damage.
struct LayoutCase {
    DWORD fourcc;
    LONG width, height, pitch;
};

class PatternLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    Geometry g() const { return {GetParam().fourcc, GetParam().width, GetParam().height}; }
    LONG pitch() const { return GetParam().pitch; }
    // Working memory passed to each CheckFrame call. GoogleTest makes a new fixture for each test,
    // so it is shared by the calls of one test and not between tests.
    std::vector<BYTE> scratch;
};

TEST_P(PatternLayout, DrawnFrameChecksAndShowsItsNumber) {
    // CheckFrame is never told n, so the number it returns has to come out of the picture itself.
    // The values run from zero to six digits.
    for (LONG n : {0L, 7L, 4711L, 999999L}) {
        const auto buf = DrawnBuffer(g(), n, pitch());
        const auto check =
            CheckFrame(g(), buf.data(), buf.size(), pitch(), kDuration, true, &scratch);
        EXPECT_TRUE(check.ok()) << "frame " << n << ": " << check.problem;
        EXPECT_EQ(n, check.number);
    }
}

TEST_P(PatternLayout, CheckRefusesDamagedFrames) {
    // Stays untouched: each damage goes into a fresh copy, so a refusal can be put down to that
    // one byte and not to an earlier one.
    const auto good = DrawnBuffer(g(), 42, pitch());
    // The offsets are built from these runs and not from width and height, so the same formulas
    // serve packed and planar layouts. For a planar format the last run lies in a chroma plane.
    const std::vector<RowRun> runs = RowRuns(g(), pitch());
    const RowRun& first = runs.front();
    const RowRun& last = runs.back();
    struct Damage {
        const char* what;
        size_t offset;  // byte to change
    };
    // For a run that starts at 0 with 32 rows of 128 bytes and a laidPitch of 128, the first
    // offset is 31 * 128 + 128 - 1 = 4095, the last of 4096 bytes. In RGB32 that is the fourth
    // byte of a pixel, so the check must cover it as well. The second offset adds no laidStart: it
    // counts on the first run starting at byte 0.
    std::vector<Damage> damages = {
        {"the last byte of the last row",
         last.laidStart + (last.rows - 1) * last.laidPitch + last.rowBytes - 1},
        {"a pixel in the middle", (first.rows / 2) * first.laidPitch + 5},
    };
    // Without padding this offset would be the first pixel byte of row 1, and the case would no
    // longer test what its name says.
    if (pitch() > g().width) damages.push_back({"the padding of row 0", first.rowBytes});
    for (const Damage& d : damages) {
        auto buf = good;
        // Flipping the lowest bit changes any byte value, and by just one step, so the check may
        // allow no tolerance.
        buf[d.offset] ^= 0x01;
        const auto check =
            CheckFrame(g(), buf.data(), buf.size(), pitch(), kDuration, true, &scratch);
        EXPECT_FALSE(check.ok()) << d.what;
    }
    // The frame's time is part of it: another frame rate is another picture.
    EXPECT_FALSE(CheckFrame(g(), good.data(), good.size(), pitch(), kDuration / 2, true,
                                  &scratch)
                     .ok());
    // One byte short of a frame at the pitch.
    EXPECT_FALSE(CheckFrame(g(), good.data(), good.size() - 1, pitch(), kDuration, true,
                                  &scratch)
                     .ok());
}

TEST_P(PatternLayout, FrameWrittenAtAnotherPitchFailsTheCheck) {
    // At equal pitches the buffer would be laid out correctly and the check would pass.
    if (pitch() == g().width) GTEST_SKIP() << "needs two different pitches";
    // Packed rows (pitch = width) in a buffer read at the wider pitch.
    auto buf = DrawnBuffer(g(), 42, g().width);
    // Brings the buffer to full size, so the refusal has to come from the misplaced rows and not
    // from a short buffer. With 320 pixels of YUY2 at a pitch of 384, row 1 was drawn at byte 640
    // but is looked for at byte 768.
    buf.resize(FrameBytes(g(), pitch()), kPaddingMarker);
    EXPECT_FALSE(
        CheckFrame(g(), buf.data(), buf.size(), pitch(), kDuration, false, &scratch).ok());
}

// The pitch of 130 for a width of 128 is the narrow case: two bytes of padding in a luma row and,
// at half the pitch, one in a chroma row of the planar formats.
INSTANTIATE_TEST_SUITE_P(Layouts, PatternLayout,
                         ::testing::Values(LayoutCase{kFourccYUY2, 64, 32, 64},
                                           LayoutCase{kFourccYUY2, 320, 240, 384},
                                           LayoutCase{kFourccYV12, 64, 32, 64},
                                           LayoutCase{kFourccYV12, 320, 240, 352},
                                           LayoutCase{kFourccYV12, 128, 72, 130},
                                           LayoutCase{kFourccNV12, 64, 32, 64},
                                           LayoutCase{kFourccNV12, 320, 240, 352},
                                           LayoutCase{kFourccUYVY, 320, 240, 384},
                                           LayoutCase{kFourccI420, 128, 72, 130},
                                           LayoutCase{kCompressionRGB32, 64, 32, 64},
                                           LayoutCase{kCompressionRGB32, 320, 240, 336}));

// ---- options ----

struct OptionCase {
    // The arguments after the program name, which the test puts in front itself.
    std::vector<const char*> args;
    bool accepted;
};

class DemoOptionsParse : public ::testing::TestWithParam<OptionCase> {};

TEST_P(DemoOptionsParse, AcceptsOnlyWellFormedValuesInRange) {
    // The parser takes argv as main does, with writable strings. These are literals, so it must
    // not write to them.
    std::vector<char*> argv = {const_cast<char*>("strandel-demo")};
    for (const char* a : GetParam().args) argv.push_back(const_cast<char*>(a));
    demo::DemoOptions options;
    std::string error;
    // Unlike main's argv this array has no null pointer after the last argument, so the parser
    // must go by the count.
    const bool ok = demo::ParseDemoOptions(static_cast<int>(argv.size()), argv.data(), &options,
                                           &error);
    EXPECT_EQ(GetParam().accepted, ok) << error;
    EXPECT_EQ(ok, error.empty()) << "a refusal says why, an acceptance says nothing";
}

// Several rows sit on either side of a limit: 10000 and 10001 ms, or 0xFFFFFFFF and 0x100000000,
// which needs a 33rd bit. 9223372036854775808 is 2^63, one more than a signed 64-bit integer
// holds. Rows that give a pitch without a size are judged against the default width, so changing
// that default can change their outcome.
INSTANTIATE_TEST_SUITE_P(
    Table, DemoOptionsParse,
    ::testing::Values(OptionCase{{}, true}, OptionCase{{"--format", "yv12", "--vih2"}, true},
                      OptionCase{{"--size", "640x480", "--pitch", "704"}, true},
                      OptionCase{{"--pitch", "0"}, true},
                      OptionCase{{"--copy-flags", "0xFFFFFFFF"}, true},
                      OptionCase{{"--delay", "4", "--buffers", "4"}, true},  // the filter refuses
                      OptionCase{{"--format", "rgb32"}, true},
                      OptionCase{{"--format", "NV12", "--make-test-file", "x.avi"}, true},
                      OptionCase{{"--format", "rgb24"}, false},
                      OptionCase{{"--delay-ms", "200"}, true},
                      OptionCase{{"--file", "x.avi", "--delay-ms", "10000"}, true},
                      OptionCase{{"--delay-ms", "10001"}, false},
                      OptionCase{{"--size", "641x480"}, false},
                      OptionCase{{"--size", "640x"}, false},
                      OptionCase{{"--size", "99999999999999999999x480"}, false},
                      OptionCase{{"--size", "32x32"}, false},
                      OptionCase{{"--frames", "0"}, false},
                      OptionCase{{"--frames", "12abc"}, false},
                      OptionCase{{"--frames", "9223372036854775808"}, false},
                      OptionCase{{"--delay", "-1"}, false},
                      OptionCase{{"--delay", " 3"}, false},
                      OptionCase{{"--copy-flags", "0x100000000"}, false},
                      OptionCase{{"--pitch", "100"}, false},  // below the width
                      OptionCase{{"--pitch", "385"}, false},  // odd
                      OptionCase{{"--fps"}, false},           // no value
                      OptionCase{{"--dump", ""}, false},
                      OptionCase{{"--colour"}, false},
                      // Files: the filter's and output options go with --file, the
                      // pattern source's do not; --window needs a file.
                      OptionCase{{"--file", "x.avi", "--delay", "0", "--window", "--dump", "d"}, true},
                      OptionCase{{"--make-test-file", "x.avi", "--size", "1920x1080"}, true},
                      OptionCase{{"--make-test-file", "x.avi", "--file", "x.avi"}, true},
                      OptionCase{{"--file", "x.avi", "--pitch", "704"}, false},
                      OptionCase{{"--file", "x.avi", "--vih2"}, false},
                      OptionCase{{"--file", "x.avi", "--fast"}, false},
                      OptionCase{{"--file", ""}, false},
                      OptionCase{{"--make-test-file"}, false},
                      OptionCase{{"--window"}, false}));

// ---- pictures ----

TEST(DemoBmp, PictureIsAsWideAsThePitchWithPaddingInTheMarkerColour) {
    const Geometry g = {kFourccYUY2, 64, 32};
    // Leaves 80 - 64 = 16 columns of padding at the right of the picture.
    const LONG pitch = 80;
    const auto buf = DrawnBuffer(g, 3, pitch);
    const std::string file = testfiles::TempPath("strandel-demo-test.bmp");
    ASSERT_FALSE(file.empty());
    std::string error;
    ASSERT_TRUE(demo::WriteBmp(file, g, buf.data(), buf.size(), pitch, &error)) << error;

    const std::vector<BYTE> bytes = testfiles::ReadWhole(file);
    // Deleted as soon as it is read, so that a failing assertion below leaves no file behind.
    std::remove(file.c_str());
    // BMP header fields are little-endian and not all aligned, hence the assembly byte by byte.
    // There is no bounds check: call it only after the file size has been asserted.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     bytes[at + 3] << 24);
    };
    // Three bytes a pixel. BMP rows are padded to a multiple of 4, so a pitch of 81 would give 243
    // bytes and need rounding up to 244 here.
    const uint32_t rowBytes = pitch * 3;  // 240, already a multiple of 4
    // 54 is the 14-byte file header plus the 40-byte info header: 54 + 240 * 32 = 7734 bytes.
    ASSERT_EQ(54u + rowBytes * 32, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    EXPECT_EQ('M', bytes[1]);
    // Offset 2 holds the file size, 18 the width and 22 the height. A positive height means that
    // the rows are stored from the bottom up, so the first row after the headers is the bottom
    // one.
    EXPECT_EQ(bytes.size(), u32(2));
    EXPECT_EQ(static_cast<uint32_t>(pitch), u32(18));
    EXPECT_EQ(32u, u32(22));
    // The last pixel of the bottom row is padding: Y, U and V all 0xFF
    // convert to magenta (B and R high, G low).
    const BYTE* last = &bytes[54 + rowBytes - 3];
    // Pixels are stored as B, G, R. With the usual BT.601 factors blue and red clamp at 255 and
    // green comes to about 125, so the limit of 160 leaves room for rounding.
    EXPECT_EQ(255, last[0]);
    EXPECT_LT(last[1], 160);
    EXPECT_EQ(255, last[2]);
}

}  // namespace
