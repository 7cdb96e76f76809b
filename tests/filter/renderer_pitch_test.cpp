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

// Offers types to the filter's output and reads the effect back from the answer, from
// GetRendererFrameSize and from the bytes of a pushed frame. An input has to be connected first,
// because a proposal is judged against the input's picture. An accepted proposal changes neither
// the connection's type nor the type the filter proposes, and it does not outlive the output
// connection it was made on. SetOutputMediaType acts on the other value, the type the output
// proposes next, which also sets the pitch of streamed frames when no renderer has proposed one.
TestMediaType Vih2(DWORD fourcc, LONG w, LONG h) {
    VideoTypeOptions opts;
    opts.vih2 = true;
    return MakeVideoType(fourcc, w, h, opts);
}

// A proposal and what the filter makes of it, with a 640 x 480 YUY2 input
// connected and an earlier proposal of pitch 768 in force, so a refusal
// shows as "kept". Only a pitch for the very picture the filter delivers is
// taken: anything else could never be written.
struct ProposalCase {
    const char* name;
    // A function rather than a finished type, so each type is built when its case runs. The
    // lambdas in the table capture nothing, which is what lets them convert to this pointer.
    TestMediaType (*make)();
    // A refusal is S_FALSE, which is a success code, so the test compares the exact value instead
    // of using SUCCEEDED.
    HRESULT answer;
    LONG pitch, height;  // what GetRendererFrameSize reports afterwards
};

// `edit` changes the format block inside `mt` before it is returned, so a case alters just the
// fields it is about and keeps the rest of an ordinary type.
TestMediaType Vih2With(LONG w, LONG h, void (*edit)(VIDEOINFOHEADER2*)) {
    TestMediaType mt = Vih2(kFourccYUY2, w, h);
    edit(mt.VideoInfo2());
    return mt;
}

// The height stays at the input's 480, which leaves the width and the source rectangle to decide
// the case.
TestMediaType VihWithSource(LONG w, RECT source) {
    VideoTypeOptions opts;
    opts.rcSource = source;
    return MakeVideoType(kFourccYUY2, w, 480, opts);
}

// Where a refused row keeps 1024 x 480, a size the first row shows is accepted, the one property
// it changes is the reason for the refusal.
const ProposalCase kProposals[] = {
    {"AWiderPitchForTheSamePicture", [] { return Vih2(kFourccYUY2, 1024, 480); }, S_OK, 1024,
     480},
    {"ASourceRectangleOfThePicture", [] { return VihWithSource(1024, {0, 0, 640, 480}); }, S_OK,
     1024, 480},
    {"TheSameAspectRatioSpelledOut",
     [] { return Vih2With(800, 480, [](VIDEOINFOHEADER2* v) {
              // 4:3 is the shape of the 640 x 480 input (640 * 3 = 480 * 4 = 1920), so this names
              // the same picture. The 800 is a pitch and does not enter the ratio.
              v->dwPictAspectRatioX = 4;
              v->dwPictAspectRatioY = 3;
          }); },
     S_OK, 800, 480},
    // YUV rows are top-down whatever the sign says: the same picture.
    {"TheOtherSignOfTheHeight", [] { return VideoType(kFourccYUY2, 1024, -480); }, S_OK, 1024,
     480},
    {"AnotherCompressionIsRefused", [] { return VideoType(harness::kFourccYV12, 1024, 480); },
     S_FALSE, 768, 480},
    {"RgbIsRefused", [] { return MakeVideoType(harness::kFourccRGB, 1024, 480); }, S_FALSE, 768,
     480},
    {"ATallerFrameIsRefused", [] { return VideoType(kFourccYUY2, 1024, 576); }, S_FALSE, 768, 480},
    {"ANarrowerPitchIsRefused", [] { return VideoType(kFourccYUY2, 600, 480); }, S_FALSE, 768,
     480},
    {"ANegativeWidthIsRefused", [] { return VideoType(kFourccYUY2, -1024, 480); }, S_FALSE, 768,
     480},
    {"AnotherSourceRectangleIsRefused", [] { return VihWithSource(1024, {0, 0, 320, 240}); },
     S_FALSE, 768, 480},
    {"AnotherAspectRatioIsRefused",
     [] { return Vih2With(1024, 480, [](VIDEOINFOHEADER2* v) {
              // 16:9 contradicts the input's shape, since 640 * 9 = 5760 but 480 * 16 = 7680, so
              // this describes another picture although the size alone would pass.
              v->dwPictAspectRatioX = 16;
              v->dwPictAspectRatioY = 9;
          }); },
     S_FALSE, 768, 480},
    {"InterlacedIsRefused",
     [] { return Vih2With(1024, 480, [](VIDEOINFOHEADER2* v) { v->dwInterlaceFlags = 1; }); },
     S_FALSE, 768, 480},
    {"WaveFormatIsRefused", [] { return harness::MakeAudioType(); }, S_FALSE, 768, 480},
    {"FormatTypeNullIsRefused",
     [] { return harness::WithFormatType(VideoType(kFourccYUY2, 1024, 480), GUID_NULL); },
     S_FALSE, 768, 480},
    {"VideoWithoutABlockIsRefused",
     [] { return harness::WithNullFormat(VideoType(kFourccYUY2, 1024, 480)); }, S_FALSE, 768,
     480},
    {"AShortBlockIsRefused",
     [] { return harness::WithShortFormat(VideoType(kFourccYUY2, 1024, 480), 60); }, S_FALSE,
     768, 480},
    {"ZeroWidthIsRefused", [] { return VideoType(kFourccYUY2, 0, 480); }, S_FALSE, 768, 480},
    {"ZeroHeightIsRefused", [] { return VideoType(kFourccYUY2, 1024, 0); }, S_FALSE, 768, 480},
};

