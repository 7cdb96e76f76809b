// Media types: what each pin takes, what the output proposes, what is
// recorded, and the renderer's buffer size.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"

namespace {

using ftest::FilterHandle;
using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::TestMediaType;
using harness::VideoTypeOptions;

// Only the vih2 option is set and the other options keep the harness defaults. Tests that care
// about aspect ratio or interlacing write those fields into the result themselves.
TestMediaType Vih2(DWORD fourcc, LONG w, LONG h) {
    VideoTypeOptions opts;
    opts.vih2 = true;
    return MakeVideoType(fourcc, w, h, opts);
}

// The type comes in by value, so the edit works on this function's own copy. Only the subtype
// changes. The format block still carries the old compression, which lets a case pair a YUY2
// header with an RGB32 subtype.
TestMediaType WithSubtype(TestMediaType mt, const GUID& subtype) {
    mt->subtype = subtype;
    return mt;
}

// CMediaType's constructor copies the format block as well, so the result stays valid after a
// temporary TestMediaType passed in here is gone.
CMediaType AsCMediaType(const TestMediaType& mt) { return CMediaType(*mt.get()); }

// biWidth of a type's video header, or -1 without one.
LONG WidthOf(const AM_MEDIA_TYPE& mt) {
    BITMAPINFOHEADER bih;
    // The comparisons in these tests expect positive widths, so a type without a readable header
    // fails them through the -1 instead of needing a check of its own.
    return ReadVideoHeader(&mt, &bih) ? bih.biWidth : -1;
}

// --- CheckInputType ---

struct InputCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // media type is built when its test runs, not while the static tables are being initialised.
    TestMediaType (*make)();
    HRESULT expected;
};

// The short blocks sit one byte under the structure they claim to be: 87 against the 88 bytes of
// VIDEOINFOHEADER, 111 against the 112 of VIDEOINFOHEADER2. The accepted rows show what does not
// matter: the subtype, an odd 3 x 1 size, and negative dimensions.
const InputCase kInputs[] = {
    {"Yuy2VideoInfo", [] { return VideoType(kFourccYUY2, 720, 576); }, S_OK},
    {"Yv12VideoInfo2", [] { return Vih2(kFourccYV12, 720, 576); }, S_OK},
    {"Yuy2WhateverTheSubtype",
     [] { return WithSubtype(VideoType(kFourccYUY2, 3, 1), MEDIASUBTYPE_RGB32); }, S_OK},
    {"Yv12NegativeSizes",
     [] {
         VideoTypeOptions opts;
         // 96 is what an 8 x 8 YV12 frame takes: 64 luma bytes plus two chroma planes of 16 bytes
         // each.
         opts.sampleSize = 96;  // the harness sizes a negative width as nothing
         return MakeVideoType(kFourccYV12, -8, -8, opts);
     },
     S_OK},
    {"Rgb", [] { return MakeVideoType(harness::kFourccRGB, 720, 576); }, E_INVALIDARG},
    {"Uyvy", [] { return VideoType(harness::kFourccUYVY, 720, 576); }, E_INVALIDARG},
    {"FormatTypeNull",
     [] { return harness::WithFormatType(VideoType(kFourccYUY2, 720, 576), GUID_NULL); },
     E_INVALIDARG},
    {"NullBlock", [] { return harness::WithNullFormat(VideoType(kFourccYUY2, 720, 576)); },
     E_INVALIDARG},
    {"NullBlockThatClaimsASize",
     [] { return harness::WithNullFormat(VideoType(kFourccYUY2, 720, 576), true); }, E_INVALIDARG},
    {"ShortVideoInfo",
     [] { return harness::WithShortFormat(VideoType(kFourccYUY2, 720, 576), 87); }, E_INVALIDARG},
    {"ShortVideoInfo2",
     [] { return harness::WithShortFormat(Vih2(kFourccYV12, 720, 576), 111); }, E_INVALIDARG},
    {"Audio", [] { return harness::MakeAudioType(); }, E_INVALIDARG},
};

class InputTypes : public testing::TestWithParam<InputCase> {};

// The check is called directly on a filter with nothing connected, so the exact result code is
// visible. The next test runs the same rows through a real connection.
TEST_P(InputTypes, AreJudgedByFormatHeaderAndCompression) {
    FilterHandle filter;
    const CMediaType mt = AsCMediaType(GetParam().make());
    EXPECT_EQ(filter->CheckInputType(&mt), GetParam().expected);
}

