// The frame path, streamed through a connected filter: the delay line's
// phases and their transitions, the private allocator's setup, and what
// stop, flush, new segments and end of stream do with held frames.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using ftest::Stats;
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
    // A new count is had in place: the frames held stay, also when the
    // count goes below what is held (they go out as the line shrinks).
    {"ANewBufferCountKeepsTheLine",
     3, 2, {Push(0), Push(0), SetQueue(4, 2), Push(1), Push(2), Push(3)}},
    {"ALowerBufferCountKeepsTheFramesHeld",
     6, 4, {Push(0), Push(0), Push(0), Push(0), SetQueue(3, 2), Push(1), Push(2), Push(3),
            Push(4), Push(7)}},
    {"TheSameBufferCountKeepsTheLine", 3, 2, {Push(0), Push(0), SetQueue(3, 1), Push(1)}},
    // A count of 0 decommits the private buffers; asking for the old count
    // again must set them up again, not take the old size for "set up".
    {"NoBuffersThenTheOldCountAgainRunsTheLine",
     4, 2, {Push(0), Push(0), SetQueue(0, 0), Push(3), SetQueue(4, 2), Push(0), Push(0), Push(4)}},
    // 70000 buffers is beyond the private allocator: the resize fails, and
    // the old settings stay with their line and its frames; writing them
    // again changes nothing.
    {"AFailedResizeKeepsTheOldLineRunning",
     3, 2, {Push(0), SetQueue(70000, 2, E_INVALIDARG), Push(0), Push(1), Push(2), Push(3)}},
    {"TheOldSettingsWrittenBackAfterAFailedResizeRunTheLine",
     3, 2, {Push(0), SetQueue(70000, 2, E_INVALIDARG), SetQueue(3, 2), Push(0), Push(1), Push(2)}},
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

// A flush (a seek, a looping source) starts a new stretch of the stream:
// nothing from before it may come out after it, and the line refills.
TEST_F(HeldFrames, AnUpstreamFlushReleasesThemUndelivered) {
    ASSERT_EQ(rig.source()->BeginFlush(), S_OK);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);  // at BeginFlush already
    ASSERT_EQ(rig.source()->EndFlush(), S_OK);
    EXPECT_EQ(rig.renderer()->BeginFlushCount(), 1);  // passed downstream
    EXPECT_EQ(rig.renderer()->EndFlushCount(), 1);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);
    ASSERT_EQ(rig.source()->NewSegment(0, 1000000, 1.0), S_OK);
    ASSERT_EQ(rig.PushFrame(3), S_OK);
    ASSERT_EQ(rig.PushFrame(4), S_OK);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 0u);
    ASSERT_EQ(rig.PushFrame(5), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received().back().buffer, rig.Frame(3));
    EXPECT_EQ(Stats(rig).llDroppedLineEmptied, 2);
}

// The last frames of a stream are shown: they go out in order, then the
// end of stream, once.
TEST_F(HeldFrames, EndOfStreamDeliversThemInOrderThenPassesOn) {
    ASSERT_EQ(rig.source()->EndOfStream(), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].buffer, rig.Frame(1));
    EXPECT_EQ(got[1].buffer, rig.Frame(2));
    using harness::StreamEvent;
    EXPECT_EQ(rig.renderer()->Events(), (std::vector<StreamEvent>{
                                            StreamEvent::Receive, StreamEvent::Receive,
                                            StreamEvent::EndOfStream}));
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);
}

// A new segment without a flush (a rate change, a playlist's next item):
// the held frames belong to the old one and go out before it is passed on.
TEST_F(HeldFrames, ANewSegmentWithoutAFlushDeliversThemFirst) {
    ASSERT_EQ(rig.source()->NewSegment(5000, 9000, 2.0), S_OK);
    using harness::StreamEvent;
    EXPECT_EQ(rig.renderer()->Events(), (std::vector<StreamEvent>{
                                            StreamEvent::Receive, StreamEvent::Receive,
                                            StreamEvent::NewSegment}));
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].buffer, rig.Frame(1));
    EXPECT_EQ(got[1].buffer, rig.Frame(2));
    ASSERT_EQ(rig.renderer()->Segments().size(), 1u);
    EXPECT_EQ(rig.renderer()->Segments()[0].start, 5000);
}

// Filling the line loses nothing, so it is not reported as a loss: no
// quality event, no discontinuity on the first frame out.
TEST_F(HeldFrames, FillingTheLineIsNotADrop) {
    ASSERT_EQ(rig.SetCopyFlags(STRANDEL_COPY_PIXELS_ONLY), S_OK);
    ASSERT_EQ(rig.PushFrame(3), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received().back().discontinuity, S_FALSE);
    EXPECT_EQ(rig.graph()->EventCount(EC_QUALITY_CHANGE), 0u);
    EXPECT_EQ(rig.renderer()->Allocator()->LastGetBufferFlags() & AM_GBF_PREVFRAMESKIPPED, 0u);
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

TEST(PrivateSetup, SizesACommittedAllocatorAgain) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    EXPECT_EQ(rig.filter()->SetupPrivateAllocator(), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);
}

