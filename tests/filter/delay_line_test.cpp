// The frame path, streamed through a connected filter: the delay line's
// phases and their transitions, the private allocator's setup, and what
// stop, flush and end of stream do with held frames.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::VideoTypeOptions;

// One step of a scenario: push the next frame (seeds 1, 2, ...) and name the
// frame that must come out in the same call (0: none), or change the queue.
struct Step {
    enum Kind { kPush, kSetQueue } kind;
    LONG a;  // kPush: the seed delivered (0 none); kSetQueue: buffer count
    LONG b;  // kSetQueue: delay
    HRESULT hr = S_OK;  // kSetQueue: the expected answer
};

Step Push(LONG delivered) { return {Step::kPush, delivered, 0}; }
Step SetQueue(LONG count, LONG delay, HRESULT hr = S_OK) {
    return {Step::kSetQueue, count, delay, hr};
}

struct Scenario {
    const char* name;
    LONG count;
    LONG delay;
    std::vector<Step> steps;
};

const Scenario kScenarios[] = {
    {"PassThroughDeliversEachFrameAtOnce", 0, 0, {Push(1), Push(2), Push(3)}},
    {"PassThroughWithPrivateBuffersStillHoldsNothing", 3, 0, {Push(1), Push(2)}},
    {"DelayTwoFillsThenDeliversTwoFramesLate",
     3, 2, {Push(0), Push(0), Push(1), Push(2), Push(3), Push(4)}},
    {"DelayOneNeedsOnlyTwoBuffers", 2, 1, {Push(0), Push(1), Push(2), Push(3)}},
    {"LoweringTheDelayDropsInputsUntilTheLineShrinks",
     4, 3, {Push(0), Push(0), Push(0), SetQueue(4, 1), Push(1), Push(2), Push(3), Push(6)}},
    {"LoweringTheDelayToZeroDropsEveryHeldFrame",
     3, 2, {Push(0), Push(0), SetQueue(3, 0), Push(3), Push(4)}},
    {"RaisingTheDelayRefillsTheLine",
     3, 0, {Push(1), SetQueue(3, 2), Push(0), Push(0), Push(2), Push(3)}},
    {"ANewBufferCountEmptiesTheLine",
     3, 2, {Push(0), Push(0), SetQueue(4, 2), Push(0), Push(0), Push(3)}},
    {"TheSameBufferCountKeepsTheLine", 3, 2, {Push(0), Push(0), SetQueue(3, 1), Push(1)}},
    // 70000 buffers is beyond the private allocator: the resize fails, the
    // old settings stay, and with no committed buffer the line starves.
    {"AFailedResizeStarvesTheLineUntilASetupSucceeds",
     3, 2, {Push(0), SetQueue(70000, 2, E_INVALIDARG), Push(0), Push(0), Push(0),
            SetQueue(4, 2), Push(0), Push(0), Push(5)}},
};

class DelayLine : public testing::TestWithParam<Scenario> {};

TEST_P(DelayLine, DeliversTheRightFrameInEachCall) {
    const Scenario& s = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(s.count, s.delay), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    uint32_t seed = 0;
    size_t delivered = 0;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.kind == Step::kSetQueue) {
            EXPECT_EQ(rig.SetQueue(step.a, step.b), step.hr);
            continue;
        }
        ASSERT_EQ(rig.PushFrame(++seed), S_OK);
        EXPECT_EQ(rig.UpstreamOutstanding(), 0);  // given back within the call
        if (step.a == 0) {
            EXPECT_EQ(rig.renderer()->ReceiveCount(), delivered);
            continue;
        }
        ASSERT_EQ(rig.renderer()->ReceiveCount(), ++delivered);
        EXPECT_EQ(rig.renderer()->Received().back().buffer,
                  rig.Frame(static_cast<uint32_t>(step.a)));
    }
    const QUEUE_SETTINGS settings = rig.Queue();
    EXPECT_LE(StrandelProbe::HeldCount(rig.filter()), settings.lDelay);
}