TEST_P(InputTypes, DecideTheInputConnection) {
    Rig rig;
    // A connection attempt may report a refusal with another code than the check's own
    // E_INVALIDARG, so only success or failure is compared here.
    const HRESULT hr = rig.ConnectInput(GetParam().make());
    EXPECT_EQ(SUCCEEDED(hr), GetParam().expected == S_OK) << std::hex << hr;
    // The source is asked too, so a refused attempt that left its pin half connected would also
    // fail the test.
    EXPECT_EQ(rig.source()->IsConnected(), GetParam().expected == S_OK);
}

// The row's name becomes the suffix of the test's name. GoogleTest wants these suffixes unique and
// made of letters, digits or underscores, so a new row must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Negotiation, InputTypes, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             return std::string(info.param.name);
                         });

// A missing type is told apart from an unsuitable one, which gives E_INVALIDARG in the table
// above.
TEST(CheckInputType, NullTypeIsAPointerError) {
    FilterHandle filter;
    EXPECT_EQ(filter->CheckInputType(nullptr), E_POINTER);
}

// --- CheckTransform ---

struct TransformCase {
    const char* name;
    DWORD inFourcc;
    LONG inW, inH;
    DWORD outFourcc;
    LONG outW, outH;
    // Chooses the header form of the output only; the input is built by VideoType in every row.
    bool outVih2;
    HRESULT expected;
};

// Width may grow but not shrink: 720 into 768 passes, 720 into 719 does not. Rows must match in
// number with the sign dropped, so 480 and -480 agree, while -240 and -480 are 240 rows against
// 480 and are refused. A larger output is therefore not automatically acceptable: 320 x 240 into
// 640 x 480 fails on its rows.
const TransformCase kTransforms[] = {
    {"WiderOutput", kFourccYUY2, 720, 576, kFourccYUY2, 768, 576, false, S_OK},
    {"SameSize", kFourccYV12, 720, 576, kFourccYV12, 720, 576, false, S_OK},
    {"VideoInfoToVideoInfo2", kFourccYUY2, 720, 576, kFourccYUY2, 720, 576, true, S_OK},
    {"OtherCompression", kFourccYUY2, 720, 576, kFourccYV12, 1024, 1024, false, E_INVALIDARG},
    {"OnePixelNarrower", kFourccYUY2, 720, 576, kFourccYUY2, 719, 576, false, E_INVALIDARG},
    {"OneRowShorter", kFourccYUY2, 720, 576, kFourccYUY2, 720, 575, false, E_INVALIDARG},
    // YUV rows are top-down whatever the sign of biHeight: either sign is
    // the same picture, a different row count is not.
    {"TopDownIntoBottomUp", kFourccYUY2, 640, -480, kFourccYUY2, 640, 480, false, S_OK},
    {"BottomUpIntoTopDown", kFourccYUY2, 640, 480, kFourccYUY2, 640, -480, false, S_OK},
    {"Yv12BottomUpIntoAWiderTopDown", kFourccYV12, 720, 576, kFourccYV12, 768, -576, false, S_OK},
    {"SmallTopDownIntoLargeTopDown", kFourccYUY2, 640, -240, kFourccYUY2, 640, -480, false,
     E_INVALIDARG},
    {"TopDownSameHeight", kFourccYUY2, 640, -480, kFourccYUY2, 640, -480, false, S_OK},
    {"OutputNotYuv", kFourccYUY2, 640, 480, harness::kFourccRGB, 640, 480, false, E_INVALIDARG},
    // Another picture, however large: it would be shown with rows that were
    // never written.
    {"ATallerOutput", kFourccYUY2, 720, 480, kFourccYUY2, 720, 576, false, E_INVALIDARG},
    {"ALargerOutput", kFourccYV12, 320, 240, kFourccYV12, 640, 480, false, E_INVALIDARG},
};

class Transforms : public testing::TestWithParam<TransformCase> {};

