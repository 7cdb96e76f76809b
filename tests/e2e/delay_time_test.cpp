// The delay in time where it is used: a clocked graph of Wine's (its graph
// manager and clock, Sample Grabber, Null Renderer) with the copy flag that
// shows each held picture at the time of the frame it goes out with. The
// stamps a delivered sample carries are when the renderer shows it by the
// graph's clock, so picture n showing at its own time plus the delay
// (within one frame) is the delay held, at a fixed rate and at a variable
// one, and across live changes while running.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;
constexpr REFERENCE_TIME kMs = 10000;
constexpr DWORD kWaitMs = 30000;

RigConfig ClockedConfig(REFERENCE_TIME frame, std::vector<REFERENCE_TIME> steps, LONG frames) {
    RigConfig rc;
    rc.source.geometry = {testfilters::kFourccYUY2, kWidth, kHeight};
    rc.source.frameCount = frames;
    rc.source.frameDuration = frame;
    rc.source.stampSteps = std::move(steps);
    rc.downstream = Downstream::kGrabberAndNull;
    rc.setCopyFlags = true;
    rc.copyFlags = STRANDEL_COPY_PIXELS_ONLY;
    return rc;
}

ComPtr<IStrandelDelay> DelayOf(IBaseFilter* strandel) {
    ComPtr<IStrandelDelay> delay;
    EXPECT_EQ(strandel->QueryInterface(IID_IStrandelDelay, delay.put_void()), S_OK);
    return delay;
}

// The longest a frame of the stream lasts.
REFERENCE_TIME LongestFrame(const testfilters::SourceConfig& source) {
    if (source.stampSteps.empty()) return source.frameDuration;
    return *std::max_element(source.stampSteps.begin(), source.stampSteps.end());
}

// Each delivered picture once, in order, intact; each stamped one's lateness
// by the graph's clock, indexed by its number (-1: not stamped: the end of
// the stream brings the last ones out with nothing to take a time from).
std::vector<REFERENCE_TIME> Lateness(const GraphRig& rig, const testfilters::SourceConfig& source) {
    std::vector<REFERENCE_TIME> late;
    const std::vector<testfilters::DeliveryRecord> records = rig.Grabbed()->Records();
    for (size_t i = 0; i < records.size(); ++i) {
        const testfilters::DeliveryRecord& r = records[i];
        EXPECT_TRUE(r.ok) << "picture " << i << ": " << r.problem;
        EXPECT_EQ(r.number, static_cast<LONG>(i)) << "pictures lost or out of order";
        late.push_back(r.hasTime ? r.start - testfilters::PatternStart(source, r.number) : -1);
    }
    EXPECT_EQ(late.size(), static_cast<size_t>(source.frameCount));
    return late;
}

struct ClockedCase {
    const char* name;
    REFERENCE_TIME frame;                 // the type's AvgTimePerFrame
    std::vector<REFERENCE_TIME> steps;    // the stamps' steps; empty: fixed
};

const ClockedCase kClocked[] = {
    {"At25fps", 400000, {}},
    {"At30fps", 333333, {}},
    {"AtAVariableRate", 400000, {333333, 400000, 500000, 250000, 416667}},
};

void PrintTo(const ClockedCase& c, std::ostream* os) { *os << c.name; }

class ClockedGraph : public GraphTest, public ::testing::WithParamInterface<ClockedCase> {};

TEST_P(ClockedGraph, EachPictureShowsTheDelayLate) {
    const ClockedCase& c = GetParam();
    const RigConfig config = ClockedConfig(c.frame, c.steps, 40);
    ASSERT_NO_FATAL_FAILURE(rig.Build(config));
    ASSERT_EQ(DelayOf(rig.StrandelFilter())->SetDelayTime(200 * kMs), S_OK);
    Watchdog watchdog(kWaitMs + 5000, "the clocked graph");
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));  // S_FALSE while the renderer prerolls
    HRESULT hr = E_FAIL;
    EXPECT_EQ(rig.WaitForCompletion(kWaitMs, &hr), EC_COMPLETE);
    ASSERT_EQ(rig.Control()->Stop(), S_OK);
    const REFERENCE_TIME longest = LongestFrame(config.source);
    const std::vector<REFERENCE_TIME> late = Lateness(rig, config.source);
    size_t stamped = 0;
    for (size_t n = 0; n < late.size(); ++n) {
        if (late[n] < 0) continue;
        ++stamped;
        EXPECT_GE(late[n], 200 * kMs) << "picture " << n;
        EXPECT_LT(late[n], 200 * kMs + longest) << "picture " << n;
    }
    EXPECT_GE(stamped, late.size() - 8);  // all but those the end brings out
}