INSTANTIATE_TEST_SUITE_P(Transform, DelayLine, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// Connected, delay 2 with 3 buffers, paused, two frames held.
class HeldFrames : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.SetQueue(3, 2), S_OK);
        ASSERT_EQ(rig.Pause(), S_OK);
        ASSERT_EQ(rig.PushFrame(1), S_OK);
        ASSERT_EQ(rig.PushFrame(2), S_OK);
        ASSERT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);
        ASSERT_EQ(rig.renderer()->ReceiveCount(), 0u);
    }
    Rig rig;
};

TEST_F(HeldFrames, StopFlushesTheRendererAndDropsThem) {
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    EXPECT_EQ(rig.renderer()->BeginFlushCount(), 1);
    EXPECT_EQ(rig.renderer()->EndFlushCount(), 1);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);  // all back
    // The next run starts empty: the line fills again first.
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(3), S_OK);
    ASSERT_EQ(rig.PushFrame(4), S_OK);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 0u);
    ASSERT_EQ(rig.PushFrame(5), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received().back().buffer, rig.Frame(3));
}

TEST_F(HeldFrames, AnUpstreamFlushKeepsThemForAfterwards) {
    ASSERT_EQ(rig.source()->BeginFlush(), S_OK);
    ASSERT_EQ(rig.source()->EndFlush(), S_OK);
    EXPECT_EQ(rig.renderer()->BeginFlushCount(), 1);  // passed downstream
    EXPECT_EQ(rig.renderer()->EndFlushCount(), 1);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);
    ASSERT_EQ(rig.PushFrame(3), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received().back().buffer, rig.Frame(1));
}

TEST_F(HeldFrames, EndOfStreamLeavesThemUndelivered) {
    ASSERT_EQ(rig.source()->EndOfStream(), S_OK);
    EXPECT_EQ(rig.renderer()->EndOfStreamCount(), 1);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 0u);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
}

TEST_F(HeldFrames, ReconnectingTheOutputDecommitsThenSetsThePrivateAllocatorUpAgain) {
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    ASSERT_EQ(rig.DisconnectOutput(), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 0);  // decommitted
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 3);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);  // committed, all free
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(4), S_OK);
    ASSERT_EQ(rig.PushFrame(5), S_OK);
    ASSERT_EQ(rig.PushFrame(6), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received().back().buffer, rig.Frame(4));
}

// --- the private allocator's setup ---

struct SizingCase {
    const char* name;
    LONG width, height;
    LONG upstreamBuffer;
    LONG expected;
};

const SizingCase kSizing[] = {
    {"RowsRoundedUpToFourBytes", 721, 576, 16, 576 * 1444},
    {"TopDownSizesLikeBottomUp", 721, -576, 16, 576 * 1444},
    {"ALargerUpstreamBufferWins", 721, 576, 2000000, 2000000},
};

class PrivateSizing : public testing::TestWithParam<SizingCase> {};

TEST_P(PrivateSizing, HoldsOneInputFramePerBuffer) {
    const SizingCase& c = GetParam();
    Rig rig;
    harness::SourceConfig config = rig.source()->Config();
    config.cbBuffer = c.upstreamBuffer;
    rig.source()->SetConfig(config);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, c.width, c.height)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    const ALLOCATOR_PROPERTIES props = StrandelProbe::PrivateAllocatorProperties(rig.filter());
    EXPECT_EQ(props.cBuffers, 3);
    EXPECT_EQ(props.cbBuffer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Setup, PrivateSizing, testing::ValuesIn(kSizing),
                         [](const testing::TestParamInfo<SizingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PrivateSetup, NeedsAConnectedInputAndLeavesTheLineAlone) {
    ftest::FilterHandle filter;
    EXPECT_EQ(filter->SetupPrivateAllocator(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(filter.get()).cBuffers, 0);
}

// Frames beyond any LONG buffer: the setup fails instead of wrapping.
struct OversizeCase {
    const char* name;
    LONG width, height;
    WORD bitCount;
};

const OversizeCase kOversize[] = {
    {"RowsOfTwoGigabytes", 0x40000000, 2, 16},        // 2^32 bytes
    {"WidestAndTallest", INT_MAX, INT_MIN, 16},       // 2^64 bytes
    {"WidestTallestDeepest", INT_MIN, INT_MIN, 0xffff},  // beyond 64 bits
};

class OversizeFrames : public testing::TestWithParam<OversizeCase> {};

TEST_P(OversizeFrames, FailTheSetupAndKeepTheSettings) {
    const OversizeCase& c = GetParam();
    Rig rig;
    harness::SourceConfig config = rig.source()->Config();
    config.cbBuffer = 64;
    rig.source()->SetConfig(config);
    VideoTypeOptions opts;
    opts.sampleSize = 64;
    opts.bitCount = c.bitCount;
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, c.width, c.height, opts)), S_OK);
    EXPECT_EQ(rig.filter()->SetupPrivateAllocator(), E_FAIL);
    EXPECT_EQ(rig.SetQueue(3, 0), E_INVALIDARG);
    EXPECT_EQ(rig.Queue().lBufferCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Setup, OversizeFrames, testing::ValuesIn(kOversize),
                         [](const testing::TestParamInfo<OversizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PrivateSetup, RefusesACommittedAllocator) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    EXPECT_EQ(rig.filter()->SetupPrivateAllocator(), VFW_E_ALREADY_COMMITTED);
}

