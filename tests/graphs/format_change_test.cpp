// A source that changes the frame size in mid-stream, the way DirectShow's
// dynamic format changes go: it asks Strandel's input pin QueryAccept with
// the new type, then attaches the type to the first sample of the new size.
//
// Whatever happens, no frame is laid out with a geometry other than its
// own. When the renderer takes the change (the demo's checking sink, or
// Wine's Sample Grabber and Null Renderer) and its buffers hold the new
// frame, Strandel follows it: it asks the renderer's QueryAccept with the
// new output type, attaches that type to the first sample of the new size,
// and every frame (those held in the delay line at the change too) comes
// out at its own size. When the renderer refuses, Strandel refuses at its
// input (QueryAccept, and Receive of a sample that carries the type anyway)
// and the stream goes on at the old size. A frame that outgrows the
// renderer's buffers may go either way, but consistently.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr LONG kFrames = 12;
constexpr REFERENCE_TIME kDuration = 400000;

enum class Renderer {
    kSinkAccepting,  // the checking sink, taking any size
    kSinkRefusing,   // the checking sink, taking only its connection's size
    kGrabber,        // Wine's Sample Grabber and Null Renderer
};

// What Strandel's input must answer to the source's QueryAccept.
enum class Outcome { kFollow, kRefuse, kEither };

struct ChangeCase {
    const char* name;
    DWORD fourcc;
    LONG width, height;  // the size the stream starts at
    std::vector<testfilters::SizeChange> changes;
    Renderer renderer;
    Outcome outcome;
    size_t sinkBufferBytes;  // 0: the sink's buffers hold one frame of its connection
    LONG delay;              // with 4 buffers when above 0
};

// A buffer the larger of the two sizes fits, in either format.
constexpr size_t kRoomyBuffer = 176 * 144 * 2;

std::string CaseName(const ::testing::TestParamInfo<ChangeCase>& info) {
    return std::string(info.param.name) + "_delay" + std::to_string(info.param.delay);
}

std::vector<ChangeCase> AllCases() {
    using testfilters::kFourccYUY2;
    using testfilters::kFourccYV12;
    const testfilters::SizeChange shrink{6, 128, 96};
    const testfilters::SizeChange grow{6, 176, 144};
    // The sizes stay small enough for any buffer size the filter may ask,
    // so only the change is under test.
    const Renderer sink = Renderer::kSinkAccepting;
    const std::vector<ChangeCase> base = {
        {"ShrinkYUY2IntoSink", kFourccYUY2, 176, 144, {shrink}, sink, Outcome::kFollow, 0, 0},
        {"ShrinkYV12IntoSink", kFourccYV12, 176, 144, {shrink}, sink, Outcome::kFollow, 0, 0},
        {"GrowYUY2IntoRoomySink", kFourccYUY2, 128, 96, {grow}, sink, Outcome::kFollow,
         kRoomyBuffer, 0},
        {"GrowYV12IntoRoomySink", kFourccYV12, 128, 96, {grow}, sink, Outcome::kFollow,
         kRoomyBuffer, 0},
        {"GrowBeyondTheSinksBuffers", kFourccYUY2, 128, 96, {grow}, sink, Outcome::kEither, 0, 0},
        {"ShrinkThenGrowBackIntoSink", kFourccYUY2, 176, 144, {{4, 128, 96}, {8, 176, 144}}, sink,
         Outcome::kFollow, 0, 0},
        {"ShrinkIntoGrabber", kFourccYV12, 176, 144, {shrink}, Renderer::kGrabber,
         Outcome::kFollow, 0, 0},
        {"GrowIntoGrabber", kFourccYV12, 128, 96, {grow}, Renderer::kGrabber, Outcome::kEither, 0,
         0},
        {"ShrinkRefusedBySink", kFourccYUY2, 176, 144, {shrink}, Renderer::kSinkRefusing,
         Outcome::kRefuse, 0, 0},
        {"ShrinkRefusedBySinkSentAnyway", kFourccYUY2, 176, 144, {{6, 128, 96, true}},
         Renderer::kSinkRefusing, Outcome::kRefuse, 0, 0},
    };
    std::vector<ChangeCase> cases;
    for (LONG delay : {0, 3}) {
        for (ChangeCase c : base) {
            c.delay = delay;
            cases.push_back(c);
        }
    }
    return cases;
}

