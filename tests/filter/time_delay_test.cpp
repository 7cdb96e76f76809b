// The delay in time (IStrandelDelay): which frame goes out when, by the
// frames' stamps or the type's frame rate; live changes at every phase of
// the line; the memory budget at its edge; and how the delay in frames and
// the delay in time read as one setting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using ftest::Stats;
using harness::kFourccYUY2;
using harness::MakeVideoType;
using harness::VideoTypeOptions;

constexpr LONG kWidth = 16;
constexpr LONG kHeight = 4;

harness::TestMediaType TypeAt(REFERENCE_TIME avgTimePerFrame) {
    VideoTypeOptions options;
    options.avgTimePerFrame = avgTimePerFrame;
    return MakeVideoType(kFourccYUY2, kWidth, kHeight, options);
}

harness::SampleProps StartingAt(std::optional<REFERENCE_TIME> start) {
    harness::SampleProps props;
    if (start) {
        props.start = *start;  // a start alone: any value is fine
    } else {
        props.clearTime = true;
    }
    return props;
}

// The seeds of the frames the renderer got, in order (0: not one of ours).
std::vector<uint32_t> DeliveredSeeds(const Rig& rig, uint32_t pushed) {
    std::vector<uint32_t> seeds;
    for (const harness::ReceivedSample& got : rig.renderer()->Received()) {
        uint32_t seed = 0;
        for (uint32_t s = 1; s <= pushed && seed == 0; ++s) {
            if (got.buffer == rig.Frame(s)) seed = s;
        }
        seeds.push_back(seed);
    }
    return seeds;
}

// A stream of start times (none: no stamp) through a delay in time, and
// the seeds each push must bring out.
struct TimedCase {
    const char* name;
    REFERENCE_TIME avgTimePerFrame;
    REFERENCE_TIME delay;
    std::vector<std::optional<REFERENCE_TIME>> starts;
    std::vector<std::vector<uint32_t>> out;  // per push
    DWORD mode = STRANDEL_DELAY_TIME;        // the statistics' say afterwards
};

const std::nullopt_t kNone = std::nullopt;

const TimedCase kTimedCases[] = {
    {"RegularStampsComeOutTheDelayLate", 40, 100,
     {0, 40, 80, 120, 160, 200},
     {{}, {}, {}, {1}, {2}, {3}}},
    // A frame goes out with the first frame at least the delay later.
    {"JitteredStampsGoOutAtTheFirstFrameTheDelayLater", 40, 100,
     {0, 45, 78, 122, 158, 205, 238},
     {{}, {}, {}, {1}, {2}, {3}, {4}}},
    // A variable rate: after a gap every frame now due goes out, in order.
    {"AGapLetsEveryFrameDueOutInOrder", 40, 100,
     {0, 40, 80, 300, 340},
     {{}, {}, {}, {1, 2, 3}, {}}},
    {"MissingStampsAreSpacedByTheFrameRate", 40, 100,
     {kNone, kNone, kNone, kNone, kNone},
     {{}, {}, {}, {1}, {2}}},
    // Without stamps or a frame rate there is no time to hold by: the
    // frames pass, and the statistics say the delay is not in force.
    {"NoStampsAndNoFrameRatePassStraightThrough", 0, 100,
     {kNone, kNone, kNone},
     {{1}, {2}, {3}},
     STRANDEL_DELAY_TIME_PENDING},
    // Stamps that go back without a flush (a looping source): the held
    // frames keep their spacing, one frame before the new stamps.
    {"StampsGoingBackKeepTheHeldFramesSpacing", 40, 100,
     {0, 40, 80, 120, 0, 40, 80, 120},
     {{}, {}, {}, {1}, {2}, {3}, {4}, {5}}},
    {"StampsAtTheEndsOfTimeDoNotOverflow", 40, 100,
     {INT64_MIN, INT64_MIN + 50, INT64_MAX - 1, INT64_MAX},
     {{}, {}, {1, 2}, {}}},
};

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