// --- the renderer's pitch on the frame path ---

// A frame of 32 x 4 whose renderer buffers are wide enough for a pitch of
// 48 pixels.
harness::TestMediaType RoomyType(DWORD fourcc) {
    VideoTypeOptions opts;
    opts.sampleSize = 48 * 4 * 2;
    return MakeVideoType(fourcc, 32, 4, opts);
}

struct PitchCase {
    const char* name;
    DWORD fourcc;
    LONG delay;
};

const PitchCase kPitches[] = {
    {"Yuy2AtOnce", kFourccYUY2, 0},
    {"Yuy2Delayed", kFourccYUY2, 2},
    {"Yv12AtOnce", kFourccYV12, 0},
    {"Yv12Delayed", kFourccYV12, 1},
};

class RendererPitch : public testing::TestWithParam<PitchCase> {};

TEST_P(RendererPitch, AppliesFromTheNextDeliveredFrame) {
    const PitchCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(RoomyType(c.fourcc)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, c.delay), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    for (LONG i = 0; i < c.delay; ++i) ASSERT_EQ(rig.PushFrame(100 + i), S_OK);

    ASSERT_EQ(rig.PushFrame(1), S_OK);  // at the output type's own width
    const harness::TestMediaType announced = MakeVideoType(c.fourcc, 48, 4);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(announced.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(2), S_OK);  // at the announced pitch

    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    const uint32_t first = c.delay == 0 ? 1 : 100;
    const uint32_t second = c.delay == 0 ? 2 : (c.delay == 1 ? 1 : 101);
    EXPECT_EQ(ftest::Unlaid(c.fourcc, 32, 4, got[0].buffer, 32), rig.Frame(first));
    EXPECT_EQ(ftest::Unlaid(c.fourcc, 32, 4, got[1].buffer, 48), rig.Frame(second));
}

INSTANTIATE_TEST_SUITE_P(Transform, RendererPitch, testing::ValuesIn(kPitches),
                         [](const testing::TestParamInfo<PitchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RendererPitchOnTheFramePath, APitchTooWideForTheBufferDeliversItUnwritten) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 32, 4)), S_OK);  // buffers of 256 bytes
    ASSERT_EQ(rig.Pause(), S_OK);
    const harness::TestMediaType wide = MakeVideoType(kFourccYUY2, 4096, 4);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(wide.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_NE(rig.renderer()->Received().back().buffer, rig.Frame(1));
    EXPECT_EQ(rig.UpstreamOutstanding(), 0);
}

TEST(CopyFlagsOnTheFramePath, DefaultDeliversNoTimeStampsAndZeroKeepsThem) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    harness::SampleProps props;
    props.start = 1000;
    props.stop = 2000;
    ASSERT_EQ(rig.PushFrame(1, props), S_OK);
    ASSERT_EQ(rig.SetCopyFlags(0), S_OK);
    ASSERT_EQ(rig.PushFrame(2, props), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(got[1].timeResult, S_OK);
    EXPECT_EQ(got[1].start, 1000);
    EXPECT_EQ(got[1].stop, 2000);
}

}  // namespace