// The input type is the first argument and the output type the second. The order matters, since a
// wider output is accepted and a narrower one is not. No pin is connected, so the verdict depends
// on the two types alone.
TEST_P(Transforms, NeedTheSamePictureAtAPitchAtLeastAsWide) {
    const TransformCase& c = GetParam();
    FilterHandle filter;
    const CMediaType in = AsCMediaType(VideoType(c.inFourcc, c.inW, c.inH));
    const CMediaType out = AsCMediaType(c.outVih2 ? Vih2(c.outFourcc, c.outW, c.outH)
                                                  : MakeVideoType(c.outFourcc, c.outW, c.outH));
    EXPECT_EQ(filter->CheckTransform(&in, &out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, Transforms, testing::ValuesIn(kTransforms),
                         [](const testing::TestParamInfo<TransformCase>& info) {
                             return std::string(info.param.name);
                         });

// What VIDEOINFOHEADER2 says of the picture must agree too: a progressive
// 4:3 type is not the picture of an interlaced 16:9 one.
TEST(CheckTransform, NeedsTheSameAspectRatioAndInterlacing) {
    FilterHandle filter;
    TestMediaType wide = Vih2(kFourccYUY2, 720, 576);
    wide.VideoInfo2()->dwPictAspectRatioX = 16;
    wide.VideoInfo2()->dwPictAspectRatioY = 9;
    wide.VideoInfo2()->dwInterlaceFlags = 0x21;  // interlaced, field 1 first
    // This type starts from a fresh helper type, not from a copy of the wide one, so the interlace
    // flags stay as the helper made them.
    TestMediaType square = Vih2(kFourccYUY2, 720, 576);
    square.VideoInfo2()->dwPictAspectRatioX = 4;
    square.VideoInfo2()->dwPictAspectRatioY = 3;
    // Differs from the input type in the interlace flags alone, so its refusal shows that those
    // flags are compared. The copy must own its format block: the input type is built from the
    // wide one only further down, after this edit.
    TestMediaType wideProgressive = wide;
    wideProgressive.VideoInfo2()->dwInterlaceFlags = 0;
    // The buffer grows to 768 columns, but the source rectangle still names the 720 x 576 picture.
    // Aspect ratio and interlacing are kept from the input, so this is the one candidate that
    // passes.
    TestMediaType samePadded = wide;
    samePadded.VideoInfo2()->bmiHeader.biWidth = 768;  // its pitch
    samePadded.VideoInfo2()->rcSource = {0, 0, 720, 576};
    const CMediaType in = AsCMediaType(wide);
    const CMediaType a = AsCMediaType(square);
    const CMediaType b = AsCMediaType(wideProgressive);
    const CMediaType c = AsCMediaType(samePadded);
    // VIDEOINFOHEADER has no aspect ratio fields, so the ratio comes from the size: 720 / 144 = 5
    // and 576 / 144 = 4. That disagrees with the input's 16:9.
    const CMediaType d = AsCMediaType(VideoType(kFourccYUY2, 720, 576));  // says 5:4, progressive
    EXPECT_EQ(filter->CheckTransform(&in, &a), E_INVALIDARG);
    EXPECT_EQ(filter->CheckTransform(&in, &b), E_INVALIDARG);
    EXPECT_EQ(filter->CheckTransform(&in, &d), E_INVALIDARG);
    EXPECT_EQ(filter->CheckTransform(&in, &c), S_OK);
}

// A decoder's coded frame larger than its picture: 1088 lines with
// rcSource naming the 1080 shown, or blanking columns beside the picture.
// The output must show the same visible rectangle, at any pitch.
struct CroppedCase {
    const char* name;
    LONG outWidth;  // the output's biWidth, its pitch
    RECT outSource;
    HRESULT expected;
};

// A RECT's right and bottom edges are exclusive, so this covers rows 0 to 1079 and leaves out the
// last 8 of the 1088 coded ones.
const RECT kCoded1080 = {0, 0, 1920, 1080};  // in a 1920 x 1088 frame

// An all-zero source rectangle stands for the whole image, here 1088 rows instead of 1080. The
// rectangle from row 8 to row 1088 also has 1080 rows but starts lower, so position counts as well
// as size. A pitch of 1900 cannot hold 1920 visible columns.
const CroppedCase kCropped[] = {
    {"ItsOwnType", 1920, kCoded1080, S_OK},
    {"AWiderPitchNamingTheSamePicture", 2048, kCoded1080, S_OK},
    {"TheWholeCodedFrame", 1920, {0, 0, 0, 0}, E_INVALIDARG},
    {"AnotherRectangle", 1920, {0, 8, 1920, 1088}, E_INVALIDARG},
    {"ANarrowerPitch", 1900, kCoded1080, E_INVALIDARG},
};

class CroppedPictures : public testing::TestWithParam<CroppedCase> {};

TEST_P(CroppedPictures, AreComparedByTheirVisibleRectangle) {
    const CroppedCase& c = GetParam();
    FilterHandle filter;
    VideoTypeOptions inOpts;
    inOpts.vih2 = true;
    inOpts.rcSource = kCoded1080;
    // Starting from the input's options means the two types can differ only in the source
    // rectangle and, below, in the width.
    VideoTypeOptions outOpts = inOpts;
    outOpts.rcSource = c.outSource;
    const CMediaType in = AsCMediaType(MakeVideoType(kFourccYV12, 1920, 1088, inOpts));
    const CMediaType out = AsCMediaType(MakeVideoType(kFourccYV12, c.outWidth, 1088, outOpts));
    EXPECT_EQ(filter->CheckTransform(&in, &out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, CroppedPictures, testing::ValuesIn(kCropped),
                         [](const testing::TestParamInfo<CroppedCase>& info) {
                             return std::string(info.param.name);
                         });

// Blanking columns, then a renderer that lists no types: the output
// proposes the input's own type, which it must then take.
TEST(OutputPin, ConnectsWithACroppedInputsOwnType) {
    Rig rig;
    VideoTypeOptions opts;
    // 712 - 8 = 704 visible columns in a frame 720 wide. The nonzero left edge makes sure that the
    // rectangle's offset is carried over too.
    opts.rcSource = {8, 0, 712, 576};
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, 720, 576, opts)), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    const TestMediaType agreed = rig.renderer()->ConnectedType();
    // An assertion that stops the test, because the lines below dereference this header.
    ASSERT_NE(agreed.VideoInfo(), nullptr);
    EXPECT_EQ(agreed.VideoInfo()->rcSource.left, 8);
    EXPECT_EQ(agreed.VideoInfo()->rcSource.right, 712);
}

TEST(CheckTransform, RefusesNullsAndPassesOnTheInputCheckFailure) {
    FilterHandle filter;
    const CMediaType good = AsCMediaType(VideoType(kFourccYUY2, 64, 64));
    const CMediaType bad = AsCMediaType(harness::MakeAudioType());
    // The other argument is a good type in both null calls, so the E_POINTER can only come from
    // the null one. The audio type is then tried on each side in turn, to show that both types are
    // checked.
    EXPECT_EQ(filter->CheckTransform(nullptr, &good), E_POINTER);
    EXPECT_EQ(filter->CheckTransform(&good, nullptr), E_POINTER);
    EXPECT_EQ(filter->CheckTransform(&bad, &good), E_INVALIDARG);
    EXPECT_EQ(filter->CheckTransform(&good, &bad), E_INVALIDARG);
}

// --- the output pin ---

TEST(OutputPin, RefusesEveryTypeWhileTheInputIsUnconnected) {
    FilterHandle filter;
    // GetPin hands out a pointer without adding a reference, in the manner of the DirectShow base
    // classes, so nothing is released here.
    IPin* out = filter->GetPin(1);
    const TestMediaType mt = VideoType(kFourccYUY2, 64, 64);
    // QueryAccept reports a refusal as S_FALSE, which is a success code. The CheckMediaType call
    // below shows the error behind it.
    EXPECT_EQ(out->QueryAccept(mt.get()), S_FALSE);
    const CMediaType cmt = AsCMediaType(mt);
    EXPECT_EQ(static_cast<CBasePin*>(filter->GetPin(1))->CheckMediaType(&cmt), E_INVALIDARG);
}

TEST(OutputPin, ProposesTheInputTypeAndRecordsWhatWasAgreed) {
    Rig rig;
    const TestMediaType in = VideoType(kFourccYUY2, 320, 240);
    ASSERT_EQ(rig.ConnectInput(in), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    const TestMediaType agreed = rig.renderer()->ConnectedType();
    // Neither side named a type when the output connected, so a width of 320 and a VIDEOINFOHEADER
    // block can be traced back to the input's type.
    EXPECT_EQ(WidthOf(*agreed.get()), 320);
    EXPECT_TRUE(agreed->formattype == FORMAT_VideoInfo);
}

struct OutputCandidate {
    const char* name;
    TestMediaType (*make)();
    bool accepted;
};

// Each candidate is held against a 720 x 576 YUY2 input. 768 columns only add pitch; 700 are too
// few; 640 rows are another picture. The short block has 80 bytes where VIDEOINFOHEADER needs 88,
// so its otherwise acceptable 768 x 576 is not enough.
const OutputCandidate kCandidates[] = {
    {"WiderSameCompression", [] { return VideoType(kFourccYUY2, 768, 576); }, true},
    {"Narrower", [] { return VideoType(kFourccYUY2, 700, 576); }, false},
    {"Taller", [] { return VideoType(kFourccYUY2, 720, 640); }, false},
    {"OtherCompression", [] { return VideoType(kFourccYV12, 768, 576); }, false},
    {"ShortBlock", [] { return harness::WithShortFormat(VideoType(kFourccYUY2, 768, 576), 80); },
     false},
};

class OutputCandidates : public testing::TestWithParam<OutputCandidate> {};

// The candidate is passed in the connection request itself, so the pin has to judge it instead of
// proposing a type of its own. As with the input, only success or failure is compared.
TEST_P(OutputCandidates, MustDescribeTheInputsPicture) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 720, 576)), S_OK);
    const TestMediaType candidate = GetParam().make();
    const HRESULT hr = rig.ConnectOutput(candidate.get());
    EXPECT_EQ(SUCCEEDED(hr), GetParam().accepted) << std::hex << hr;
}

