// The one-copy delay line: frames held in the renderer's own buffers, and
// the private copies it falls back to where those cannot serve (too few
// granted, a renderer that keeps buffers, an allocator that ignores
// AM_GBF_NOWAIT, a pitch that changes while frames are held). Each case
// checks what every renderer must see: every frame once, in order, whole at
// the pitch in force, with its own properties; and that nothing blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/filter/strandel_rig.h"
#include "tests/harness/vmr_like.h"
#include "tests/rig/watchdog.h"

namespace {

using ftest::Rig;
using ftest::Stats;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::MakeVideoType;
using harness::VideoTypeOptions;

constexpr LONG kWidth = 32;
constexpr LONG kHeight = 4;
constexpr LONG kWide = 48;  // a pitch the renderer may propose

// A type whose buffers also hold the frame at the wide pitch.
harness::TestMediaType Roomy(DWORD fourcc, LONG pitch = kWidth) {
    VideoTypeOptions opts;
    opts.sampleSize = kWide * kHeight * 2;
    return MakeVideoType(fourcc, pitch, kHeight, opts);
}

// The input connected, the delay set, then the output: the renderer's
// buffers are asked for the line at its connection. Paused.
void BuildLine(Rig& rig, DWORD fourcc, LONG delay, const harness::AllocatorKnobs& knobs) {
    rig.renderer()->Allocator()->SetKnobs(knobs);
    ASSERT_EQ(rig.ConnectInput(Roomy(fourcc)), S_OK);
    ASSERT_EQ(rig.SetQueue(delay + 1, delay), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
}

// Frame i (1-based) is pushed with these properties; each must come out
// with its own.
harness::SampleProps PropsOf(uint32_t i) {
    harness::SampleProps p;
    p.start = 1000 * static_cast<REFERENCE_TIME>(i);
    p.stop = *p.start + 1000;
    p.sync = i % 3 != 0;
    p.preroll = i == 2;
    p.discontinuity = i == 1;
    return p;
}

// Every delivered sample is frame 1, 2, 3 ... in order, none twice, whole at
// `pitch`, with its own time stamps and flags.
void ExpectFramesInOrder(const Rig& rig, LONG pitch) {
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    for (size_t k = 0; k < got.size(); ++k) {
        const uint32_t i = static_cast<uint32_t>(k + 1);
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(ftest::Unlaid(rig.fourcc, rig.width, rig.height, got[k].buffer, pitch),
                  rig.Frame(i));
        const harness::SampleProps p = PropsOf(i);
        EXPECT_EQ(got[k].timeResult, S_OK);
        EXPECT_EQ(got[k].start, *p.start);
        EXPECT_EQ(got[k].syncPoint, *p.sync ? S_OK : S_FALSE);
        EXPECT_EQ(got[k].preroll, *p.preroll ? S_OK : S_FALSE);
        EXPECT_EQ(got[k].discontinuity, *p.discontinuity ? S_OK : S_FALSE);
    }
}

void PushFrames(Rig& rig, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i <= to; ++i) {
        ASSERT_EQ(rig.PushFrame(i, PropsOf(i)), S_OK);
        ASSERT_EQ(rig.UpstreamOutstanding(), 0);  // given back within the call
    }
}

struct Geometry {
    const char* name;
    DWORD fourcc;
    LONG delay;
};

// The name, not the bytes (padding included) GoogleTest would print.
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

class OneCopy : public testing::TestWithParam<Geometry> {};

// Granted D + 2, every frame is written once, into the buffer it goes out
// in: no private buffer is ever taken.
TEST_P(OneCopy, EachFrameIsWrittenOnceIntoTheBufferItGoesOutIn) {
    const Geometry g = GetParam();
    Rig rig;
    BuildLine(rig, g.fourcc, g.delay, harness::AllocatorKnobs());
    ASSERT_EQ(rig.SetCopyFlags(0), S_OK);  // the frames' own times
    EXPECT_EQ(rig.renderer()->Allocator()->Requested().cBuffers, g.delay + 2);
    const uint32_t frames = static_cast<uint32_t>(g.delay) + 12;
    PushFrames(rig, 1, frames);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), frames - g.delay);
    ExpectFramesInOrder(rig, kWidth);

    const STRANDEL_STATS s = Stats(rig);
    EXPECT_EQ(s.cbSize, sizeof(STRANDEL_STATS));
    EXPECT_EQ(s.llHeldInRenderer, static_cast<LONGLONG>(frames));
    EXPECT_EQ(s.llHeldPrivately, 0);
    EXPECT_EQ(s.dwLineMode, STRANDEL_LINE_RENDERER);
    EXPECT_EQ(s.lOutputBuffers, g.delay + 2);
    EXPECT_EQ(s.lHeld, g.delay);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), g.delay + 1);  // none taken

    // Stop gives every held buffer back before the renderer's allocator is
    // decommitted.
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    EXPECT_EQ(rig.renderer()->Allocator()->OutstandingAtDecommit(), 0);
    EXPECT_EQ(rig.renderer()->Allocator()->Outstanding(), 0);
    EXPECT_EQ(Stats(rig).llDroppedLineEmptied, g.delay);
}