// The delay set on one source, which is then swapped for a larger one
// before the output connects: the private buffers follow the new source,
// and every delayed frame comes out written.
TEST(PrivateSetup, FollowsASourceSwappedForALargerOne) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    ASSERT_EQ(rig.source()->Disconnect(), S_OK);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 64, 16)), S_OK);
    EXPECT_GE(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cbBuffer, 64 * 16 * 2);
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 4; ++seed) ASSERT_EQ(rig.PushFrame(seed), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].buffer, rig.Frame(i + 1));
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
    // The data length covers every plane at the pitch, so a renderer that
    // honours it sees the bottom rows and the chroma.
    const LONG laidOut = c.fourcc == kFourccYUY2 ? 4 * 2 * 48 : 4 * 48 + 4 * 24;
    EXPECT_EQ(got[1].actualLength, laidOut);
}

INSTANTIATE_TEST_SUITE_P(Transform, RendererPitch, testing::ValuesIn(kPitches),
                         [](const testing::TestParamInfo<PitchCase>& info) {
                             return std::string(info.param.name);
                         });

// A buffer that was not written is never delivered: the renderer would
// show whatever it held.
TEST(RendererPitchOnTheFramePath, APitchTooWideForTheBufferDropsTheFrame) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 32, 4)), S_OK);  // buffers of 256 bytes
    ASSERT_EQ(rig.Pause(), S_OK);
    const harness::TestMediaType wide = MakeVideoType(kFourccYUY2, 4096, 4);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(wide.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    EXPECT_EQ(rig.renderer()->ReceiveCount(), 0u);
    EXPECT_EQ(rig.UpstreamOutstanding(), 0);
    EXPECT_EQ(Stats(rig).llDroppedDidNotFit, 1);
    EXPECT_EQ(rig.graph()->EventCount(EC_QUALITY_CHANGE), 1u);
}

// Through the delay line each frame goes out with its own properties: its
// time stamps in whatever form it had them (none stays none: never the
// times of the frame that arrived when it went out), its media times, its
// preroll mark and its interlace flags. Under copy flags 2 the times are
// the arriving frame's, but what describes the picture is still its own.
struct FrameProps {
    harness::SampleProps in;  // what the frame was pushed with
    HRESULT time;             // GetTime on the delivered sample
    REFERENCE_TIME start;
    HRESULT preroll;
    DWORD typeFlags;
};

harness::SampleProps Props(std::optional<REFERENCE_TIME> start, std::optional<REFERENCE_TIME> stop,
                           bool preroll, DWORD typeFlags) {
    harness::SampleProps p;
    p.start = start;
    p.stop = stop;
    if (!start) p.clearTime = true;
    p.preroll = preroll;
    p.typeSpecificFlags = typeFlags;
    return p;
}

TEST(FramePath, EachDelayedFrameKeepsItsOwnProperties) {
    const FrameProps frames[] = {
        {Props(100, 200, false, 0x4), S_OK, 100, S_FALSE, 0x4},
        {Props(std::nullopt, std::nullopt, true, 0x0), VFW_E_SAMPLE_TIME_NOT_SET, 0, S_OK, 0x0},
        {Props(300, std::nullopt, false, 0x44), VFW_S_NO_STOP_TIME, 300, S_FALSE, 0x44},
        {Props(400, 500, true, 0x1), S_OK, 400, S_OK, 0x1},
        {Props(600, 700, false, 0x2), S_OK, 600, S_FALSE, 0x2},
    };
    for (LONG delay : {0, 2}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        Rig rig;
        ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.SetQueue(3, delay), S_OK);
        ASSERT_EQ(rig.SetCopyFlags(0), S_OK);
        ASSERT_EQ(rig.Pause(), S_OK);
        for (size_t i = 0; i < 5; ++i) ASSERT_EQ(rig.PushFrame(i + 1, frames[i].in), S_OK);
        ASSERT_EQ(rig.source()->EndOfStream(), S_OK);  // the last ones come out too
        const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
        ASSERT_EQ(got.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_EQ(got[i].buffer, rig.Frame(static_cast<uint32_t>(i + 1)));
            EXPECT_EQ(got[i].timeResult, frames[i].time);
            if (SUCCEEDED(frames[i].time)) {
                EXPECT_EQ(got[i].start, frames[i].start);
            }
            EXPECT_EQ(got[i].preroll, frames[i].preroll);
            EXPECT_EQ(got[i].typeSpecificFlags, frames[i].typeFlags);
        }
    }
}

TEST(FramePath, PixelsOnlyKeepsThePicturesOwnMarks) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    ASSERT_EQ(rig.SetCopyFlags(STRANDEL_COPY_PIXELS_ONLY), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1, Props(100, 200, true, 0x4)), S_OK);
    ASSERT_EQ(rig.PushFrame(2, Props(300, 400, false, 0x0)), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].buffer, rig.Frame(1));
    EXPECT_EQ(got[0].preroll, S_OK);  // frame 1's: a preroll picture is not shown
    EXPECT_EQ(got[0].typeSpecificFlags, 0x4u);
    EXPECT_EQ(got[0].timeResult, S_OK);  // the times of the frame that arrived
    EXPECT_EQ(got[0].start, 300);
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