INSTANTIATE_TEST_SUITE_P(Negotiation, OutputCandidates, testing::ValuesIn(kCandidates),
                         [](const testing::TestParamInfo<OutputCandidate>& info) {
                             return std::string(info.param.name);
                         });

// --- GetMediaType and SetMediaType ---

TEST(GetMediaType, NeedsTheInputThenChecksItsArguments) {
    Rig rig;
    CMediaType mt;
    // Valid arguments are used here, so the failure comes from the missing input connection.
    EXPECT_EQ(rig.filter()->GetMediaType(0, &mt), E_UNEXPECTED);
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    EXPECT_EQ(rig.filter()->GetMediaType(-1, &mt), E_INVALIDARG);
    // There is one type to offer, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a
    // caller that tests only SUCCEEDED would mistake the end of the list for a type; the test
    // compares the exact value.
    EXPECT_EQ(rig.filter()->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(rig.filter()->GetMediaType(0, nullptr), E_POINTER);
    ASSERT_EQ(rig.filter()->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(WidthOf(mt), 64);
}

LONG ProposedWidth(Rig& rig) {
    CMediaType mt;
    // An ASSERT is not possible in a function that returns a value. After a failed call the test
    // goes on, and a type left without a header comes back as -1.
    EXPECT_EQ(rig.filter()->GetMediaType(0, &mt), S_OK);
    return WidthOf(mt);
}

// The proposed width goes from the input's 64 to the recorded 96 and, once a null type clears the
// record, back to 64. The recorded type keeps the input's 32 rows and its compression.
TEST(GetMediaType, ProposesARecordedOutputTypeUntilItIsCleared) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    EXPECT_EQ(ProposedWidth(rig), 64);
    const TestMediaType recorded = VideoType(kFourccYUY2, 96, 32);
    ASSERT_EQ(rig.control()->SetOutputMediaType(recorded.get()), S_OK);
    EXPECT_EQ(ProposedWidth(rig), 96);
    ASSERT_EQ(rig.control()->SetOutputMediaType(nullptr), S_OK);
    EXPECT_EQ(ProposedWidth(rig), 64);
}

TEST(GetMediaType, KeepsProposingThePreviousOutputConnectionsType) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType wide = VideoType(kFourccYUY2, 128, 32);
    ASSERT_EQ(rig.ConnectOutput(wide.get()), S_OK);
    // Only the output side is taken down. The input stays connected, so the recorded 128 still
    // describes its picture and remains the proposal.
    ASSERT_EQ(rig.DisconnectOutput(), S_OK);
    EXPECT_EQ(ProposedWidth(rig), 128);
    // No type is named this time, so the 128 has to come from the filter's record and not from the
    // caller.
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    EXPECT_EQ(WidthOf(*rig.renderer()->ConnectedType().get()), 128);
}