class TimedLine : public testing::TestWithParam<TimedCase> {};

TEST_P(TimedLine, DeliversEachFrameAtTheFirstFrameTheDelayLater) {
    const TimedCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(c.avgTimePerFrame)), S_OK);
    ASSERT_EQ(rig.delay()->SetDelayTime(c.delay), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < c.starts.size(); ++i) {
        SCOPED_TRACE("push " + std::to_string(i + 1));
        ASSERT_EQ(rig.PushFrame(static_cast<uint32_t>(i + 1), StartingAt(c.starts[i])), S_OK);
        EXPECT_EQ(rig.UpstreamOutstanding(), 0);
        expected.insert(expected.end(), c.out[i].begin(), c.out[i].end());
        EXPECT_EQ(DeliveredSeeds(rig, static_cast<uint32_t>(c.starts.size())), expected);
    }
    const STRANDEL_STATS stats = Stats(rig);
    EXPECT_EQ(stats.dwDelayMode, c.mode);
    EXPECT_EQ(stats.llDroppedNoBuffer + stats.llDroppedDelayLowered, 0);
}

INSTANTIATE_TEST_SUITE_P(Stamps, TimedLine, testing::ValuesIn(kTimedCases),
                         [](const testing::TestParamInfo<TimedCase>& info) {
                             return std::string(info.param.name);
                         });

// A live change of the delay, up or down, after each number of frames (an
// empty line, filling, steady): nothing is dropped, every frame comes out
// once and in order, none earlier than the delay in force when it goes
// out, and once the line is steady again each is the new delay late
// (within one frame).
TEST(TimedLine, ALiveChangeInEitherDirectionAtEveryPhaseLosesNothing) {
    constexpr REFERENCE_TIME kFrame = 40;
    struct Change {
        REFERENCE_TIME from, to;
    };
    for (const Change change : {Change{100, 300}, Change{300, 100}, Change{100, 0}}) {
        for (uint32_t at = 0; at <= 10; ++at) {
            SCOPED_TRACE(std::to_string(change.from) + " to " + std::to_string(change.to) +
                         " after " + std::to_string(at) + " frames");
            Rig rig;
            ASSERT_EQ(rig.Connect(TypeAt(kFrame)), S_OK);
            IStrandelDelay* delay = rig.delay();
            ASSERT_EQ(delay->SetDelayTime(change.from), S_OK);
            ASSERT_EQ(rig.Pause(), S_OK);
            constexpr uint32_t kFrames = 24;
            REFERENCE_TIME inForce = change.from;
            size_t seen = 0;
            for (uint32_t seed = 1; seed <= kFrames; ++seed) {
                if (seed == at + 1) {
                    ASSERT_EQ(delay->SetDelayTime(change.to), S_OK);
                    inForce = change.to;
                }
                const REFERENCE_TIME now = (seed - 1) * kFrame;
                ASSERT_EQ(rig.PushFrame(seed, StartingAt(now)), S_OK);
                const std::vector<uint32_t> out = DeliveredSeeds(rig, kFrames);
                for (; seen < out.size(); ++seen) {
                    ASSERT_NE(out[seen], 0u);
                    const REFERENCE_TIME late = now - (out[seen] - 1) * kFrame;
                    EXPECT_GE(late, inForce) << "frame " << out[seen];
                    if (seed > at + 12) {
                        EXPECT_LT(late, inForce + kFrame) << "frame " << out[seen];
                    }
                }
            }
            ASSERT_EQ(rig.source()->EndOfStream(), S_OK);
            const std::vector<uint32_t> out = DeliveredSeeds(rig, kFrames);
            const STRANDEL_STATS stats = Stats(rig);
            if (change.to == 0) {
                // No delay: as a frame delay of 0, the held frames drop, counted.
                EXPECT_EQ(out.size() + stats.llDroppedDelayLowered, kFrames);
                continue;
            }
            std::vector<uint32_t> all(kFrames);
            for (uint32_t i = 0; i < kFrames; ++i) all[i] = i + 1;
            EXPECT_EQ(out, all);
            EXPECT_EQ(stats.llDroppedNoBuffer + stats.llDroppedDelayLowered, 0);
        }
    }
}

