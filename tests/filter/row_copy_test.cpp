// The row copiers and the layout measurement, on plain buffers, and the
// byte movers beneath them.
//
// Every destination is exactly as large as the layout needs, so a write one
// byte too far is a heap overflow under ASan; bytes the layout skips must
// keep their sentinel value. Each layout is copied with the methods of
// every CPU this one can stand in for (a CPU without AVX2, without fast
// strings, without any vector unit), so each path runs whichever this CPU
// gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "filter/block_copy.h"
#include "filter/row_copy.h"
#include "filter/video_header.h"
#include "tests/harness/media_types.h"

namespace {

constexpr BYTE kSentinel = 0xEE;

// Where each part of a frame lands, as the renderer expects it: given as
// literal numbers per case rather than derived from the code's formulas.
struct LayoutCase {
    const char* name;
    DWORD fourcc;
    LONG width;
    LONG rows;
    LONG stride;
    size_t rowBytes;     // bytes per (luma) row
    size_t rowPitch;     // bytes between destination rows
    size_t chromaStart;  // YV12: destination offset of the chroma run
    size_t chromaBytes;  // YV12: bytes per chroma row
    size_t chromaPitch;  // YV12: bytes between destination chroma rows
    size_t dstSize;      // bytes the destination must hold
};

const LayoutCase kLayouts[] = {
    // YUY2: 2 bytes a pixel, rows 2*stride apart, last row ends the buffer.
    {"Yuy2WidePitch", kFourccYUY2, 640, 480, 1024, 1280, 2048, 0, 0, 0, 479 * 2048 + 1280},
    {"Yuy2PackedPitch", kFourccYUY2, 64, 8, 64, 128, 128, 0, 0, 0, 8 * 128},
    {"Yuy2OnePixelWider", kFourccYUY2, 7, 5, 8, 14, 16, 0, 0, 0, 4 * 16 + 14},
    {"Yuy2SingleRow", kFourccYUY2, 33, 1, 40, 66, 80, 0, 0, 0, 66},
    // YV12: luma rows stride apart, then rows chroma rows (V then U).
    {"Yv12Pal768", kFourccYV12, 720, 576, 768, 720, 768, 576 * 768, 360, 384,
     576 * 768 + 575 * 384 + 360},
    {"Yv12OddWidthOddGap", kFourccYV12, 721, 4, 724, 721, 724, 4 * 724, 360, 361,
     4 * 724 + 3 * 361 + 360},
    {"Yv12OddWidthEvenGap", kFourccYV12, 7, 3, 9, 7, 9, 27, 3, 4, 27 + 2 * 4 + 3},
    {"Yv12EvenWidthOddGap", kFourccYV12, 6, 3, 9, 6, 9, 27, 3, 4, 27 + 2 * 4 + 3},
    {"Yv12OddWidthStrideOneMore", kFourccYV12, 7, 2, 8, 7, 8, 16, 3, 3, 16 + 3 + 3},
    {"Yv12Packed", kFourccYV12, 16, 4, 16, 16, 16, 64, 8, 8, 64 + 32},
    {"Yv12OddHeight", kFourccYV12, 8, 5, 12, 8, 12, 60, 4, 6, 60 + 4 * 6 + 4},
    {"Yv12WidthOneHasNoChroma", kFourccYV12, 1, 3, 4, 1, 4, 12, 0, 0, 2 * 4 + 1},
    // Padded rows under 1 KiB go with inline block moves whose last block
    // overlaps the one before.
    {"Yuy2ShortRowsOverlappingTail", kFourccYUY2, 50, 3, 61, 100, 122, 0, 0, 0, 2 * 122 + 100},
    {"Yuy2TwoByteRows", kFourccYUY2, 1, 3, 2, 2, 4, 0, 0, 0, 2 * 4 + 2},
    {"Yuy2RowsOfOneAvx2Block", kFourccYUY2, 64, 3, 66, 128, 132, 0, 0, 0, 2 * 132 + 128},
    // Rows of 4 KiB and more go with the long-row mover (rep movsb where
    // the CPU has fast strings), in a frame too small to be streamed.
    {"Yuy2LongRows", kFourccYUY2, 2100, 8, 2112, 4200, 4224, 0, 0, 0, 7 * 4224 + 4200},
    {"Yv12LongLumaShortChroma", kFourccYV12, 4100, 4, 4104, 4100, 4104, 4 * 4104, 2050, 2052,
     4 * 4104 + 3 * 2052 + 2050},
    // Frames beyond the cache are written with streaming stores, rows
    // aligned or not, packed frames as one block: the 4K ones beyond any
    // cache the methods assume, the others with the tiny cache of
    // FeatureSets.
    {"Yuy2UhdStreamed", kFourccYUY2, 3840, 2160, 4096, 7680, 8192, 0, 0, 0, 2159 * 8192 + 7680},
    {"Yuy2StreamedOddPitch", kFourccYUY2, 2047, 2100, 2049, 4094, 4098, 0, 0, 0,
     2099 * 4098 + 4094},
    {"Yuy2UhdPackedStreamed", kFourccYUY2, 3840, 2160, 3840, 7680, 7680, 0, 0, 0, 2160 * 7680},
    {"Yv12UhdStreamed", kFourccYV12, 3840, 2160, 4096, 3840, 4096, 2160 * 4096, 1920, 2048,
     2160 * 4096 + 2159 * 2048 + 1920},
    {"Yv12UhdPackedStreamed", kFourccYV12, 3840, 2160, 3840, 3840, 3840, 2160 * 3840, 1920, 1920,
     2160 * 3840 + 2160 * 1920},
};

// The expected destination, built byte by byte from the case's numbers.
std::vector<BYTE> ExpectedDestination(const LayoutCase& c, const std::vector<BYTE>& src) {
    std::vector<BYTE> dst(c.dstSize, kSentinel);
    size_t in = 0;
    for (LONG r = 0; r < c.rows; ++r) {
        for (size_t b = 0; b < c.rowBytes; ++b) dst[r * c.rowPitch + b] = src[in++];
    }
    for (LONG r = 0; r < c.rows; ++r) {
        for (size_t b = 0; b < c.chromaBytes; ++b) {
            dst[c.chromaStart + r * c.chromaPitch + b] = src[in++];
        }
    }
    return dst;
}

size_t SourceSize(const LayoutCase& c) { return c.rows * (c.rowBytes + c.chromaBytes); }

void RunCopier(const LayoutCase& c, const BYTE* src, BYTE* dst) {
    if (c.fourcc == kFourccYUY2) {
        CopyYUY2Rows(c.width, c.rows, src, c.stride, dst);
    } else {
        CopyYV12Planes(c.width, c.rows, src, c.stride, dst);
    }
}

void RunCopierWith(const CopyMethods& m, const LayoutCase& c, const BYTE* src, BYTE* dst) {
    if (c.fourcc == kFourccYUY2) {
        CopyYUY2RowsWith(m, c.width, c.rows, src, c.stride, dst);
    } else {
        CopyYV12PlanesWith(m, c.width, c.rows, src, c.stride, dst);
    }
}

// This CPU's features and every lesser set it can run: a CPU without fast
// strings, without AVX2, without a vector unit at all; and this CPU with a
// cache so small that every frame is streamed.
std::vector<std::pair<std::string, CpuFeatures>> FeatureSets() {
    const CpuFeatures cpu = DetectCpuFeatures();
    std::vector<std::pair<std::string, CpuFeatures>> out = {{"none", CpuFeatures()}};
    for (bool avx2 : {false, true}) {
        for (bool strings : {false, true}) {
            if ((avx2 && !cpu.avx2) || (strings && !cpu.fastStrings) || !cpu.sse2) continue;
            CpuFeatures f;
            f.sse2 = true;
            f.avx2 = avx2;
            f.fastStrings = strings;
            const std::string name =
                std::string("sse2") + (avx2 ? "+avx2" : "") + (strings ? "+strings" : "");
            out.push_back({name, f});
        }
    }
    CpuFeatures tiny = cpu;
    tiny.cacheBytes = 1;
    out.push_back({"a 1-byte cache", tiny});
    return out;
}

class RowLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(RowLayout, PlacesEveryRowAndLeavesTheGapsAlone) {
    const LayoutCase& c = GetParam();
    const std::vector<BYTE> src = harness::PatternBytes(SourceSize(c), 7);
    const std::vector<BYTE> expected = ExpectedDestination(c, src);
    std::vector<BYTE> dst(c.dstSize, kSentinel);
    RunCopier(c, src.data(), dst.data());
    EXPECT_EQ(dst, expected) << "the methods chosen for this CPU";
    for (const auto& [name, features] : FeatureSets()) {
        std::vector<BYTE> other(c.dstSize, kSentinel);
        RunCopierWith(CopyMethodsFor(features), c, src.data(), other.data());
        EXPECT_EQ(other, expected) << "the methods of a CPU with " << name;
    }
}

TEST_P(RowLayout, MeasuresExactlyWhatTheCopyTouches) {
    const LayoutCase& c = GetParam();
    FrameExtent extent;
    ASSERT_TRUE(MeasureFrame(c.fourcc, c.width, c.rows, c.stride, &extent));
    EXPECT_EQ(extent.cbRead, SourceSize(c));
    EXPECT_EQ(extent.cbWrite, c.dstSize);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// Layouts the copy cannot make: nothing measured, nothing written.
struct RefusedCase {
    const char* name;
    DWORD fourcc;
    LONG width;
    LONG rows;
    LONG stride;
};

const RefusedCase kRefused[] = {
    {"Yuy2NegativeWidth", kFourccYUY2, -16, 4, 16},
    {"Yv12NegativeWidth", kFourccYV12, -16, 4, 16},
    {"Yuy2StrideBelowWidth", kFourccYUY2, 16, 4, 15},
    {"Yv12StrideBelowWidth", kFourccYV12, 16, 4, 8},
    {"NegativeStride", kFourccYUY2, 16, 4, -16},
    {"ZeroStrideForAWideFrame", kFourccYV12, 16, 4, 0},
};

class RefusedLayout : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLayout, IsNotMeasured) {
    const RefusedCase& c = GetParam();
    FrameExtent extent;
    extent.cbRead = 99;
    EXPECT_FALSE(MeasureFrame(c.fourcc, c.width, c.rows, c.stride, &extent));
    EXPECT_EQ(extent.cbRead, 99u);
}

TEST_P(RefusedLayout, CopiesNothing) {
    const RefusedCase& c = GetParam();
    std::vector<BYTE> src(64 * 64, 0x11);
    std::vector<BYTE> dst(64 * 64, kSentinel);
    if (c.fourcc == kFourccYUY2) {
        CopyYUY2Rows(c.width, c.rows, src.data(), c.stride, dst.data());
    } else {
        CopyYV12Planes(c.width, c.rows, src.data(), c.stride, dst.data());
    }
    EXPECT_EQ(dst, std::vector<BYTE>(64 * 64, kSentinel));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RefusedLayout, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MeasureFrame, RefusesAnotherCompression) {
    FrameExtent extent;
    EXPECT_FALSE(MeasureFrame(harness::Fourcc('M', 'J', 'P', 'G'), 16, 4, 16, &extent));
    EXPECT_FALSE(MeasureFrame(3, 16, 4, 16, &extent));  // BI_BITFIELDS
}

TEST(MeasureFrame, NoRowsOrNoBytesTouchNothing) {
    FrameExtent extent;
    ASSERT_TRUE(MeasureFrame(kFourccYUY2, 640, 0, 1024, &extent));
    EXPECT_EQ(extent.cbRead, 0u);
    EXPECT_EQ(extent.cbWrite, 0u);
    // Zero-width rows of a frame as tall as a LONG allows: still nothing.
    ASSERT_TRUE(MeasureFrame(kFourccYV12, 0, int64_t{1} << 31, INT_MAX, &extent));
    EXPECT_EQ(extent.cbRead, 0u);
    EXPECT_EQ(extent.cbWrite, 0u);
}

// Sizes far beyond 32 bits come out exact instead of wrapping.
TEST(MeasureFrame, HugeFramesAreMeasuredWithoutWrapping) {
    FrameExtent extent;
    const int64_t rows = int64_t{1} << 31;  // |biHeight| of LONG_MIN
    ASSERT_TRUE(MeasureFrame(kFourccYUY2, INT_MAX, rows, INT_MAX, &extent));
    EXPECT_EQ(extent.cbRead, 9223372032559808512ull);
    EXPECT_EQ(extent.cbWrite, 9223372032559808512ull);
    ASSERT_TRUE(MeasureFrame(kFourccYV12, INT_MAX, rows, INT_MAX, &extent));
    EXPECT_EQ(extent.cbRead, 6917529023346114560ull);
    EXPECT_EQ(extent.cbWrite, 6917529023346114560ull);
    ASSERT_TRUE(MeasureFrame(kFourccYV12, INT_MAX - 1, 1000, INT_MAX, &extent));
    EXPECT_EQ(extent.cbRead, 3221225469000ull);
    EXPECT_EQ(extent.cbWrite, 3221225470000ull);
}

TEST(RowCopy, NonPositiveRowsCopyNothing) {
    std::vector<BYTE> src(256, 0x11);
    std::vector<BYTE> dst(256, kSentinel);
    CopyYUY2Rows(8, 0, src.data(), 8, dst.data());
    CopyYUY2Rows(8, -3, src.data(), 8, dst.data());
    CopyYV12Planes(8, 0, src.data(), 8, dst.data());
    CopyYV12Planes(8, -3, src.data(), 8, dst.data());
    EXPECT_EQ(dst, std::vector<BYTE>(256, kSentinel));
}

// ---- which frames are streamed ----

// Movers that count which kind wrote the frame.
int g_cachedMoves = 0, g_streamedMoves = 0, g_fences = 0;
void CountCached(BYTE* dst, const BYTE* src, size_t bytes) {
    ++g_cachedMoves;
    std::copy(src, src + bytes, dst);
}
void CountStreamed(BYTE* dst, const BYTE* src, size_t bytes) {
    ++g_streamedMoves;
    std::copy(src, src + bytes, dst);
}
void CountFence() { ++g_fences; }

// A packed frame is streamed once its source and destination reach the
// cache's size, a padded one once they reach three quarters of it, and any
// while the delay line holds frames once they reach half of it. The numbers are the bytes read plus the
// destination's extent, written out.
struct StreamCase {
    const char* name;
    DWORD fourcc;
    LONG width, rows, stride;
    bool delaying;
    uint64_t cacheBytes;
    bool streamed;
};

const StreamCase kStreamCases[] = {
    {"PackedYuy2AtTheCache", kFourccYUY2, 64, 4, 64, false, 512 + 512, true},
    {"PackedYuy2JustInsideTheCache", kFourccYUY2, 64, 4, 64, false, 512 + 512 + 1, false},
    {"PackedYv12AtTheCache", kFourccYV12, 64, 4, 64, false, 384 + 384, true},
    {"PackedYv12JustInsideTheCache", kFourccYV12, 64, 4, 64, false, 384 + 384 + 1, false},
    {"PackedWhileDelayingAtHalf", kFourccYUY2, 64, 4, 64, true, 2 * (512 + 512), true},
    {"PackedWhileDelayingJustInsideHalf", kFourccYUY2, 64, 4, 64, true, 2 * (512 + 512) + 2,
     false},
    {"PaddedYuy2AtThreeQuarters", kFourccYUY2, 600, 4, 640, false, 4 * (4800 + 5040) / 3, true},
    {"PaddedYuy2JustInsideThreeQuarters", kFourccYUY2, 600, 4, 640, false,
     4 * (4800 + 5040) / 3 + 4, false},
    {"PaddedYuy2AtHalfIsCached", kFourccYUY2, 600, 4, 640, false, 2 * (4800 + 5040), false},
    {"PaddedWhileDelayingAtHalf", kFourccYUY2, 600, 4, 640, true, 2 * (4800 + 5040), true},
    {"HugeCacheNeverStreams", kFourccYUY2, 64, 4, 64, true, UINT64_MAX, false},
};

class StreamChoice : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamChoice, FollowsSourceAndDestinationAgainstTheCache) {
    const StreamCase& c = GetParam();
    const CopyMethods m = {CountCached, CountCached, CountCached,  CountStreamed,
                           CountStreamed, CountFence, c.cacheBytes};
    FrameExtent extent;
    ASSERT_TRUE(MeasureFrame(c.fourcc, c.width, c.rows, c.stride, &extent));
    const std::vector<BYTE> src = harness::PatternBytes(static_cast<size_t>(extent.cbRead), 3);
    std::vector<BYTE> dst(static_cast<size_t>(extent.cbWrite), kSentinel);
    g_cachedMoves = g_streamedMoves = g_fences = 0;
    if (c.fourcc == kFourccYUY2) {
        CopyYUY2RowsWith(m, c.width, c.rows, src.data(), c.stride, dst.data(), c.delaying);
    } else {
        CopyYV12PlanesWith(m, c.width, c.rows, src.data(), c.stride, dst.data(), c.delaying);
    }
    if (c.streamed) {
        EXPECT_GT(g_streamedMoves, 0);
        EXPECT_EQ(g_cachedMoves, 0);
        EXPECT_EQ(g_fences, 1) << "a streamed frame is fenced once, at its end";
    } else {
        EXPECT_EQ(g_streamedMoves, 0);
        EXPECT_GT(g_cachedMoves, 0);
        EXPECT_EQ(g_fences, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, StreamChoice, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the byte movers, one by one ----

// Lengths that reach every class of every mover: each piece size of the
// short copies (1-3, 4-7, 8-15, 16-31, 32-63), one and more whole vector
// blocks with every remainder a 64- or 128-byte block leaves, and the
// boundaries of the streaming mover's whole lines.
std::vector<size_t> MoverLengths() {
    std::vector<size_t> out;
    for (size_t n = 0; n <= 320; ++n) out.push_back(n);
    for (size_t n : {511, 512, 513, 1023, 1024, 1025, 4095, 4096, 4097, 8191, 8193}) {
        out.push_back(n);
    }
    return out;
}

// Copies `bytes` with `mover` from a source at `srcOffset` into a
// destination at `dstOffset` (from a 64-byte line), and checks the bytes
// and the guards around them. The source ends its allocation, so a read
// past it is a heap overflow under ASan.
void CheckMove(const NamedMover& mover, size_t bytes, size_t srcOffset, size_t dstOffset) {
    constexpr size_t kGuard = 64;
    // At least one byte, so that even an empty copy gets a real pointer.
    const std::vector<BYTE> src = harness::PatternBytes(std::max<size_t>(srcOffset + bytes, 1),
                                                        static_cast<uint32_t>(bytes));
    std::vector<BYTE> dst(kGuard + 64 + bytes + kGuard, kSentinel);
    // From the first 64-byte line inside the buffer: the offset is then
    // the destination's own alignment, which the streaming mover works by.
    const uintptr_t base = reinterpret_cast<uintptr_t>(dst.data()) + kGuard;
    const size_t lineStart = kGuard + ((64 - (base & 63)) & 63);
    BYTE* to = dst.data() + lineStart + dstOffset % 64;
    mover.move(to, src.data() + srcOffset, bytes);
    if (mover.streams) ChosenCopyMethods().fence();
    const size_t begin = static_cast<size_t>(to - dst.data());
    for (size_t i = 0; i < dst.size(); ++i) {
        const bool inside = i >= begin && i < begin + bytes;
        const BYTE want = inside ? src[srcOffset + (i - begin)] : kSentinel;
        if (dst[i] != want) {
            ADD_FAILURE() << mover.name << ": " << bytes << " bytes from source offset "
                          << srcOffset << " to line offset " << dstOffset % 64 << ": byte "
                          << static_cast<long long>(i) - static_cast<long long>(begin)
                          << (inside ? " wrong" : " outside the copy written");
            return;
        }
    }
}

TEST(ByteMovers, CopyEveryLengthClassAtEveryAlignmentAndNothingAround) {
    const std::vector<NamedMover> movers = UsableMovers();
    ASSERT_FALSE(movers.empty());
    for (const NamedMover& mover : movers) {
        for (size_t bytes : MoverLengths()) {
            for (size_t dstOffset : {0, 1, 15, 16, 31, 32, 33, 48, 63}) {
                for (size_t srcOffset : {0, 5}) CheckMove(mover, bytes, srcOffset, dstOffset);
            }
        }
    }
}

#if defined(__x86_64__) || defined(_M_X64)
// SSE2 is part of x86-64: a CPUID read that misses it would quietly leave
// every copy to memcpy.
TEST(ByteMovers, X86_64AlwaysHasSse2) {
    EXPECT_TRUE(DetectCpuFeatures().sse2);
}
#endif

TEST(AbsoluteValue, IsExactForEveryLong) {
    EXPECT_EQ(AbsoluteValue(-480), 480);
    EXPECT_EQ(AbsoluteValue(480), 480);
    EXPECT_EQ(AbsoluteValue(INT_MIN), int64_t{1} << 31);
    EXPECT_EQ(AbsoluteLong(-576), 576);
    EXPECT_EQ(AbsoluteLong(INT_MIN), INT_MAX);  // saturates instead of overflowing
}

}  // namespace