class Proposals : public testing::TestWithParam<ProposalCase> {};

TEST_P(Proposals, AreTakenOnlyForThePictureDelivered) {
    const ProposalCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 640, 480)), S_OK);
    const TestMediaType earlier = VideoType(kFourccYUY2, 768, 480);
    ASSERT_EQ(rig.out()->QueryAccept(earlier.get()), S_OK);
    const TestMediaType proposal = c.make();
    EXPECT_EQ(rig.out()->QueryAccept(proposal.get()), c.answer);
    // No case expects -7, so a call that returned S_OK without writing would be caught.
    LONG pitch = -7, height = -7;
    EXPECT_EQ(rig.control()->GetRendererFrameSize(&pitch, &height), S_OK);
    EXPECT_EQ(pitch, c.pitch);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(RendererPitch, Proposals, testing::ValuesIn(kProposals),
                         [](const testing::TestParamInfo<ProposalCase>& info) {
                             // GoogleTest builds the test's name from this string, so case names
                             // must be unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(QueryAccept, WithoutAnInputThereIsNoPictureToProposeAPitchFor) {
    FilterHandle filter;
    const TestMediaType proposal = VideoType(kFourccYUY2, 1024, 576);
    // Pin 1 is the output. The same kind of type is accepted once an input is connected, so the
    // refusal comes from having no picture to compare it with.
    EXPECT_EQ(filter->GetPin(1)->QueryAccept(proposal.get()), S_FALSE);
    LONG pitch = -7, height = -7;
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(&pitch, &height), E_FAIL);
    EXPECT_EQ(pitch, -7);  // untouched
}

TEST(QueryAccept, NullTypeIsAPointerError) {
    FilterHandle filter;
    // A null pointer is a failure code, unlike an unsuitable type, which gets S_FALSE.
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
    // ConnectionMediaType gives the caller a copy whose format block the caller must free. `bih`
    // was filled by value, so it can be reused afterwards.
    harness::FreeMediaTypeContents(&mt);
    CMediaType proposed;
    // The second place a proposal could leak into: the type the filter would offer next must still
    // be 64 wide, not 1024.
    ASSERT_EQ(rig.filter()->GetMediaType(0, &proposed), S_OK);
    ASSERT_TRUE(ReadVideoHeader(&proposed, &bih));
    EXPECT_EQ(bih.biWidth, 64);
}