// The budget against what the delay needs, at its edge: exactly enough is
// taken, a byte less is refused with the settings in force kept.
TEST(TimedLine, TheBudgetHoldsAtItsEdge) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(40)), S_OK);
    IStrandelDelay* delay = rig.delay();
    ASSERT_EQ(delay->SetDelayTime(100), S_OK);  // 3 frames spanned, one spare
    STRANDEL_STATS stats = Stats(rig);
    ASSERT_EQ(stats.lBufferCount, 4);
    const LONGLONG each = stats.llMemoryHeld / 4;
    ASSERT_GT(each, 0);
    EXPECT_EQ(stats.llMemoryBudget, CStrandel::kDefaultMemoryBudget);

    // 300 needs 9 buffers.
    ASSERT_EQ(delay->SetMemoryBudget(9 * each - 1), S_OK);
    EXPECT_EQ(delay->SetDelayTime(300), STRANDEL_E_OVER_BUDGET);
    LONGLONG time = 0;
    EXPECT_EQ(delay->GetDelayTime(&time), S_OK);
    EXPECT_EQ(time, 100);
    EXPECT_EQ(Stats(rig).llMemoryHeld, 4 * each);
    ASSERT_EQ(delay->SetMemoryBudget(9 * each), S_OK);
    ASSERT_EQ(delay->SetDelayTime(300), S_OK);
    stats = Stats(rig);
    EXPECT_EQ(stats.lBufferCount, 9);
    EXPECT_EQ(stats.llMemoryHeld, 9 * each);
    // The budget cannot go below what the delay in force holds.
    EXPECT_EQ(delay->SetMemoryBudget(9 * each - 1), STRANDEL_E_OVER_BUDGET);
    EXPECT_EQ(delay->SetMemoryBudget(0), E_INVALIDARG);
    LONGLONG budget = 0;
    ASSERT_EQ(delay->GetMemoryBudget(&budget), S_OK);
    EXPECT_EQ(budget, 9 * each);
    // Back to a shorter delay, the buffers shrink.
    ASSERT_EQ(delay->SetDelayTime(100), S_OK);
    EXPECT_EQ(Stats(rig).llMemoryHeld, 4 * each);
}

// At an unknown frame rate the line grows with the stream, within the
// budget; at the budget a frame that finds no buffer is dropped, counted,
// and the held ones still go out on time.
TEST(TimedLine, AtAnUnknownRateTheLineGrowsWithinTheBudget) {
    Rig rig;
    // Two renderer buffers: every frame is held in the private buffers the
    // budget bounds.
    harness::AllocatorKnobs two;
    two.maxBuffers = 2;
    rig.renderer()->Allocator()->SetKnobs(two);
    ASSERT_EQ(rig.Connect(TypeAt(0)), S_OK);
    IStrandelDelay* delay = rig.delay();
    ASSERT_EQ(delay->SetDelayTime(100), S_OK);
    const LONGLONG each = Stats(rig).llMemoryHeld / Stats(rig).lBufferCount;
    ASSERT_EQ(delay->SetMemoryBudget(3 * each), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt((seed - 1) * 20)), S_OK);  // needs 5
    }
    const STRANDEL_STATS stats = Stats(rig);
    EXPECT_EQ(stats.lBufferCount, 3);
    EXPECT_LE(stats.llMemoryHeld, 3 * each);
    EXPECT_GT(stats.llDroppedNoBuffer, 0);
    for (uint32_t seed : DeliveredSeeds(rig, 8)) EXPECT_NE(seed, 0u);
    EXPECT_GE(stats.llHeldTime, 100);
}