// After the source is swapped, the output proposes the new source's own
// type: the last connection's described another picture.
TEST(GetMediaType, FollowsTheCurrentInputConnection) {
    // The first source is 64 x 32 and the second has 16 rows, so the old record never fits. The
    // narrower case matters because 64 columns could otherwise pass as mere padding around a
    // picture of 32.
    for (LONG width : {32, 128}) {  // a smaller and a larger source
        Rig rig;
        ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 64, 32)), S_OK);
        // The output goes first, then the source. By the time the new source connects, the
        // recorded type belongs to a connection that no longer exists on either side.
        ASSERT_EQ(rig.DisconnectOutput(), S_OK);
        ASSERT_EQ(rig.source()->Disconnect(), S_OK);
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, width, 16)), S_OK);
        EXPECT_EQ(ProposedWidth(rig), width);
        ASSERT_EQ(rig.ConnectOutput(), S_OK);
        EXPECT_EQ(WidthOf(*rig.renderer()->ConnectedType().get()), width);
    }
}

// A candidate the renderer refuses is not the filter's to propose next:
// only a connection that is made records its type.
TEST(OutputPin, ARefusedCandidateIsNotRecorded) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    std::vector<TestMediaType> listed;
    listed.push_back(VideoType(kFourccYUY2, 96, 32));
    rig.renderer()->SetTypes(listed);
    // The renderer lists a 96 wide type but turns it down when asked, so a type that suits the
    // filter still fails. The connection then has to fall back on the filter's own proposal of 64.
    rig.renderer()->SetAccept([](const AM_MEDIA_TYPE& mt) {
        return WidthOf(mt) == 96 ? S_FALSE : S_OK;  // lists a type it then refuses
    });
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    EXPECT_EQ(WidthOf(*rig.renderer()->ConnectedType().get()), 64);
    EXPECT_EQ(ProposedWidth(rig), 64);
}

