// Types that change while the filter streams: a sample that carries a new
// frame size. The filter follows it when the renderer accepts the new type
// and its buffers hold the frame, and refuses it cleanly otherwise; in no
// case is a frame laid out with a geometry other than its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::TestMediaType;
using harness::VideoTypeOptions;

// Samples of room for frames up to 64 x 16 at any pitch up to 64, so the
// renderer's buffers can take the larger frames the source changes to.
TestMediaType Roomy(DWORD fourcc, LONG w, LONG h) {
    VideoTypeOptions opts;
    opts.sampleSize = 64 * 16 * 2;
    return MakeVideoType(fourcc, w, h, opts);
}

LONG WidthOf(const AM_MEDIA_TYPE& mt) {
    BITMAPINFOHEADER bih;
    return ReadVideoHeader(&mt, &bih) ? bih.biWidth : -1;
}

// The frame the source sends with seed at w x h.
std::vector<BYTE> FrameAt(DWORD fourcc, LONG w, LONG h, uint32_t seed) {
    return harness::FrameBytes(fourcc, w, h, seed);
}

struct ChangeCase {
    const char* name;
    DWORD fourcc;
    LONG delay;
};

const ChangeCase kChanges[] = {
    {"Yuy2AtOnce", kFourccYUY2, 0},
    {"Yuy2Delayed", kFourccYUY2, 2},
    {"Yv12Delayed", kFourccYV12, 1},
};

class FollowedChange : public testing::TestWithParam<ChangeCase> {};

// 16 x 4 frames, then the source changes to 32 x 8: the frames held go out
// first in their own geometry, the renderer is asked, and the first frame
// of the new size carries the new type.
TEST_P(FollowedChange, EveryFrameKeepsItsOwnGeometry) {
    const ChangeCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(Roomy(c.fourcc, 16, 4)), S_OK);
    if (c.delay > 0) {
        ASSERT_EQ(rig.SetQueue(c.delay + 1, c.delay), S_OK);
    }
    ASSERT_EQ(rig.Pause(), S_OK);
    uint32_t seed = 0;
    for (LONG i = 0; i < c.delay; ++i) ASSERT_EQ(rig.PushFrame(++seed), S_OK);

    const TestMediaType larger = Roomy(c.fourcc, 32, 8);
    ASSERT_EQ(rig.in()->QueryAccept(larger.get()), S_OK);  // a decoder asks first
    harness::SampleProps typed;
    typed.mediaType = larger.get();
    const uint32_t first = ++seed;
    ASSERT_EQ(rig.source()->Push(FrameAt(c.fourcc, 32, 8, first), typed), S_OK);
    for (LONG i = 0; i < c.delay + 1; ++i) {
        ASSERT_EQ(rig.source()->Push(FrameAt(c.fourcc, 32, 8, ++seed)), S_OK);
    }

    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_GE(got.size(), static_cast<size_t>(c.delay + 2));
    for (LONG i = 0; i < c.delay; ++i) {
        EXPECT_EQ(got[i].Data(), FrameAt(c.fourcc, 16, 4, i + 1)) << "old frame " << i;
        EXPECT_FALSE(got[i].mediaType.has_value());
    }
    const harness::ReceivedSample& changed = got[c.delay];
    ASSERT_TRUE(changed.mediaType.has_value());
    EXPECT_EQ(WidthOf(*changed.mediaType->get()), 32);
    EXPECT_EQ(changed.Data(), FrameAt(c.fourcc, 32, 8, first));
    EXPECT_FALSE(got[c.delay + 1].mediaType.has_value());  // once is enough
    EXPECT_EQ(got[c.delay + 1].Data(), FrameAt(c.fourcc, 32, 8, first + 1));
    // The renderer was asked before it was sent the new type.
    bool asked = false;
    for (const TestMediaType& mt : rig.renderer()->QueryAcceptCalls()) {
        asked = asked || WidthOf(*mt.get()) == 32;
    }
    EXPECT_TRUE(asked);
    AM_MEDIA_TYPE now;
    ASSERT_EQ(rig.out()->ConnectionMediaType(&now), S_OK);
    EXPECT_EQ(WidthOf(now), 32);
    harness::FreeMediaTypeContents(&now);
}

INSTANTIATE_TEST_SUITE_P(FormatChange, FollowedChange, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

// What stands in the way of following a change, and how each is refused:
// the input's QueryAccept says no, a sample that carries the type anyway is
// refused, the frames held stay held, and the stream goes on in the old
// type.
struct RefusalCase {
    const char* name;
    void (*arrange)(Rig& rig);
    TestMediaType (*change)();
};

const RefusalCase kRefusals[] = {
    {"TheRendererRefusesTheType",
     [](Rig& rig) {
         rig.renderer()->SetAccept(
             [](const AM_MEDIA_TYPE& mt) { return WidthOf(mt) == 32 ? S_FALSE : S_OK; });
     },
     [] { return Roomy(kFourccYUY2, 32, 8); }},
    {"TheRenderersBuffersAreTooSmall", [](Rig&) {},
     [] { return Roomy(kFourccYUY2, 64, 32); }},
    {"NotAVideoTypeTheInputTakes", [](Rig&) {},
     [] { return MakeVideoType(harness::kFourccRGB, 16, 4); }},
};

class RefusedChange : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedChange, LeavesTheStreamInTheOldType) {
    const RefusalCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(Roomy(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    c.arrange(rig);
    ASSERT_EQ(rig.PushFrame(1), S_OK);  // held

    const TestMediaType change = c.change();
    EXPECT_EQ(rig.in()->QueryAccept(change.get()), S_FALSE);
    harness::SampleProps typed;
    typed.mediaType = change.get();
    EXPECT_EQ(rig.source()->Push(std::vector<BYTE>(64, 7), typed), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 1);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 0u);
    EXPECT_EQ(rig.UpstreamOutstanding(), 0);

    ASSERT_EQ(rig.PushFrame(2), S_OK);  // the old type flows on
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received()[0].Data(), rig.Frame(1));
}