// One setting seen two ways: each interface reads what the other set.
TEST(TimedLine, TheDelayInFramesAndInTimeAreOneSetting) {
    Rig rig;
    IStrandelDelay* delay = rig.delay();
    LONGLONG time = -1;
    EXPECT_EQ(delay->GetDelayTime(&time), S_FALSE);
    EXPECT_EQ(time, 0);
    // Before the input connects: pending, and said so.
    ASSERT_EQ(delay->SetDelayTime(400000), S_OK);
    EXPECT_EQ(Stats(rig).dwDelayMode, STRANDEL_DELAY_TIME_PENDING);
    ASSERT_EQ(rig.Connect(TypeAt(100000)), S_OK);  // 100 fps
    STRANDEL_STATS stats = Stats(rig);
    EXPECT_EQ(stats.dwDelayMode, STRANDEL_DELAY_TIME);
    EXPECT_EQ(stats.llDelayTime, 400000);
    QUEUE_SETTINGS queue = rig.Queue();
    EXPECT_EQ(queue.lDelay, 4);        // the frames it spans
    EXPECT_EQ(queue.lBufferCount, 5);  // and one spare
    EXPECT_EQ(stats.lDelay, 4);

    // Frames again: the time reads as their span at the frame rate.
    ASSERT_EQ(rig.SetQueue(0, 2, QUEUESETTINGS_DELAY), S_OK);
    EXPECT_EQ(delay->GetDelayTime(&time), S_FALSE);
    EXPECT_EQ(time, 2 * 100000);
    queue = rig.Queue();
    EXPECT_EQ(queue.lBufferCount, 5);
    EXPECT_EQ(queue.lDelay, 2);
    EXPECT_EQ(Stats(rig).dwDelayMode, STRANDEL_DELAY_FRAMES);

    // A record that names no field leaves a delay in time alone.
    ASSERT_EQ(delay->SetDelayTime(400000), S_OK);
    EXPECT_EQ(rig.SetQueue(9, 9, 0), S_OK);
    EXPECT_EQ(delay->GetDelayTime(&time), S_OK);

    struct Refused {
        LONGLONG delay;
        HRESULT answer;
    };
    // An hour at 100 fps is more buffers than the line may have.
    for (const Refused r : {Refused{-1, E_INVALIDARG},
                            Refused{CStrandel::kMaxDelayTime + 1, E_INVALIDARG},
                            Refused{CStrandel::kMaxDelayTime, STRANDEL_E_OVER_BUDGET}}) {
        EXPECT_EQ(delay->SetDelayTime(r.delay), r.answer) << r.delay;
        EXPECT_EQ(delay->GetDelayTime(&time), S_OK);
        EXPECT_EQ(time, 400000);
    }
    EXPECT_EQ(delay->GetDelayTime(nullptr), E_POINTER);
    EXPECT_EQ(delay->GetMemoryBudget(nullptr), E_POINTER);
}

// The frame view stays a valid pair through every change of the line: a
// shorter delay in time shrinks the buffers, and a delay that then waits
// for the input reads in frames again.
TEST(TimedLine, TheFrameViewStaysAValidPairAsTheLineShrinks) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(100000)), S_OK);  // 100 fps
    ASSERT_EQ(rig.SetQueue(5, 4), S_OK);
    IStrandelDelay* delay = rig.delay();
    ASSERT_EQ(delay->SetDelayTime(1000000), S_OK);  // 10 frames
    ASSERT_EQ(delay->SetDelayTime(100000), S_OK);   // 1 frame: two buffers
    QUEUE_SETTINGS queue = rig.Queue();
    EXPECT_TRUE(CStrandel::ValidQueuePair(queue.lBufferCount, queue.lDelay))
        << queue.lBufferCount << ", " << queue.lDelay;
    ASSERT_EQ(rig.DisconnectInput(), S_OK);
    ASSERT_EQ(delay->SetDelayTime(200000), S_OK);  // waits for the input
    queue = rig.Queue();
    EXPECT_TRUE(CStrandel::ValidQueuePair(queue.lBufferCount, queue.lDelay))
        << queue.lBufferCount << ", " << queue.lDelay;
}