TEST(SetMediaType, RefusesAnUnknownDirectionAndChangesNothing) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 64, 32)), S_OK);
    const TestMediaType recorded = VideoType(kFourccYUY2, 96, 32);
    ASSERT_EQ(rig.control()->SetOutputMediaType(recorded.get()), S_OK);
    const CMediaType other = AsCMediaType(VideoType(kFourccYUY2, 200, 32));
    // PIN_DIRECTION has just the values 0 for input and 1 for output, so 2 reaches the branch for
    // neither.
    EXPECT_EQ(rig.filter()->SetMediaType(static_cast<PIN_DIRECTION>(2), &other), E_FAIL);
    // The output's candidate is not recorded until its connection stands.
    EXPECT_EQ(rig.filter()->SetMediaType(PINDIR_OUTPUT, &other), S_OK);
    // Still 96: neither the rejected direction nor the accepted output call put the 200 wide type
    // in the record.
    EXPECT_EQ(ProposedWidth(rig), 96);
}

// --- DecideBufferSize ---

struct BufferCase {
    const char* name;
    bool fixedSize;
    // Written into the type even when fixedSize is false, so a row can show that the number is
    // then ignored.
    ULONG sampleSize;
    LONG expectedBuffer;
};

// Without fixed-size samples the request is 100000 bytes, whether the type says 0 or 5000000. With
// them the sample size is taken as it stands: 720 * 576 * 2 = 829440, but also 4096 or 0, with no
// lower limit applied.
const BufferCase kBuffers[] = {
    {"VariableSizeAsksForAFixedAmount", false, 0, 100000},
    {"VariableSizeIgnoresItsSampleSize", false, 5000000, 100000},
    {"FixedSizeAsksForItsSampleSize", true, 720 * 576 * 2, 720 * 576 * 2},
    {"SmallFixedSizeIsNotRaised", true, 4096, 4096},
    {"ZeroFixedSizeIsNotRaised", true, 0, 0},
};

class BufferSizes : public testing::TestWithParam<BufferCase> {};

TEST_P(BufferSizes, RequestAtLeastTwoBuffersOfTheInputsSize) {
    const BufferCase& c = GetParam();
    Rig rig;
    VideoTypeOptions opts;
    opts.fixedSize = c.fixedSize;
    opts.sampleSize = c.sampleSize;
    harness::SourceConfig config = rig.source()->Config();
    // The source's configured buffer size is the same in every row, so differences between the
    // expected sizes come from the media type.
    config.cbBuffer = 4096;
    rig.source()->SetConfig(config);
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, 720, 576, opts)), S_OK);
    ComPtr<harness::TestAllocator> allocator = harness::TestAllocator::Create();
    // The fields are cBuffers, cbBuffer, cbAlign and cbPrefix. The caller asks for no buffers and
    // no bytes, so the 2 and the size checked below are the filter's doing.
    ALLOCATOR_PROPERTIES props = {0, 0, 16, 8};
    EXPECT_EQ(rig.filter()->DecideBufferSize(allocator.get(), &props), S_OK);
    EXPECT_EQ(props.cBuffers, 2);  // one the renderer may keep, one to go on with
    EXPECT_EQ(props.cbBuffer, c.expectedBuffer);
    EXPECT_EQ(props.cbAlign, 16);  // left as the caller passed them
    EXPECT_EQ(props.cbPrefix, 8);
    // Checks what reached the allocator as well as the caller's structure, since the two could
    // differ.
    EXPECT_EQ(allocator->Requested().cbBuffer, c.expectedBuffer);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, BufferSizes, testing::ValuesIn(kBuffers),
                         [](const testing::TestParamInfo<BufferCase>& info) {
                             return std::string(info.param.name);
                         });

struct StingyCase {
    const char* name;
    harness::AllocatorKnobs knobs;
    HRESULT expected;
};

// By name: the default printer would dump the padding bytes of the knobs.
void PrintTo(const StingyCase& c, std::ostream* os) { *os << c.name; }

// An empty optional sets no limit. The last argument is the result that the allocator's
// SetProperties is to give, for an outright refusal.
harness::AllocatorKnobs Knobs(std::optional<LONG> maxBuffers, std::optional<LONG> maxSize,
                              HRESULT setProperties = S_OK) {
    harness::AllocatorKnobs knobs;
    knobs.maxBuffers = maxBuffers;
    knobs.maxBufferSize = maxSize;
    knobs.setProperties.hr = setProperties;
    return knobs;
}

