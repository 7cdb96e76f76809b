// Strandel in Wine's filter graph manager, reached through COM only: every
// format, format block, delay and pitch, into the demo's checking sink and
// into Wine's Sample Grabber and Null Renderer.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr LONG kWidth = 128;
constexpr LONG kHeight = 72;
// Well above the longest delay of 3, so frames come out both during the stream and at its end.
constexpr LONG kFrames = 12;
// 176, which leaves 48 pixels of padding in each row.
constexpr LONG kWiderPitch = kWidth + 48;
constexpr REFERENCE_TIME kDuration = 400000;

struct MatrixCase {
    DWORD fourcc;
    DWORD formats;  // STRANDEL_FORMAT_* the filter has on
    bool vih2;
    LONG delay;  // with 4 buffers when above 0
    LONG pitch;  // announced by the sink; kWidth = equal
};

// GoogleTest needs unique names made of letters, digits and underscores. The formats field is left
// out because it follows from the fourcc. A name ends, for example, in _VIH2_delay3_widerPitch.
std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    const MatrixCase& c = info.param;
    return std::string(testfilters::FourccName(c.fourcc)) + (c.vih2 ? "_VIH2" : "_VIH") + "_delay" +
           std::to_string(c.delay) + (c.pitch == kWidth ? "_equalPitch" : "_widerPitch");
}

// Six formats, two format blocks and two delays make 24 cases, or 48 with the wider pitch.
std::vector<MatrixCase> AllCases(bool widerPitchToo) {
    // The second value is the switch that the format needs; YUY2 and YV12 are expected to connect
    // with none turned on.
    const struct {
        DWORD fourcc, formats;
    } kFormats[] = {{testfilters::kFourccYUY2, 0},
                    {testfilters::kFourccYV12, 0},
                    {testfilters::kFourccNV12, STRANDEL_FORMAT_NV12},
                    {testfilters::kFourccUYVY, STRANDEL_FORMAT_UYVY},
                    {testfilters::kFourccI420, STRANDEL_FORMAT_I420},
                    {testfilters::kCompressionRGB32, STRANDEL_FORMAT_RGB32}};
    std::vector<MatrixCase> cases;
    for (const auto& f : kFormats) {
        for (bool vih2 : {false, true}) {
            for (LONG delay : {0, 3}) {
                cases.push_back({f.fourcc, f.formats, vih2, delay, kWidth});
                // Build passes the pitch to the checking sink alone, so into the Sample Grabber
                // these cases would merely repeat the equal ones.
                if (widerPitchToo) {
                    cases.push_back({f.fourcc, f.formats, vih2, delay, kWiderPitch});
                }
            }
        }
    }
    return cases;
}

RigConfig ConfigFor(const MatrixCase& c, Downstream downstream) {
    RigConfig rc;
    rc.source.geometry = {c.fourcc, kWidth, kHeight};
    rc.inputFormats = c.formats;
    rc.source.vih2 = c.vih2;
    rc.source.frameCount = kFrames;
    rc.source.frameDuration = kDuration;
    rc.downstream = downstream;
    rc.pitch = c.pitch;
    // Four buffers are one more than the longest delay holds back. Without a delay both values are
    // 0 and Build leaves the queue settings alone.
    rc.buffers = c.delay > 0 ? 4 : 0;
    rc.delay = c.delay;
    return rc;
}

class IntoCheckingSink : public GraphTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(IntoCheckingSink, DeliversEveryFrameLateByTheDelayAtTheAnnouncedPitch) {
    const MatrixCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(rig.Build(ConfigFor(c, Downstream::kCheckingSink)));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion(rig));

    testfilters::CCheckingSink* sink = rig.Sink();
    EXPECT_EQ(S_OK, sink->Pin()->AnnounceResult()) << "the filter refused the pitch";
    LONG pitch = 0, height = 0;
    // Asked after the graph has stopped: the filter must still report the size while its output is
    // connected.
    EXPECT_EQ(S_OK, rig.Strandel()->GetRendererFrameSize(&pitch, &height));
    EXPECT_EQ(c.pitch, pitch);
    EXPECT_EQ(kHeight, height);

    // Every frame comes out; the last `delay` frames, held when the stream
    // ends, go out at its end (while no frame is being pushed).
    const auto records = sink->Records();
    EXPECT_EQ(Range(0, kFrames - 1), Numbers(records));
    for (const testfilters::DeliveryRecord& r : records) {
        EXPECT_TRUE(r.ok) << "frame " << r.number << ": " << r.problem;
        EXPECT_EQ(c.pitch, r.pitch);
        // With a delay of 3, frame 0 arrives while frame 3 is being pushed and frame 8 while frame
        // 11 is. Frames 9 to 11 come out at the end of the stream, when there is no pushed frame
        // to compare with, so they are left out here.
        if (r.number < kFrames - c.delay) {
            EXPECT_EQ(c.delay, r.pushing - r.number) << "frame " << r.number;
        }
        EXPECT_FALSE(r.hasTime) << "the default copy flags clear the time stamps";
    }
    EXPECT_EQ(1, sink->CompletesSent());
}

INSTANTIATE_TEST_SUITE_P(Matrix, IntoCheckingSink, ::testing::ValuesIn(AllCases(true)), CaseName);

class IntoWineRenderer : public GraphTest, public ::testing::WithParamInterface<MatrixCase> {};

// The grabber cases with a delay of 3 also expect all 12 frames, so the held ones must come out
// before the run completes.
TEST_P(IntoWineRenderer, SampleGrabberSeesEveryFrameInOrder) {
    const MatrixCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(rig.Build(ConfigFor(c, Downstream::kGrabberAndNull)));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion(rig));

    const auto frames = rig.Grabbed()->Frames();
    // Fatal, since a different count would make the comparison by position below misleading.
    ASSERT_EQ(static_cast<size_t>(kFrames), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Comparing each number with its position catches a lost, a repeated and a swapped frame
        // alike.
        EXPECT_EQ(static_cast<LONG>(i), frames[i].number) << "delivery " << i;
        EXPECT_TRUE(frames[i].ok()) << "delivery " << i << ": " << frames[i].problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, IntoWineRenderer, ::testing::ValuesIn(AllCases(false)), CaseName);

}  // namespace
}  // namespace e2e