INSTANTIATE_TEST_SUITE_P(Line, OneCopy,
                         testing::Values(Geometry{"YUY2Delay1", kFourccYUY2, 1},
                                         Geometry{"YUY2Delay3", kFourccYUY2, 3},
                                         Geometry{"YV12Delay3", kFourccYV12, 3},
                                         Geometry{"YV12Delay8", kFourccYV12, 8}),
                         [](const testing::TestParamInfo<Geometry>& info) {
                             return std::string(info.param.name);
                         });

// A delay set once the output is connected: the renderer's buffers are
// asked for again as the graph leaves the stopped state. A renderer that
// still has a buffer out then cannot be resized, and the line runs in
// private copies, losing nothing.
TEST(OneCopyLater, TheRenderersBuffersAreAskedForAgainOnPause) {
    for (const bool bufferOut : {false, true}) {
        SCOPED_TRACE(bufferOut ? "a buffer still out" : "all back");
        Rig rig;
        ASSERT_EQ(rig.Connect(Roomy(kFourccYUY2)), S_OK);
        EXPECT_EQ(Stats(rig).lOutputBuffers, 2);
        if (bufferOut) {
            ASSERT_EQ(rig.Pause(), S_OK);
            ASSERT_EQ(rig.PushFrame(1), S_OK);  // delay 0: straight out
            rig.renderer()->SetHoldSamples(true);  // frame 2's buffer, as a repaint keeps it
            ASSERT_EQ(rig.PushFrame(2), S_OK);
            rig.renderer()->SetHoldSamples(false);
            ASSERT_EQ(rig.base()->Stop(), S_OK);
        }
        ASSERT_EQ(rig.SetQueue(4, 3), S_OK);
        ASSERT_EQ(rig.Pause(), S_OK);
        EXPECT_EQ(Stats(rig).lOutputBuffers, bufferOut ? 2 : 5);
        for (uint32_t i = 3; i <= 12; ++i) ASSERT_EQ(rig.PushFrame(i), S_OK);
        const STRANDEL_STATS s = Stats(rig);
        EXPECT_EQ(s.llHeldInRenderer + s.llHeldPrivately, 10);
        EXPECT_EQ(s.llHeldPrivately, bufferOut ? 10 : 0);
        EXPECT_EQ(s.llDroppedNoBuffer, 0);
        rig.renderer()->ReleaseHeld();
    }
}

// Renderers whose buffers cannot all serve the line.
struct Renderer {
    const char* name;
    std::optional<LONG> grants;  // buffers granted, when fewer than asked
    LONG asks;                   // buffers it requires for itself (0: says nothing)
    size_t keeps;                // buffers it keeps after each Receive (repaints)
    bool ignoresNoWait;          // its GetBuffer waits whatever the flags
    bool failsOnce;              // one GetBuffer in mid-stream finds no buffer
    LONGLONG privately;          // frames held in private copies; -1: some, not all
};

void PrintTo(const Renderer& r, std::ostream* os) { *os << r.name; }

class FallingBack : public testing::TestWithParam<Renderer> {};

