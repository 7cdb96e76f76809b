// The output pin's QueryAccept as the renderer's pitch channel, and
// IStrandel.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"

namespace {

using ftest::FilterHandle;
using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;
using harness::MakeVideoType;
using harness::TestMediaType;
using harness::VideoTypeOptions;

TestMediaType Vih2(DWORD fourcc, LONG w, LONG h) {
    VideoTypeOptions opts;
    opts.vih2 = true;
    return MakeVideoType(fourcc, w, h, opts);
}

// A proposal and what the filter makes of it. The filter first holds the
// size 640 x 480 from an earlier proposal, so a refusal shows as "kept".
struct ProposalCase {
    const char* name;
    TestMediaType (*make)();
    HRESULT answer;
    HRESULT frameSize;  // GetRendererFrameSize afterwards
    LONG pitch, height; // what it reports when S_OK
};

const ProposalCase kProposals[] = {
    {"VideoInfo2TopDown", [] { return Vih2(kFourccYUY2, 1024, -576); }, S_OK, S_OK, 1024, 576},
    {"VideoInfoRgbIsTakenToo", [] { return MakeVideoType(harness::kFourccRGB, 800, 600); }, S_OK,
     S_OK, 800, 600},
    {"NegativeWidthGivesItsMagnitude", [] { return VideoType(kFourccYUY2, -720, 576); }, S_OK,
     S_OK, 720, 576},
    {"TheMostNegativeWidthSaturates", [] { return VideoType(kFourccYUY2, INT_MIN, 2); }, S_OK,
     S_OK, INT_MAX, 2},
    {"WaveFormatIsRefused", [] { return harness::MakeAudioType(); }, S_FALSE, S_OK, 640, 480},
    {"FormatTypeNullIsRefused",
     [] { return harness::WithFormatType(VideoType(kFourccYUY2, 64, 64), GUID_NULL); }, S_FALSE,
     S_OK, 640, 480},
    {"VideoWithoutABlockForgetsTheSize",
     [] { return harness::WithNullFormat(VideoType(kFourccYUY2, 64, 64)); }, S_OK, E_FAIL, 0, 0},
    {"AShortBlockCountsAsNone",
     [] { return harness::WithShortFormat(VideoType(kFourccYUY2, 64, 64), 60); }, S_OK, E_FAIL, 0,
     0},
    {"ZeroWidthLeavesNoFrameSize", [] { return VideoType(kFourccYUY2, 0, 576); }, S_OK, E_FAIL, 0,
     0},
    {"ZeroHeightLeavesNoFrameSize", [] { return VideoType(kFourccYUY2, 1024, 0); }, S_OK, E_FAIL,
     0, 0},
};

class Proposals : public testing::TestWithParam<ProposalCase> {};

TEST_P(Proposals, AreRecordedAsTheRenderersFrameSize) {
    const ProposalCase& c = GetParam();
    FilterHandle filter;
    IPin* out = filter->GetPin(1);
    const TestMediaType earlier = VideoType(kFourccYUY2, 640, 480);
    ASSERT_EQ(out->QueryAccept(earlier.get()), S_OK);
    const TestMediaType proposal = c.make();
    EXPECT_EQ(out->QueryAccept(proposal.get()), c.answer);
    LONG pitch = -7, height = -7;
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(&pitch, &height), c.frameSize);
    if (c.frameSize == S_OK) {
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(height, c.height);
    } else {
        EXPECT_EQ(pitch, -7);  // untouched
        EXPECT_EQ(height, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(RendererPitch, Proposals, testing::ValuesIn(kProposals),
                         [](const testing::TestParamInfo<ProposalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(QueryAccept, NullTypeIsAPointerError) {
    FilterHandle filter;
    EXPECT_EQ(filter->GetPin(1)->QueryAccept(nullptr), E_POINTER);
}

TEST(QueryAccept, ChangesNeitherTheConnectionNorTheProposal) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType proposal = VideoType(kFourccYUY2, 1024, 32);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(proposal.get()), S_OK);
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(rig.out()->ConnectionMediaType(&mt), S_OK);
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ReadVideoHeader(&mt, &bih));
    EXPECT_EQ(bih.biWidth, 64);
    harness::FreeMediaTypeContents(&mt);
    CMediaType proposed;
    ASSERT_EQ(rig.filter()->GetMediaType(0, &proposed), S_OK);
    ASSERT_TRUE(ReadVideoHeader(&proposed, &bih));
    EXPECT_EQ(bih.biWidth, 64);
}

TEST(GetRendererFrameSize, WritesWhatItIsGivenAndNeedsSomewhereToWrite) {
    FilterHandle filter;
    LONG pitch = 0, height = 0;
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(&pitch, &height), E_FAIL);  // none yet
    const TestMediaType proposal = VideoType(kFourccYUY2, 1024, 576);
    ASSERT_EQ(filter->GetPin(1)->QueryAccept(proposal.get()), S_OK);
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(&pitch, nullptr), S_OK);
    EXPECT_EQ(pitch, 1024);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(nullptr, &height), S_OK);
    EXPECT_EQ(height, 576);
}

TEST(SetOutputMediaType, RecordsTheTypeTheOutputProposesNext) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType wide = VideoType(kFourccYUY2, 96, 32);
    EXPECT_EQ(rig.control()->SetOutputMediaType(wide.get()), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ReadVideoHeader(rig.renderer()->ConnectedType().get(), &bih));
    EXPECT_EQ(bih.biWidth, 96);
}

TEST(SetOutputMediaType, NullForgetsTheProposalButNotTheType) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType wide = VideoType(kFourccYUY2, 96, 32);
    ASSERT_EQ(rig.control()->SetOutputMediaType(wide.get()), S_OK);
    EXPECT_EQ(rig.control()->SetOutputMediaType(nullptr), S_OK);
    CMediaType proposed;
    ASSERT_EQ(rig.filter()->GetMediaType(0, &proposed), S_OK);
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ReadVideoHeader(&proposed, &bih));
    EXPECT_EQ(bih.biWidth, 64);  // the input's again
}

TEST(SetOutputMediaType, SetsTheDefaultPitchOfStreamedFrames) {
    Rig rig;
    VideoTypeOptions opts;
    opts.sampleSize = 40 * 4 * 2;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 32, 4, opts)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const TestMediaType wider = VideoType(kFourccYUY2, 40, 4);
    ASSERT_EQ(rig.control()->SetOutputMediaType(wider.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(ftest::Unlaid(kFourccYUY2, 32, 4, rig.renderer()->Received()[0].buffer, 40),
              rig.Frame(1));
}

}  // namespace
