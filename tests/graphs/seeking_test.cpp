// Seeking through Strandel: its output pin answers IMediaSeeking and
// IMediaPosition as the AVI Splitter's pin does, so the graph manager can
// seek; after a seek, running or paused, with frames held in the delay line
// or not, every frame comes from the new position on, in order, and none
// from before it. Each scenario also runs without Strandel, splitter
// straight into the Sample Grabber: what Wine's parts do alone is what they
// must do with Strandel between them.
#include <gtest/gtest.h>

#include "tests/graphs/file_graph.h"
#include "tests/wine/graph_util.h"

namespace graphs {
namespace {

// Two seconds of 160x120: a frame fits every buffer the filter asks for, so
// only seeking is under test here.
constexpr LONG kFrames = 50;
const testfiles::AviClip kClip{{testfilters::kFourccYUY2, 160, 120}, 25, kFrames};
constexpr REFERENCE_TIME kFrameTime = 400000;  // 1 / 25 s
constexpr REFERENCE_TIME kDuration = kFrames * kFrameTime;
// The grabber holds each frame this long, so a running stream is still
// going when the test seeks in it: 50 frames take a second.
constexpr DWORD kPaceMs = 20;
constexpr DWORD kWaitMs = 5000;
// OLE Automation's booleans, as IMediaPosition answers them.
constexpr LONG kOaTrue = -1;
constexpr LONG kOaFalse = 0;

REFERENCE_TIME At(LONG frame) { return frame * kFrameTime; }

// The splitter's pin, Strandel's output pin, and the interfaces on each.
struct SeekingPins {
    ComPtr<IMediaSeeking> splitter;
    ComPtr<IMediaSeeking> strandel;
    ComPtr<IMediaPosition> position;  // Strandel's
};

// A graph that plays the two-second file: splitter -> [Strandel] ->
// grabber -> null.
class SeekingGraph : public FileGraphTest {
protected:
    void Build(bool withStrandel, LONG delay) {
        ASSERT_NO_FATAL_FAILURE(file.Open(TestFile(kClip)));
        if (withStrandel) {
            ASSERT_NO_FATAL_FAILURE(file.AddStrandel(Join::kConnectDirect));
            if (delay > 0) {
                ASSERT_NO_FATAL_FAILURE(file.SetQueue(4, delay));
            }
        }
        ASSERT_NO_FATAL_FAILURE(file.AddGrabberAndNull(Join::kConnectDirect, kClip));
        file.Grabbed()->SetPace(kPaceMs);
    }

    SeekingPins Pins() {
        SeekingPins p;
        EXPECT_EQ(S_OK, ComPtr<IPin>(file.SplitterVideo()).As(IID_IMediaSeeking, &p.splitter));
        const ComPtr<IPin> out = FirstPin(file.Strandel(), PINDIR_OUTPUT);
        EXPECT_EQ(S_OK, out.As(IID_IMediaSeeking, &p.strandel))
            << "Strandel's output pin does not answer IMediaSeeking";
        EXPECT_EQ(S_OK, out.As(IID_IMediaPosition, &p.position))
            << "Strandel's output pin does not answer IMediaPosition";
        return p;
    }

    // Seeks through the graph manager to `frame`, with the stop left alone;
    // the number of frames grabbed when it returned.
    size_t SeekTo(LONG frame) {
        LONGLONG position = At(frame);
        EXPECT_EQ(S_OK, file.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning,
                                                     nullptr, AM_SEEKING_NoPositioning));
        return file.Grabbed()->Count();
    }

    bool WaitForGrabbed(size_t count) {
        return e2e::WaitUntil([&] { return file.Grabbed()->Count() >= count; }, kWaitMs);
    }

    void WaitForCompletion() {
        long code = 0;
        EXPECT_EQ(S_OK, file.Events()->WaitForCompletion(kWaitMs, &code)) << "no end of stream";
        EXPECT_EQ(EC_COMPLETE, code);
        EXPECT_EQ(S_OK, file.Control()->Stop());
    }

    // Every frame grabbed was intact, and they were the file's frames
    // 0..k (k below `boundary`, the count when the seek returned), then
    // first..last: nothing from before the new position after it.
    void ExpectFrames(size_t boundary, LONG first) {
        const auto frames = file.Grabbed()->Records();
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].ok) << "delivery " << i << ": " << frames[i].problem;
        }
        const std::vector<LONG> numbers = GrabbedNumbers(*file.Grabbed());
        size_t split = 0;
        while (split < numbers.size() && numbers[split] == static_cast<LONG>(split)) ++split;
        EXPECT_LE(split, boundary) << "frames of the old position came after the seek";
        EXPECT_EQ(e2e::Range(first, kFrames - 1), GrabbedNumbers(*file.Grabbed(), split))
            << "the frames after the seek (one below " << first << " is stale), after frames 0.."
            << static_cast<LONG>(split) - 1 << " from before it";
    }
};

// ---- what the pin answers ----

class SeekingAnswers : public SeekingGraph {};