// The request is for 4096 bytes. An allocator may report success and still grant less, so 4095
// bytes or zero buffers must be caught by looking at what was granted. An error from the allocator
// itself is passed on unchanged, here E_OUTOFMEMORY.
const StingyCase kStingy[] = {
    {"GrantsAll", Knobs(std::nullopt, std::nullopt), S_OK},
    {"GrantsOneByteLess", Knobs(std::nullopt, 4095), E_FAIL},
    {"GrantsNoBuffer", Knobs(0, std::nullopt), E_FAIL},
    {"RefusesOutright", Knobs(std::nullopt, std::nullopt, E_OUTOFMEMORY), E_OUTOFMEMORY},
};

class StingyAllocators : public testing::TestWithParam<StingyCase> {};

TEST_P(StingyAllocators, FailTheSizing) {
    Rig rig;
    VideoTypeOptions opts;
    opts.sampleSize = 4096;
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, 32, 32, opts)), S_OK);
    ComPtr<harness::TestAllocator> allocator = harness::TestAllocator::Create();
    allocator->SetKnobs(GetParam().knobs);
    ALLOCATOR_PROPERTIES props = {0, 0, 1, 0};
    EXPECT_EQ(rig.filter()->DecideBufferSize(allocator.get(), &props), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, StingyAllocators, testing::ValuesIn(kStingy),
                         [](const testing::TestParamInfo<StingyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecideBufferSize, NeedsPointersAndAConnectedInput) {
    Rig rig;
    ComPtr<harness::TestAllocator> allocator = harness::TestAllocator::Create();
    // Values other than zero, so that any write to them before the failure would show.
    ALLOCATOR_PROPERTIES props = {5, 6, 1, 0};
    // The input is not connected at this point, yet null arguments give E_POINTER and not
    // E_UNEXPECTED: the pointers are checked first.
    EXPECT_EQ(rig.filter()->DecideBufferSize(nullptr, &props), E_POINTER);
    EXPECT_EQ(rig.filter()->DecideBufferSize(allocator.get(), nullptr), E_POINTER);
    EXPECT_EQ(rig.filter()->DecideBufferSize(allocator.get(), &props), E_UNEXPECTED);
    EXPECT_EQ(props.cBuffers, 5);  // untouched
    EXPECT_EQ(props.cbBuffer, 6);
}

TEST(DecideBufferSize, ASampleSizeNoBufferCanHoldFails) {
    Rig rig;
    VideoTypeOptions opts;
    // 2147483648, one more than the LONG field cbBuffer can hold. A bare cast would turn it into a
    // negative size, so the filter has to fail instead.
    opts.sampleSize = 0x80000000u;
    harness::SourceConfig config = rig.source()->Config();
    // The source's own buffer size is set to a small value, apart from the type's huge sample
    // size, as the input must connect before the sizing can be tried.
    config.cbBuffer = 4096;
    rig.source()->SetConfig(config);
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, 32, 32, opts)), S_OK);
    ComPtr<harness::TestAllocator> allocator = harness::TestAllocator::Create();
    ALLOCATOR_PROPERTIES props = {0, 0, 1, 0};
    EXPECT_EQ(rig.filter()->DecideBufferSize(allocator.get(), &props), E_FAIL);
}

// The renderer's buffers, as a connection sizes them: one frame of the
// agreed type at its layout at least (also for a splitter's variable-size
// samples, and for a renderer whose type is wider than the input's), the
// old sizes where those are larger, and the renderer's own requirements as
// minimums.
struct ConnectionSizing {
    const char* name;
    TestMediaType (*input)();
    // A null pointer makes the test connect the output without naming a type.
    TestMediaType (*output)();  // the renderer's type, or none
    std::optional<ALLOCATOR_PROPERTIES> requirements;
    ALLOCATOR_PROPERTIES expected;  // cBuffers, cbBuffer, cbAlign, cbPrefix
};

// The sample size of 1 is deliberately useless: any sensible buffer size must come from the frame
// layout or from the fixed amount.
TestMediaType VariableSize(DWORD fourcc, LONG w, LONG h) {
    VideoTypeOptions opts;
    opts.fixedSize = false;
    opts.sampleSize = 1;
    return MakeVideoType(fourcc, w, h, opts);
}