INSTANTIATE_TEST_SUITE_P(FormatChange, RefusedChange, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// A source that attaches its (unchanged) type to a sample, as some do after
// a seek: nothing changes, nobody is asked.
TEST(FormatChange, TheSameTypeAgainIsNoChange) {
    Rig rig;
    const TestMediaType type = Roomy(kFourccYUY2, 16, 4);
    ASSERT_EQ(rig.Connect(type), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    harness::SampleProps typed;
    typed.mediaType = type.get();
    ASSERT_EQ(rig.PushFrame(1, typed), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received()[0].Data(), rig.Frame(1));
    EXPECT_FALSE(rig.renderer()->Received()[0].mediaType.has_value());
    EXPECT_TRUE(rig.renderer()->QueryAcceptCalls().empty());
}

}  // namespace

namespace {

// A decoder that attaches its unchanged type to every sample: each frame is
// still no change, with a delay too. Nobody is asked, nothing drains, no
// delivered sample carries a type, and each frame comes out exactly
// `delay` frames later.
struct EverySampleCase {
    const char* name;
    TestMediaType (*connected)();
    TestMediaType (*attached)();  // what each sample carries
};

TestMediaType Cropped() {
    VideoTypeOptions opts;
    opts.vih2 = true;
    opts.rcSource = {0, 0, 16, 6};  // 6 lines shown of 8 coded
    opts.sampleSize = 64 * 16 * 2;
    return MakeVideoType(kFourccYV12, 16, 8, opts);
}

TestMediaType FlippedSign() {
    VideoTypeOptions opts;
    opts.sampleSize = 64 * 16 * 2;
    return MakeVideoType(kFourccYUY2, 16, -4, opts);
}

const EverySampleCase kEverySample[] = {
    {"ThePlainType", [] { return Roomy(kFourccYUY2, 16, 4); },
     [] { return Roomy(kFourccYUY2, 16, 4); }},
    {"ACroppedType", Cropped, Cropped},
    {"TheTypeWithTheOtherSign", [] { return Roomy(kFourccYUY2, 16, 4); }, FlippedSign},
};

class TypeOnEverySample : public testing::TestWithParam<EverySampleCase> {};

TEST_P(TypeOnEverySample, CostsNothing) {
    const EverySampleCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(c.connected()), S_OK);
    constexpr LONG kDelay = 2;
    ASSERT_EQ(rig.SetQueue(kDelay + 1, kDelay), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const TestMediaType attached = c.attached();
    harness::SampleProps typed;
    typed.mediaType = attached.get();
    constexpr uint32_t kFrames = 6;
    for (uint32_t seed = 1; seed <= kFrames; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, typed), S_OK);
        EXPECT_EQ(rig.renderer()->ReceiveCount(), seed > kDelay ? seed - kDelay : 0u) << seed;
    }
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), kFrames - kDelay);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Data(), rig.Frame(static_cast<uint32_t>(i + 1))) << i;
        EXPECT_FALSE(got[i].mediaType.has_value()) << i;
    }
    EXPECT_TRUE(rig.renderer()->QueryAcceptCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(FormatChange, TypeOnEverySample, testing::ValuesIn(kEverySample),
                         [](const testing::TestParamInfo<EverySampleCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Stopped, with both pins connected, a capture source changes its format by
// asking the input's QueryAccept and then reconnecting with the type: the
// answer it gets is what the reconnection gets.
struct StoppedCase {
    const char* name;
    TestMediaType (*make)();
    HRESULT answer;
};

const StoppedCase kStopped[] = {
    {"TheSameType", [] { return Roomy(kFourccYUY2, 16, 4); }, S_OK},
    {"TheOtherSignOfTheHeight", [] { return Roomy(kFourccYUY2, 16, -4); }, S_OK},
    {"AnotherSize", [] { return Roomy(kFourccYUY2, 32, 8); }, S_FALSE},
    {"AnotherCompression", [] { return Roomy(kFourccYV12, 16, 4); }, S_FALSE},
    {"NotATypeTheInputTakes", [] { return MakeVideoType(harness::kFourccRGB, 16, 4); }, S_FALSE},
};

class StoppedQueryAccept : public testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedQueryAccept, AgreesWithTheReconnectionThatFollows) {
    const StoppedCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(Roomy(kFourccYUY2, 16, 4)), S_OK);
    const TestMediaType change = c.make();
    ASSERT_EQ(rig.in()->QueryAccept(change.get()), c.answer);
    ASSERT_EQ(rig.DisconnectInput(), S_OK);
    const HRESULT reconnected = rig.ConnectInput(change);
    EXPECT_EQ(SUCCEEDED(reconnected), c.answer == S_OK) << std::hex << reconnected;
    if (c.answer != S_OK) {
        // The source goes back to the type it had, and so does the stream.
        ASSERT_EQ(rig.ConnectInput(Roomy(kFourccYUY2, 16, 4)), S_OK);
    }
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received()[0].Data(), rig.Frame(1));
}

INSTANTIATE_TEST_SUITE_P(FormatChange, StoppedQueryAccept, testing::ValuesIn(kStopped),
                         [](const testing::TestParamInfo<StoppedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