TEST_F(SeekingAnswers, OutputPinAnswersQueriesAsTheSplittersPin) {
    e2e::Watchdog watchdog(60000, "seeking queries");
    ASSERT_NO_FATAL_FAILURE(Build(true, 3));
    const SeekingPins p = Pins();
    ASSERT_TRUE(p.splitter && p.strandel);

    DWORD want = 0, got = 0;
    ASSERT_EQ(S_OK, p.splitter->GetCapabilities(&want));
    EXPECT_NE(0u, want & AM_SEEKING_CanSeekAbsolute) << "the splitter itself cannot seek";
    EXPECT_EQ(S_OK, p.strandel->GetCapabilities(&got));
    EXPECT_EQ(want, got) << "capabilities";
    DWORD asked = want;
    EXPECT_EQ(S_OK, p.strandel->CheckCapabilities(&asked));
    EXPECT_EQ(want, asked);

    for (const GUID* format : {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_FRAME, &TIME_FORMAT_SAMPLE,
                               &TIME_FORMAT_FIELD, &TIME_FORMAT_BYTE}) {
        EXPECT_EQ(p.splitter->IsFormatSupported(format), p.strandel->IsFormatSupported(format))
            << "IsFormatSupported";
    }
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, p.strandel->QueryPreferredFormat(&format));
    EXPECT_TRUE(format == TIME_FORMAT_MEDIA_TIME);
    format = GUID_NULL;
    EXPECT_EQ(S_OK, p.strandel->GetTimeFormat(&format));
    EXPECT_TRUE(format == TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(S_OK, p.strandel->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, p.strandel->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));

    LONGLONG duration = 0, stop = 0, current = -1, earliest = -1, latest = 0;
    EXPECT_EQ(S_OK, p.strandel->GetDuration(&duration));
    EXPECT_EQ(kDuration, duration);
    EXPECT_EQ(S_OK, p.strandel->GetStopPosition(&stop));
    EXPECT_EQ(kDuration, stop);
    EXPECT_EQ(S_OK, p.strandel->GetPositions(&current, &stop));
    EXPECT_EQ(0, current);
    EXPECT_EQ(kDuration, stop);
    EXPECT_EQ(S_OK, p.strandel->GetAvailable(&earliest, &latest));
    EXPECT_EQ(0, earliest);
    EXPECT_EQ(kDuration, latest);
    LONGLONG preroll = -1, splitterPreroll = -2;
    EXPECT_EQ(p.splitter->GetPreroll(&splitterPreroll), p.strandel->GetPreroll(&preroll));
    EXPECT_EQ(splitterPreroll, preroll);
    double rate = 0, splitterRate = 0;
    EXPECT_EQ(S_OK, p.strandel->GetRate(&rate));
    EXPECT_EQ(S_OK, p.splitter->GetRate(&splitterRate));
    EXPECT_EQ(splitterRate, rate);
}

TEST_F(SeekingAnswers, PositionsAndRateSetOnTheOutputPinReachTheSplitter) {
    e2e::Watchdog watchdog(60000, "seeking through the pin");
    ASSERT_NO_FATAL_FAILURE(Build(true, 3));
    const SeekingPins p = Pins();
    ASSERT_TRUE(p.splitter && p.strandel);

    LONGLONG start = At(10), stop = At(30);
    EXPECT_EQ(S_OK, p.strandel->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                             AM_SEEKING_AbsolutePositioning));
    LONGLONG current = 0, end = 0;
    EXPECT_EQ(S_OK, p.splitter->GetPositions(&current, &end));
    EXPECT_EQ(At(10), current) << "the start did not reach the splitter";
    EXPECT_EQ(At(30), end) << "the stop did not reach the splitter";

    EXPECT_EQ(S_OK, p.strandel->SetRate(1.0));
    double rate = 0;
    EXPECT_EQ(S_OK, p.splitter->GetRate(&rate));
    EXPECT_EQ(1.0, rate);

    // IMediaPosition: seconds, over the same pass-through.
    ASSERT_TRUE(p.position);
    REFTIME seconds = 0;
    EXPECT_EQ(S_OK, p.position->get_Duration(&seconds));
    EXPECT_DOUBLE_EQ(2.0, seconds);
    EXPECT_EQ(S_OK, p.position->put_CurrentPosition(0.8));
    EXPECT_EQ(S_OK, p.position->put_StopTime(1.6));
    EXPECT_EQ(S_OK, p.splitter->GetPositions(&current, &end));
    EXPECT_EQ(At(20), current);
    EXPECT_EQ(At(40), end);
    EXPECT_EQ(S_OK, p.position->get_StopTime(&seconds));
    EXPECT_DOUBLE_EQ(1.6, seconds);
    EXPECT_EQ(S_OK, p.position->get_Rate(&seconds));
    EXPECT_DOUBLE_EQ(1.0, seconds);
    LONG can = kOaFalse;
    EXPECT_EQ(S_OK, p.position->CanSeekForward(&can));
    EXPECT_EQ(kOaTrue, can);
    EXPECT_EQ(S_OK, p.position->CanSeekBackward(&can));
    EXPECT_EQ(kOaTrue, can);
}