// The largest candidate wins. Variable-size 320 x 240 YUY2 needs 153600 bytes, above the fixed
// 100000; 64 x 48 needs 6144, so 100000 stays. YV12 at 64 x 48 takes 4608. A sample size of 50000
// beats the 6144 byte frame, and a renderer 384 wide needs 184320. The last row's requirements of
// 3 buffers, 10000 bytes and alignment 16 each exceed the filter's 2, 6144 and 1.
const ConnectionSizing kConnections[] = {
    {"VariableSizeSamplesGetAWholeFrame", [] { return VariableSize(kFourccYUY2, 320, 240); },
     nullptr, std::nullopt, {2, 320 * 240 * 2, 1, 0}},
    {"SmallVariableSizeFramesKeepTheFixedAmount",
     [] { return VariableSize(kFourccYUY2, 64, 48); }, nullptr, std::nullopt, {2, 100000, 1, 0}},
    {"Yv12FrameOfItsOwnLayout", [] { return VideoType(kFourccYV12, 64, 48); }, nullptr,
     std::nullopt, {2, 64 * 48 * 3 / 2, 1, 0}},
    {"ALargerSampleSizeIsKept",
     [] {
         VideoTypeOptions opts;
         opts.sampleSize = 50000;
         return MakeVideoType(kFourccYUY2, 64, 48, opts);
     },
     nullptr, std::nullopt, {2, 50000, 1, 0}},
    {"TheRenderersWiderTypeIsLaidOut", [] { return VideoType(kFourccYUY2, 320, 240); },
     [] { return VideoType(kFourccYUY2, 384, 240); }, std::nullopt, {2, 384 * 240 * 2, 1, 0}},
    {"AVideoInfo2WithTheVisiblePictureInItsSourceRect",
     [] { return VideoType(kFourccYUY2, 320, 240); },
     [] {
         VideoTypeOptions opts;
         opts.vih2 = true;
         // The visible picture is the input's 320 x 240, but the buffer must be sized by the full
         // 384 columns of each row, not by this rectangle.
         opts.rcSource = {0, 0, 320, 240};
         return MakeVideoType(kFourccYUY2, 384, 240, opts);
     },
     std::nullopt, {2, 384 * 240 * 2, 1, 0}},
    {"TheRenderersRequirementsAreMinimums", [] { return VideoType(kFourccYUY2, 64, 48); },
     nullptr, ALLOCATOR_PROPERTIES{3, 10000, 16, 0}, {3, 10000, 16, 0}},
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as the type.
void PrintTo(const ConnectionSizing& c, std::ostream* os) { *os << c.name; }

class RendererBuffers : public testing::TestWithParam<ConnectionSizing> {};

TEST_P(RendererBuffers, HoldAFrameOfTheAgreedType) {
    const ConnectionSizing& c = GetParam();
    Rig rig;
    // Set before the output connects, because the allocator is settled as part of that connection.
    rig.renderer()->SetRequirements(c.requirements);
    ASSERT_EQ(rig.ConnectInput(c.input()), S_OK);
    if (c.output != nullptr) {
        const TestMediaType out = c.output();
        ASSERT_EQ(rig.ConnectOutput(out.get()), S_OK);
    } else {
        ASSERT_EQ(rig.ConnectOutput(), S_OK);
    }
    // Read from the renderer's allocator after the connection, so this is what was really granted
    // and not just what the filter asked for.
    const ALLOCATOR_PROPERTIES granted = rig.renderer()->Allocator()->Granted();
    EXPECT_EQ(granted.cBuffers, c.expected.cBuffers);
    EXPECT_EQ(granted.cbBuffer, c.expected.cbBuffer);
    EXPECT_EQ(granted.cbAlign, c.expected.cbAlign);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, RendererBuffers, testing::ValuesIn(kConnections),
                         [](const testing::TestParamInfo<ConnectionSizing>& info) {
                             return std::string(info.param.name);
                         });

// A renderer that keeps the frame it shows (to repaint it) still gets the
// next one: there is always a second buffer.
TEST(DecideBufferSize, ARendererKeepingItsFrameDoesNotStallTheStream) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ComPtr<IMediaSample> shown;  // the frame on screen: kept until the next one comes
    // The hook holds one sample while the next is being fetched and delivered, and lets go of it
    // only when the new one replaces it. With a single buffer the second frame would wait for a
    // sample that nobody returns.
    rig.renderer()->SetReceiveHook([&](IMediaSample* sample) { shown = sample; });
    for (uint32_t seed = 1; seed <= 5; ++seed) ASSERT_EQ(rig.PushFrame(seed), S_OK);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 5u);
    // The hook refers to the local pointer, which is destroyed before the rig because it was
    // declared after it. Removing the hook first means nothing can reach the pointer later, and
    // the reset then gives the last sample back.
    rig.renderer()->SetReceiveHook(nullptr);
    shown.reset();
}

}  // namespace
