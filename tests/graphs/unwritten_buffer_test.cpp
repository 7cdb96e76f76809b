// A renderer that announces a pitch wider than its buffers can hold a frame
// at: the filter must never hand it a buffer it did not write. Either it
// refuses the pitch (and frames go out packed), or each frame that does not
// fit is dropped and counted (IStrandelStats) instead of delivered.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

using testfilters::DeliveryRecord;
using testfilters::FourccName;
using testfilters::kFourccYUY2;
using testfilters::kFourccYV12;

constexpr LONG kFrames = 10;

struct Case {
    DWORD fourcc;
    LONG delay;
};

class UndersizedRendererBuffers : public GraphTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UndersizedRendererBuffers, NoBufferGoesOutUnwritten) {
    const Case c = GetParam();
    Watchdog watchdog(60000, "a renderer with buffers too small for its pitch");
    RigConfig rc;
    rc.source.geometry = {c.fourcc, 176, 144};
    rc.source.frameCount = kFrames;
    rc.pitch = 176 + 64;
    rc.sinkBuffersHoldPitch = false;
    rc.buffers = c.delay > 0 ? 4 : 0;
    rc.delay = c.delay;
    ASSERT_NO_FATAL_FAILURE(rig.Build(rc));
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, rig.WaitForCompletion(5000, &hr));
    EXPECT_EQ(S_OK, hr) << "no end of stream";

    ComPtr<IStrandelStats> stats;
    ASSERT_EQ(S_OK, ComPtr<IBaseFilter>(rig.StrandelFilter()).As(IID_IStrandelStats, &stats));
    STRANDEL_STATS s = {};
    s.cbSize = sizeof(s);
    ASSERT_EQ(S_OK, stats->GetStats(&s));
    EXPECT_EQ(S_OK, rig.Control()->Stop());

    const auto records = rig.Sink()->Records();
    for (const DeliveryRecord& r : records) {
        EXPECT_TRUE(r.ok) << "delivery of frame " << r.number << " at pitch " << r.pitch << ": "
                          << r.problem;
    }
    EXPECT_EQ(kFrames, s.llReceived);
    EXPECT_EQ(static_cast<LONGLONG>(records.size()), s.llDelivered);
    EXPECT_EQ(kFrames, s.llDelivered + s.llDroppedDidNotFit + s.llDroppedCopyRefused)
        << "every frame is delivered written, or dropped and counted";
}

INSTANTIATE_TEST_SUITE_P(Formats, UndersizedRendererBuffers,
                         ::testing::Values(Case{kFourccYUY2, 0}, Case{kFourccYV12, 0},
                                           Case{kFourccYUY2, 3}, Case{kFourccYV12, 3}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(FourccName(info.param.fourcc)) + "_delay" +
                                    std::to_string(info.param.delay);
                         });

}  // namespace
}  // namespace e2e
