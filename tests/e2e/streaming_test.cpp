// The delay line across the graph's life: stop, pause and run with frames
// held, a flush from the source in mid-stream (nothing held crosses it), the
// end of the stream with frames held (they come out). The source is gated,
// so each step knows what is in flight.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr LONG kWidth = 96;
constexpr LONG kHeight = 64;
constexpr LONG kPitch = 128;
constexpr LONG kDelay = 3;
constexpr DWORD kWaitMs = 10000;

RigConfig GatedConfig(DWORD fourcc, LONG frames, LONG flushBefore = -1) {
    RigConfig rc;
    rc.source.geometry = {fourcc, kWidth, kHeight};
    rc.source.frameCount = frames;
    rc.source.gated = true;
    rc.source.flushBefore = flushBefore;
    rc.pitch = kPitch;
    rc.buffers = 4;
    rc.delay = kDelay;
    return rc;
}

class DelayLineInGraph : public GraphTest, public ::testing::WithParamInterface<DWORD> {
protected:
    // Lets the source push `frames` more and waits until it has.
    void Push(LONG frames) {
        testfilters::CPatternPin* pin = rig.Source()->Pin();
        const LONG target = pin->Pushed() + frames;
        pin->Allow(frames);
        ASSERT_TRUE(pin->WaitPushed(target, kWaitMs)) << "the source got stuck pushing";
    }
    void ExpectAllIntact() {
        for (const testfilters::DeliveryRecord& r : rig.Sink()->Records()) {
            EXPECT_TRUE(r.ok) << "frame " << r.number << ": " << r.problem;
        }
    }
};

TEST_P(DelayLineInGraph, StopDropsHeldFramesAndPauseKeepsThem) {
    Watchdog watchdog(60000, "stop, pause and run cycles");
    ASSERT_NO_FATAL_FAILURE(rig.Build(GatedConfig(GetParam(), 20)));
    IMediaControl* control = rig.Control();
    testfilters::CCheckingSink* sink = rig.Sink();

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(6));
    EXPECT_EQ(Range(0, 2), Numbers(sink->Records()));

    // Pausing and running again keeps the line: nothing is lost or repeated.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_NO_FATAL_FAILURE(Push(2));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(2));
    EXPECT_EQ(Range(0, 6), Numbers(sink->Records()));

    // Stopping flushes the renderer and drops frames 7, 8 and 9.
    const LONG flushesBefore = sink->EndFlushes();
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_GT(sink->EndFlushes(), flushesBefore) << "the stop did not flush the renderer";

    // The next run starts with an empty line; its end delivers what is held.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(10));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(kWaitMs, &hr));
    EXPECT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, control->Stop());

    std::vector<LONG> expected = Range(0, 6);
    for (LONG n : Range(10, 19)) expected.push_back(n);
    EXPECT_EQ(expected, Numbers(sink->Records()));
    ExpectAllIntact();
}

TEST_P(DelayLineInGraph, NothingHeldCrossesAFlush) {
    Watchdog watchdog(60000, "a run with a flush");
    constexpr LONG kFrames = 16;
    constexpr LONG kFlushBefore = 8;
    ASSERT_NO_FATAL_FAILURE(rig.Build(GatedConfig(GetParam(), kFrames, kFlushBefore)));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(kFrames));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(kWaitMs, &hr));
    EXPECT_EQ(S_OK, hr);

    // Frames 5, 6 and 7 were held when the flush came: released, never
    // shown. After it the line refills, and the end delivers the last three.
    const auto records = rig.Sink()->Records();
    std::vector<LONG> expected = Range(0, kFlushBefore - 1 - kDelay);
    for (LONG n : Range(kFlushBefore, kFrames - 1)) expected.push_back(n);
    ASSERT_EQ(expected, Numbers(records));
    EXPECT_EQ(1, rig.Sink()->BeginFlushes());
    EXPECT_EQ(1, rig.Sink()->EndFlushes());
    for (const testfilters::DeliveryRecord& r : records) {
        EXPECT_EQ(r.number >= kFlushBefore ? 1 : 0, r.flushesBefore) << "frame " << r.number;
    }
    EXPECT_EQ(S_OK, rig.Control()->Stop());
    ExpectAllIntact();
}

TEST_P(DelayLineInGraph, EndOfStreamDeliversTheFramesHeld) {
    Watchdog watchdog(60000, "a short run");
    ASSERT_NO_FATAL_FAILURE(rig.Build(GatedConfig(GetParam(), 5)));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(5));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(kWaitMs, &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(1, rig.Sink()->EndsOfStream());
    EXPECT_EQ(S_OK, rig.Control()->Stop());
    EXPECT_EQ(Range(0, 4), Numbers(rig.Sink()->Records()));
    ExpectAllIntact();
}

// A stream shorter than the delay still shows every frame.
TEST_P(DelayLineInGraph, AStreamShorterThanTheDelayIsShownWhole) {
    Watchdog watchdog(60000, "a stream of two frames");
    ASSERT_NO_FATAL_FAILURE(rig.Build(GatedConfig(GetParam(), 2)));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    ASSERT_NO_FATAL_FAILURE(Push(2));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(kWaitMs, &hr));
    EXPECT_EQ(S_OK, rig.Control()->Stop());
    EXPECT_EQ(Range(0, 1), Numbers(rig.Sink()->Records()));
    ExpectAllIntact();
}

TEST_P(DelayLineInGraph, EndOfStreamInPauseCompletesOnRun) {
    Watchdog watchdog(60000, "an end of stream while paused");
    ASSERT_NO_FATAL_FAILURE(rig.Build(GatedConfig(GetParam(), 6)));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Pause()));
    ASSERT_NO_FATAL_FAILURE(Push(6));
    // A renderer signals the end only once it runs.
    testfilters::CCheckingSink* sink = rig.Sink();
    ASSERT_TRUE(WaitUntil([sink] { return sink->EndsOfStream() == 1; }, kWaitMs));
    EXPECT_EQ(0, rig.Sink()->CompletesSent());
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(kWaitMs, &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(S_OK, rig.Control()->Stop());
    EXPECT_EQ(Range(0, 5), Numbers(rig.Sink()->Records()));
    ExpectAllIntact();
}

INSTANTIATE_TEST_SUITE_P(Formats, DelayLineInGraph,
                         ::testing::Values(testfilters::kFourccYUY2, testfilters::kFourccYV12),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return std::string(testfilters::FourccName(info.param));
                         });

}  // namespace
}  // namespace e2e