INSTANTIATE_TEST_SUITE_P(Rates, ClockedGraph, ::testing::ValuesIn(kClocked),
                         [](const ::testing::TestParamInfo<ClockedCase>& info) {
                             return std::string(info.param.name);
                         });

// 200 ms, then 500 ms, then 200 ms again, each set while the graph runs:
// nothing is lost, the pictures held at a change stay, and once each change
// has settled every picture shows the delay then in force late.
TEST_F(GraphTest, ALiveChangeFrom200To500MsAndBackWhileRunning) {
    constexpr REFERENCE_TIME kFrame = 400000;
    RigConfig config = ClockedConfig(kFrame, {}, 110);
    config.source.gated = true;
    ASSERT_NO_FATAL_FAILURE(rig.Build(config));
    ComPtr<IStrandelDelay> delay = DelayOf(rig.StrandelFilter());
    ASSERT_EQ(delay->SetDelayTime(200 * kMs), S_OK);
    Watchdog watchdog(3 * kWaitMs, "the live change");
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));  // S_FALSE while the renderer prerolls
    testfilters::CPatternPin* pin = rig.Source()->Pin();
    auto push = [&](LONG upTo) {
        pin->Allow(upTo - pin->Pushed());
        ASSERT_TRUE(pin->WaitPushed(upTo, kWaitMs)) << "the source got stuck pushing";
    };
    ASSERT_NO_FATAL_FAILURE(push(30));
    ASSERT_EQ(delay->SetDelayTime(500 * kMs), S_OK);
    ASSERT_NO_FATAL_FAILURE(push(70));
    ASSERT_EQ(delay->SetDelayTime(200 * kMs), S_OK);
    ASSERT_NO_FATAL_FAILURE(push(110));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(rig.WaitForCompletion(kWaitMs, &hr), EC_COMPLETE);
    ASSERT_EQ(rig.Control()->Stop(), S_OK);

    const std::vector<REFERENCE_TIME> late = Lateness(rig, config.source);
    ASSERT_EQ(late.size(), 110u);
    for (size_t n = 0; n < late.size(); ++n) {
        if (late[n] < 0) continue;
        SCOPED_TRACE("picture " + std::to_string(n));
        EXPECT_GE(late[n], 200 * kMs);
        // 0-24 go out under 200 ms; 25-56 (held at the change, or pushed
        // after it) under 500; 57-65 are due at once when it goes back, the
        // rest under 200 again.
        if (n < 25 || n >= 66) {
            EXPECT_LT(late[n], 200 * kMs + kFrame);
        } else if (n <= 56) {
            EXPECT_GE(late[n], 500 * kMs);
            EXPECT_LT(late[n], 500 * kMs + kFrame);
        } else {
            EXPECT_LT(late[n], 500 * kMs + kFrame);
        }
    }
    STRANDEL_STATS stats = {};
    stats.cbSize = sizeof(stats);
    ComPtr<IStrandelStats> counters;
    ASSERT_EQ(rig.StrandelFilter()->QueryInterface(IID_IStrandelStats, counters.put_void()), S_OK);
    ASSERT_EQ(counters->GetStats(&stats), S_OK);
    EXPECT_EQ(stats.llDelivered, 110);
    EXPECT_EQ(stats.llDroppedDelayLowered + stats.llDroppedNoBuffer, 0);
}

}  // namespace
}  // namespace e2e
