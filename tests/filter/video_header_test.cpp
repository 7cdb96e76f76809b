// The video header rule: which media types carry a BITMAPINFOHEADER, and
// that a block too short for its structure counts as none.
#include <gtest/gtest.h>

#include "filter/video_header.h"
#include "tests/harness/media_types.h"

namespace {

using harness::MakeVideoType;
using harness::TestMediaType;
using harness::VideoTypeOptions;

TestMediaType Vih(LONG width, LONG height) { return MakeVideoType(kFourccYUY2, width, height); }

TestMediaType Vih2(LONG width, LONG height) {
    VideoTypeOptions opts;
    opts.vih2 = true;
    return MakeVideoType(kFourccYV12, width, height, opts);
}

struct HeaderCase {
    const char* name;
    // A function rather than a ready-made value, so each test builds its own media type when it
    // runs instead of during static initialization.
    TestMediaType (*make)();
    bool hasHeader;
    LONG width;  // expected biWidth when there is a header
};

// The short cases sit right at the boundary: VIDEOINFOHEADER is 88 bytes and VIDEOINFOHEADER2 is
// 112, so 87 and 111 are the largest sizes that must fail. An 88-byte block passes as VideoInfo
// but fails once labelled VideoInfo2.
const HeaderCase kCases[] = {
    {"VideoInfoComplete", [] { return Vih(640, -480); }, true, 640},
    {"VideoInfo2Complete", [] { return Vih2(720, 576); }, true, 720},
    {"BlockLongerThanItsHeader",
     [] {
         TestMediaType mt = Vih(320, 240);
         // Extra bytes after the 88-byte structure are allowed; only a block that is too short is
         // refused.
         mt.ResizeFormat(200);
         return mt;
     },
     true, 320},
    {"VideoInfoOneByteShort", [] { return harness::WithShortFormat(Vih(640, 480), 87); }, false, 0},
    {"VideoInfo2OneByteShort", [] { return harness::WithShortFormat(Vih2(640, 480), 111); }, false,
     0},
    // A VIDEOINFOHEADER-sized block labelled VideoInfo2 is short for it.
    {"VideoInfo2WithAVideoInfoSizedBlock",
     [] { return harness::WithFormatType(Vih(640, 480), FORMAT_VideoInfo2); }, false, 0},
    {"NullBlock", [] { return harness::WithNullFormat(Vih(640, 480)); }, false, 0},
    {"NullBlockThatClaimsASize", [] { return harness::WithNullFormat(Vih(640, 480), true); }, false,
     0},
    {"FormatTypeNull", [] { return harness::WithFormatType(Vih(640, 480), GUID_NULL); }, false, 0},
    {"WaveFormat", [] { return harness::MakeAudioType(); }, false, 0},
};

class VideoHeaderRule : public testing::TestWithParam<HeaderCase> {};

TEST_P(VideoHeaderRule, FindsTheHeaderOnlyInACompleteVideoBlock) {
    const HeaderCase& c = GetParam();
    const TestMediaType mt = c.make();
    BITMAPINFOHEADER bih;
    // A width that no case expects, so the test can tell a header that was copied from an output
    // that was left untouched.
    bih.biWidth = -12345;
    ASSERT_EQ(ReadVideoHeader(mt.get(), &bih), c.hasHeader);
    if (c.hasHeader) {
        EXPECT_EQ(bih.biWidth, c.width);
    } else {
        EXPECT_EQ(bih.biWidth, -12345);  // left alone
    }
}

INSTANTIATE_TEST_SUITE_P(Types, VideoHeaderRule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(VideoHeaderRule, IgnoresMajorTypeAndSubtype) {
    TestMediaType mt = Vih(64, 32);
    // Both GUIDs are made wrong for video on purpose; the format type and its block are still
    // valid, and those alone decide.
    mt->majortype = GUID_NULL;
    mt->subtype = MEDIATYPE_Audio;
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ReadVideoHeader(mt.get(), &bih));
    EXPECT_EQ(bih.biHeight, 32);
    // The compression comes from the header inside the block, so the altered subtype does not
    // affect it.
    EXPECT_EQ(bih.biCompression, kFourccYUY2);
}

// A null media type is an ordinary "no header" answer, so callers may pass one without checking
// first.
TEST(VideoHeaderRule, NullTypeHasNoHeader) {
    BITMAPINFOHEADER bih;
    EXPECT_FALSE(ReadVideoHeader(nullptr, &bih));
}

}  // namespace