// Frames without stamps, at a type without a frame rate: once seen, a
// delay in time is refused, and the one in force stays.
TEST(TimedLine, NoTimeToHoldByIsRefused) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(0)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1, StartingAt(std::nullopt)), S_OK);
    EXPECT_EQ(rig.delay()->SetDelayTime(100), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(Stats(rig).dwDelayMode, STRANDEL_DELAY_FRAMES);
    ASSERT_EQ(rig.PushFrame(2, StartingAt(0)), S_OK);  // stamps again
    EXPECT_EQ(rig.delay()->SetDelayTime(100), S_OK);
}

// Switching from frames to time keeps the frames held, and their order.
TEST(TimedLine, SwitchingFromFramesToTimeKeepsTheHeldFrames) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(40)), S_OK);
    ASSERT_EQ(rig.SetQueue(4, 3), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt((seed - 1) * 40)), S_OK);
    }
    ASSERT_EQ(rig.delay()->SetDelayTime(200), S_OK);  // 6 buffers, the 3 held kept
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 3);
    for (uint32_t seed = 4; seed <= 8; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt((seed - 1) * 40)), S_OK);
    }
    EXPECT_EQ(DeliveredSeeds(rig, 8), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Stats(rig).llDroppedLineEmptied, 0);
}

// A seek: the flush releases the frames held, the stamps start again from
// the new position, and the line refills from empty before a frame is due.
TEST(TimedLine, ASeekEmptiesTheLineAndTheStampsStartAgain) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(40)), S_OK);
    ASSERT_EQ(rig.delay()->SetDelayTime(100), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt(4000 + (seed - 1) * 40)), S_OK);
    }
    ASSERT_EQ(DeliveredSeeds(rig, 5), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(rig.source()->BeginFlush(), S_OK);
    ASSERT_EQ(rig.source()->EndFlush(), S_OK);
    ASSERT_EQ(rig.source()->NewSegment(0, 1000000, 1.0), S_OK);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
    rig.renderer()->ClearRecords();
    for (uint32_t seed = 6; seed <= 10; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt((seed - 6) * 40)), S_OK);
    }
    EXPECT_EQ(DeliveredSeeds(rig, 10), (std::vector<uint32_t>{6, 7}));
    EXPECT_EQ(Stats(rig).llDroppedLineEmptied, 3);
}

// The delay goes back to frames from inside the renderer's Receive, while
// a frame held by time is being delivered: the arriving frame takes the
// step by count at once (the oldest frame beyond the delay goes out with
// it), and the line keeps the buffers it has.
TEST(TimedLine, BackToFramesWhileAFrameIsDeliveredTakesEffectForTheArrivingOne) {
    Rig rig;
    ASSERT_EQ(rig.Connect(TypeAt(40)), S_OK);
    ASSERT_EQ(rig.delay()->SetDelayTime(100), S_OK);  // 4 buffers
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed, StartingAt((seed - 1) * 40)), S_OK);
    }
    bool switched = false;
    rig.renderer()->SetReceiveHook([&](IMediaSample*) {
        if (switched) return;
        switched = true;
        EXPECT_EQ(rig.SetQueue(4, 2), S_OK);
    });
    ASSERT_EQ(rig.PushFrame(4, StartingAt(120)), S_OK);
    rig.renderer()->SetReceiveHook(nullptr);
    EXPECT_TRUE(switched);
    // Frame 1 was due by time; then, at a delay of 2 frames, frame 2 too.
    EXPECT_EQ(DeliveredSeeds(rig, 4), (std::vector<uint32_t>{1, 2}));
    const STRANDEL_STATS stats = Stats(rig);
    EXPECT_EQ(stats.lBufferCount, 4);
    EXPECT_EQ(stats.dwDelayMode, STRANDEL_DELAY_FRAMES);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);  // 3, and 4 that arrived
    EXPECT_EQ(stats.llDroppedNoBuffer, 0);
}

}  // namespace