TEST_F(SeekingAnswers, GraphManagerSeeksThroughStrandel) {
    e2e::Watchdog watchdog(60000, "the graph manager's seeking");
    ASSERT_NO_FATAL_FAILURE(Build(true, 0));
    const SeekingPins p = Pins();
    ASSERT_TRUE(p.splitter);
    IMediaSeeking* graph = file.Seeking();

    DWORD splitterCaps = 0, caps = 0;
    ASSERT_EQ(S_OK, p.splitter->GetCapabilities(&splitterCaps));
    EXPECT_EQ(S_OK, graph->GetCapabilities(&caps));
    const DWORD seeking = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                          AM_SEEKING_CanSeekBackwards;
    EXPECT_EQ(seeking, caps & seeking) << "the graph manager cannot seek this graph";
    EXPECT_EQ(splitterCaps & seeking, caps & seeking);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, graph->GetDuration(&duration));
    EXPECT_EQ(kDuration, duration);

    LONGLONG start = At(15), stop = At(35);
    EXPECT_EQ(S_OK, graph->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                        AM_SEEKING_AbsolutePositioning));
    LONGLONG current = 0, end = 0;
    EXPECT_EQ(S_OK, graph->GetPositions(&current, &end));
    EXPECT_EQ(At(15), current);
    EXPECT_EQ(At(35), end);
    EXPECT_EQ(S_OK, p.splitter->GetPositions(&current, &end));
    EXPECT_EQ(At(15), current) << "the graph's seek did not reach the splitter";
    EXPECT_EQ(At(35), end);
}

// ---- frames around a seek ----

struct SeekCase {
    const char* name;
    bool strandel;  // false: the splitter straight into the grabber
    LONG delay;
    bool paused;    // seek while paused (from the first preroll) or running
    LONG after;     // running: seek once this many frames were grabbed
    LONG to;        // the frame to seek to
};

const SeekCase kSeekCases[] = {
    {"WineAloneRunningForward", false, 0, false, 5, 30},
    {"WineAlonePaused", false, 0, true, 0, 10},
    {"RunningForward", true, 0, false, 5, 30},
    {"RunningBackward", true, 0, false, 30, 5},
    {"RunningForwardWithFramesHeld", true, 3, false, 5, 30},
    {"RunningBackwardWithFramesHeld", true, 3, false, 30, 5},
    {"Paused", true, 0, true, 0, 10},
    {"PausedWithFramesHeld", true, 3, true, 0, 10},
};

class FramesAroundASeek : public SeekingGraph, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(FramesAroundASeek, ComeFromTheNewPositionOnAndNoneFromBefore) {
    const SeekCase c = GetParam();
    e2e::Watchdog watchdog(60000, std::string("seeking ") + c.name);
    ASSERT_NO_FATAL_FAILURE(Build(c.strandel, c.delay));
    IMediaSeeking* graph = file.Seeking();
    size_t boundary = 0;
    LONGLONG current = 0, stop = 0;

    if (c.paused) {
        ASSERT_TRUE(SUCCEEDED(file.Control()->Pause()));
        ASSERT_TRUE(WaitForGrabbed(1)) << "nothing prerolled";
        if (c.delay > 0) {
            // The line is full before the first frame goes out.
            EXPECT_TRUE(e2e::WaitUntil([&] { return file.Stats().lHeld == c.delay; }, kWaitMs))
                << "held " << file.Stats().lHeld;
        }
        boundary = SeekTo(c.to);
        EXPECT_EQ(S_OK, graph->GetCurrentPosition(&current));
        EXPECT_EQ(At(c.to), current);
        EXPECT_EQ(S_OK, graph->GetPositions(&current, &stop));
        EXPECT_EQ(At(c.to), current);
        EXPECT_EQ(kDuration, stop);
        // The new position prerolls while still paused.
        EXPECT_TRUE(WaitForGrabbed(boundary + 1)) << "nothing prerolled after the seek";
        ASSERT_TRUE(SUCCEEDED(file.Control()->Run()));
    } else {
        ASSERT_TRUE(SUCCEEDED(file.Control()->Run()));
        ASSERT_TRUE(WaitForGrabbed(static_cast<size_t>(c.after)));
        boundary = SeekTo(c.to);
        EXPECT_EQ(S_OK, graph->GetPositions(&current, &stop));
        EXPECT_LE(At(c.to), current);
        EXPECT_GE(kDuration, current);
        EXPECT_EQ(kDuration, stop);
    }
    ASSERT_NO_FATAL_FAILURE(WaitForCompletion());
    ExpectFrames(boundary, c.to);
    if (c.strandel && c.delay > 0) {
        // What the line held at the seek was emptied, never delivered.
        EXPECT_EQ(0, file.Stats().lHeld);
        EXPECT_LE(c.delay, file.Stats().llDroppedLineEmptied);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeks, FramesAroundASeek, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace graphs