TEST(GetRendererFrameSize, WritesWhatItIsGivenAndNeedsSomewhereToWrite) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 640, 576)), S_OK);
    LONG pitch = 0, height = 0;
    EXPECT_EQ(rig.control()->GetRendererFrameSize(&pitch, &height), E_FAIL);  // none yet
    const TestMediaType proposal = VideoType(kFourccYUY2, 1024, 576);
    ASSERT_EQ(rig.out()->QueryAccept(proposal.get()), S_OK);
    // A pitch is in force by now, so this E_FAIL comes from having nowhere to write, unlike the
    // one above.
    EXPECT_EQ(rig.control()->GetRendererFrameSize(nullptr, nullptr), E_FAIL);
    // Either pointer may be null on its own; `height` keeps its 0 until it is asked for below.
    EXPECT_EQ(rig.control()->GetRendererFrameSize(&pitch, nullptr), S_OK);
    EXPECT_EQ(pitch, 1024);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(rig.control()->GetRendererFrameSize(nullptr, &height), S_OK);
    EXPECT_EQ(height, 576);
}

// A pitch learnt from one renderer is that renderer's, and one proposed
// before the output connects is no renderer's: the connection starts from
// its own type's width.
struct ForeignPitchCase {
    const char* name;
    void (*arrange)(Rig& rig);  // the input connected; leaves the output unconnected
};

const ForeignPitchCase kForeignPitches[] = {
    {"TheLastRenderers",
     [](Rig& rig) {
         ASSERT_EQ(rig.ConnectOutput(), S_OK);
         const TestMediaType wide = VideoType(kFourccYUY2, 48, 4);
         ASSERT_EQ(rig.renderer()->AnnounceFormat(wide.get()), S_OK);
         // Only the output is disconnected. The input stays, so the picture is the same when the
         // output connects again and the old pitch of 48 would still fit it.
         ASSERT_EQ(rig.DisconnectOutput(), S_OK);
     }},
    {"OneFromBeforeTheConnection",
     [](Rig& rig) {
         const TestMediaType wide = VideoType(kFourccYUY2, 48, 4);
         // Accepted although no output is connected, because the input alone supplies the picture.
         // The connection made afterwards must discard it.
         ASSERT_EQ(rig.out()->QueryAccept(wide.get()), S_OK);
     }},
};

class ForeignPitches : public testing::TestWithParam<ForeignPitchCase> {};

TEST_P(ForeignPitches, DoNotCarryIntoANewConnection) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 32, 4)), S_OK);
    GetParam().arrange(rig);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    LONG pitch = 0, height = 0;
    // E_FAIL means no proposal is in force: connecting cleared the 48 instead of keeping it.
    EXPECT_EQ(rig.control()->GetRendererFrameSize(&pitch, &height), E_FAIL);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    // Packed YUY2 rows start 32 * 2 = 64 bytes apart. A leftover pitch of 48 would put them 96
    // bytes apart, and the whole-buffer comparison would fail.
    EXPECT_EQ(rig.renderer()->Received()[0].buffer, rig.Frame(1));  // packed, at 32
}

INSTANTIATE_TEST_SUITE_P(RendererPitch, ForeignPitches, testing::ValuesIn(kForeignPitches),
                         [](const testing::TestParamInfo<ForeignPitchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SetOutputMediaType, RecordsTheTypeTheOutputProposesNext) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType wide = VideoType(kFourccYUY2, 96, 32);
    // Recorded before the output connects, since the type is settled during that connection; the
    // renderer then ends up with 96 rather than the input's 64.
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
    // Null is a valid argument here: it drops the recorded 96, and GetMediaType still succeeds
    // because it falls back to the input's type.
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
    // Declares 320 bytes a frame to leave room for the wider pitch. At 40 pixels the rows lie 80
    // bytes apart, so four of them end at 3 * 80 + 64 = 304, past the 256 of a packed frame.
    opts.sampleSize = 40 * 4 * 2;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 32, 4, opts)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const TestMediaType wider = VideoType(kFourccYUY2, 40, 4);
    // Set after connecting and pausing, with no pitch proposed by the renderer, so the next frame
    // has to take its layout from this type.
    ASSERT_EQ(rig.control()->SetOutputMediaType(wider.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    // Reads the 32-pixel rows back at pitch 40, skipping the 16 bytes between one row's 64 and the
    // next row's start at 80.
    EXPECT_EQ(ftest::Unlaid(kFourccYUY2, 32, 4, rig.renderer()->Received()[0].buffer, 40),
              rig.Frame(1));
}

}  // namespace