// Delay 3 on a streaming thread with a bounded join: every frame comes out
// once, in order, whole, and the private copies take up what the
// renderer's buffers cannot.
TEST_P(FallingBack, NoFrameIsLostAndNothingBlocks) {
    const Renderer r = GetParam();
    constexpr LONG kDelay = 3;
    constexpr uint32_t kFrames = 40;
    Rig rig;
    harness::AllocatorKnobs knobs;
    knobs.maxBuffers = r.grants;
    knobs.waitIgnoringNoWait = r.ignoresNoWait;
    if (r.asks > 0) rig.renderer()->SetRequirements(ALLOCATOR_PROPERTIES{r.asks, 0, 1, 0});
    std::vector<ComPtr<IMediaSample>> kept;  // the streaming thread's only
    rig.renderer()->SetReceiveHook([&](IMediaSample* sample) {
        if (r.keeps == 0) return;
        if (kept.size() == r.keeps) kept.erase(kept.begin());
        kept.emplace_back(sample);
    });
    BuildLine(rig, kFourccYUY2, kDelay, knobs);
    ASSERT_EQ(rig.SetCopyFlags(0), S_OK);
    rig::WithinDeadline("the line's streaming thread", [&] {
        PushFrames(rig, 1, 10);
        if (r.failsOnce) {
            knobs.getBuffer = harness::Fault{VFW_E_TIMEOUT, true};
            rig.renderer()->Allocator()->SetKnobs(knobs);
        }
        PushFrames(rig, 11, kFrames);
    });
    ASSERT_EQ(rig.renderer()->ReceiveCount(), kFrames - kDelay);
    ExpectFramesInOrder(rig, kWidth);

    const STRANDEL_STATS s = Stats(rig);
    EXPECT_EQ(s.llHeldInRenderer + s.llHeldPrivately, static_cast<LONGLONG>(kFrames));
    EXPECT_EQ(s.llDroppedNoBuffer, 0);
    if (r.privately >= 0) {
        EXPECT_EQ(s.llHeldPrivately, r.privately);
    } else {
        EXPECT_GT(s.llHeldPrivately, 0);  // and the rest in the renderer's
        EXPECT_GT(s.llHeldInRenderer, 0);
    }
    // The end of the stream drains the line in order, then nothing is held.
    rig::WithinDeadline("the end of the stream", [&] { rig.in()->EndOfStream(); });
    ASSERT_EQ(rig.renderer()->ReceiveCount(), kFrames);
    ExpectFramesInOrder(rig, kWidth);
    kept.clear();
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    EXPECT_EQ(rig.renderer()->Allocator()->Outstanding(), 0);
    EXPECT_EQ(rig.renderer()->Allocator()->OverReleases(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Line, FallingBack,
    testing::Values(Renderer{"GrantsFewer", 4, 0, 0, false, false, -1},
                    Renderer{"GrantsTheMinimum", 2, 0, 0, false, false, 40},
                    Renderer{"KeepsOneToRepaint", std::nullopt, 0, 1, false, false, 0},
                    Renderer{"AsksForFourAndKeepsThree", std::nullopt, 4, 3, false, false, 0},
                    Renderer{"HasNoFreeBufferOnce", std::nullopt, 0, 0, false, true, 1},
                    Renderer{"IgnoresNoWaitAndKeepsOne", std::nullopt, 0, 1, true, false, 0},
                    Renderer{"IgnoresNoWaitGrantsFewerAndKeepsOne", 3, 0, 1, true, false, -1}),
    [](const testing::TestParamInfo<Renderer>& info) { return std::string(info.param.name); });

// The line held in the renderer's buffers at one pitch when another comes
// to rule. A proposal (QueryAccept) asks for it from the next frame out:
// each frame held at the old pitch is laid out again once. A buffer handed
// out typed with another layout (a VMR's surfaces) rules from that frame
// on: those held before it go out as they are, before it; and when it
// never goes out (a flush), the next frame carries the layout. Each frame
// must lie whole at the pitch in force for it as the renderer reads it.
struct PitchChange {
    const char* name;
    bool typed;       // a typed buffer, else a proposal
    bool flushed;     // the line flushed once frame 6 is held
    LONGLONG relaid;  // frames laid out again
    std::vector<uint32_t> out;
};

void PrintTo(const PitchChange& c, std::ostream* os) { *os << c.name; }

class OneCopyPitch : public testing::TestWithParam<PitchChange> {};

TEST_P(OneCopyPitch, EveryFrameGoesOutWholeAtThePitchInForce) {
    const PitchChange c = GetParam();
    Rig rig;
    BuildLine(rig, kFourccYV12, 3, harness::AllocatorKnobs());
    ASSERT_EQ(rig.SetCopyFlags(0), S_OK);
    PushFrames(rig, 1, 5);  // 1 and 2 out, 3..5 held at the type's pitch
    const harness::TestMediaType wide = Roomy(kFourccYV12, kWide);
    if (c.typed) {
        rig.renderer()->Allocator()->PutTypeOnNextSample(wide);  // frame 6's buffer
    } else {
        ASSERT_EQ(rig.renderer()->AnnounceFormat(wide.get()), S_OK);
    }
    PushFrames(rig, 6, 6);
    if (c.flushed) {
        ASSERT_EQ(rig.in()->BeginFlush(), S_OK);
        ASSERT_EQ(rig.in()->EndFlush(), S_OK);
    }
    PushFrames(rig, 7, 12);
    ASSERT_EQ(rig.in()->EndOfStream(), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), c.out.size());
    // A typed buffer's layout rules from the frame that carries it; a
    // proposal from the first frame out after it (frame 3).
    std::vector<LONG> pitches = harness::PitchesInForce(got, kWidth);
    for (size_t k = 2; !c.typed && k < pitches.size(); ++k) pitches[k] = kWide;
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(c.out[k]));
        EXPECT_EQ(ftest::Unlaid(kFourccYV12, kWidth, kHeight, got[k].buffer, pitches[k]),
                  rig.Frame(c.out[k]));
        EXPECT_EQ(got[k].start, *PropsOf(c.out[k]).start);
    }
    EXPECT_EQ(pitches.back(), kWide);
    const STRANDEL_STATS s = Stats(rig);
    EXPECT_EQ(s.llRelaid, c.relaid);
    EXPECT_EQ(s.llDroppedNoBuffer + s.llDroppedCopyRefused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Line, OneCopyPitch,
    testing::Values(
        PitchChange{"Proposed", false, false, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        PitchChange{"OnABufferHandedOut", true, false, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        PitchChange{"OnABufferFlushedUnseen", true, true, 0, {1, 2, 3, 7, 8, 9, 10, 11, 12}}),
    [](const testing::TestParamInfo<PitchChange>& info) { return std::string(info.param.name); });

// Flushes, stops, delay changes and the renderer's pitch proposals from
// other threads while frames are held in the renderer's buffers: whatever
// comes out is a pushed frame, whole, in order of pushing, none twice; at
// the end every renderer buffer is back and every frame is accounted for.
TEST(OneCopyThreads, StateChangesWhileFramesAreHeldInRendererBuffers) {
    Rig rig;
    BuildLine(rig, kFourccYUY2, 3, harness::AllocatorKnobs());
    std::atomic<bool> done{false};
    std::thread graph([&] {
        const harness::TestMediaType narrow = Roomy(kFourccYUY2, kWidth);
        const harness::TestMediaType wide = Roomy(kFourccYUY2, kWide);
        for (int i = 0; !done; ++i) {
            switch (i % 4) {
                case 0:
                    rig.in()->BeginFlush();
                    rig.in()->EndFlush();
                    break;
                case 1: rig.SetQueue(4, i % 8 == 1 ? 1 : 3); break;
                case 2: rig.out()->QueryAccept(i % 8 == 2 ? wide.get() : narrow.get()); break;
                default:
                    rig.base()->Stop();
                    rig.Pause();
                    break;
            }
            std::this_thread::yield();
        }
    });
    rig::WithinDeadline("the streaming thread", [&] {
        for (uint32_t i = 1; i <= 400; ++i) rig.PushFrame(i);  // refused while stopped
    });
    done = true;
    graph.join();
    // Quiet again, the line holds every frame in the renderer's buffers:
    // the storm left it working. (Within it, how many were held there is
    // the scheduler's to say: a slow machine may stop and flush them all.)
    constexpr uint32_t kStorm = 400;
    constexpr uint32_t kPushed = kStorm + 10;
    ASSERT_EQ(rig.SetQueue(4, 3), S_OK);
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);  // the line's buffers asked for again
    const LONGLONG heldBefore = Stats(rig).llHeldInRenderer;
    for (uint32_t i = kStorm + 1; i <= kPushed; ++i) ASSERT_EQ(rig.PushFrame(i), S_OK);
    EXPECT_EQ(Stats(rig).llHeldInRenderer - heldBefore, static_cast<LONGLONG>(kPushed - kStorm));
    ASSERT_EQ(rig.base()->Stop(), S_OK);

    uint32_t last = 0;
    for (const harness::ReceivedSample& s : rig.renderer()->Received()) {
        uint32_t seed = 0;
        for (uint32_t i = last + 1; i <= kPushed && seed == 0; ++i) {
            const std::vector<BYTE> frame = rig.Frame(i);
            if (ftest::Unlaid(kFourccYUY2, kWidth, kHeight, s.buffer, kWidth) == frame ||
                ftest::Unlaid(kFourccYUY2, kWidth, kHeight, s.buffer, kWide) == frame) {
                seed = i;
            }
        }
        ASSERT_NE(seed, 0u) << "a delivered frame that is none pushed after frame " << last;
        last = seed;
    }
    const STRANDEL_STATS s = Stats(rig);
    EXPECT_EQ(s.lHeld, 0);
    EXPECT_EQ(s.llReceived, s.llDelivered + s.llDroppedDelayLowered + s.llDroppedLineEmptied +
                                s.llDroppedNoBuffer + s.llDroppedDidNotFit +
                                s.llDroppedCopyRefused + s.llDroppedBadLength);
    EXPECT_EQ(rig.renderer()->Allocator()->Outstanding(), 0);
    EXPECT_EQ(rig.renderer()->Allocator()->OverReleases(), 0);
}

}  // namespace