RigConfig ConfigFor(const ChangeCase& c) {
    RigConfig rc;
    rc.source.geometry = {c.fourcc, c.width, c.height};
    rc.source.frameCount = kFrames;
    rc.source.frameDuration = kDuration;
    rc.source.sizeChanges = c.changes;
    rc.downstream = c.renderer == Renderer::kGrabber ? Downstream::kGrabberAndNull
                                                     : Downstream::kCheckingSink;
    rc.sinkAcceptsSizeChanges = c.renderer != Renderer::kSinkRefusing;
    rc.sinkBufferBytes = c.sinkBufferBytes;
    rc.buffers = c.delay > 0 ? 4 : 0;
    rc.delay = c.delay;
    return rc;
}

// What the renderer saw, from either kind of renderer.
std::vector<testfilters::DeliveryRecord> SeenBy(GraphRig& rig, const ChangeCase& c) {
    return c.renderer == Renderer::kGrabber ? rig.Grabbed()->Records() : rig.Sink()->Records();
}

bool SameSize(const testfilters::Geometry& a, const testfilters::Geometry& b) {
    return a.width == b.width && a.height == b.height;
}

std::string SizeText(const testfilters::Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height);
}

class SizeChangeInGraph : public GraphTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SizeChangeInGraph, EveryFrameComesOutAtItsOwnSize) {
    const ChangeCase c = GetParam();
    Watchdog watchdog(60000, std::string("a size change, ") + c.name);
    ASSERT_NO_FATAL_FAILURE(rig.Build(ConfigFor(c)));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(5000, &hr));
    EXPECT_EQ(S_OK, hr) << "no end of stream";
    EXPECT_EQ(S_OK, rig.Control()->Stop());

    // What the source did at each change, and at which size it sent each
    // frame that Strandel took.
    const auto pushes = rig.Source()->Pin()->Log();
    std::map<LONG, testfilters::Geometry> sentAt;
    std::vector<LONG> taken;
    for (const testfilters::PushRecord& p : pushes) {
        const bool change = p.queryAccept != E_PENDING;
        if (change && c.outcome == Outcome::kFollow) {
            EXPECT_EQ(S_OK, p.queryAccept)
                << "Strandel refused a size the renderer takes, at frame " << p.number;
        }
        if (change && c.outcome == Outcome::kRefuse) {
            EXPECT_NE(S_OK, p.queryAccept)
                << "Strandel took a size the renderer refuses, at frame " << p.number;
        }
        if (p.typeAttached && p.queryAccept != S_OK) {
            EXPECT_TRUE(FAILED(p.hr)) << "Receive took a sample with a refused type, frame "
                                      << p.number;
            continue;
        }
        EXPECT_EQ(S_OK, p.hr) << "Receive refused frame " << p.number;
        sentAt[p.number] = p.geometry;
        taken.push_back(p.number);
    }
    ASSERT_EQ(static_cast<size_t>(kFrames), pushes.size()) << "the source stopped early";

    // Every frame taken came out, once, in order, at the size it was sent
    // at; the type travelled on the first frame of each new size.
    const std::vector<testfilters::DeliveryRecord> seen = SeenBy(rig, c);
    std::vector<LONG> numbers;
    testfilters::Geometry previous{c.fourcc, c.width, c.height};
    for (const testfilters::DeliveryRecord& s : seen) {
        numbers.push_back(s.number);
        EXPECT_TRUE(s.ok) << "frame " << s.number << " checked as " << SizeText(s.geometry) << ": "
                          << s.problem;
        const auto sent = sentAt.find(s.number);
        if (sent != sentAt.end()) {
            EXPECT_TRUE(SameSize(sent->second, s.geometry))
                << "frame " << s.number << " was sent at " << SizeText(sent->second)
                << " and came out as " << SizeText(s.geometry);
        }
        EXPECT_EQ(!SameSize(previous, s.geometry), s.typeAttached)
            << "frame " << s.number << ": the new type must come with the first frame of a new "
            << "size, and only then";
        previous = s.geometry;
    }
    EXPECT_EQ(taken, numbers);

    if (c.renderer == Renderer::kGrabber) return;
    // The checking sink was asked before the first frame of each new size.
    testfilters::CCheckingSink* sink = rig.Sink();
    EXPECT_EQ(0, sink->RefusedTypes()) << "Strandel sent a type the renderer had refused";
    const auto accepts = sink->Accepts();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i].typeAttached) continue;
        bool asked = false;
        for (const testfilters::AcceptRecord& a : accepts) {
            asked = asked || (a.answer == S_OK && a.received <= i && SameSize(a.geometry, seen[i].geometry));
        }
        EXPECT_TRUE(asked) << "the renderer got " << SizeText(seen[i].geometry)
                           << " without being asked first";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SizeChangeInGraph, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace e2e
