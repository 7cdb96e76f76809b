// IVLStatus and IStrandel called from another thread while the graph runs:
// the delay goes up and down, the buffer count changes, the copy flags
// flip, and the stream still ends, with every frame intact and in order.
// A watchdog fails the run rather than let a deadlock hang it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr LONG kWidth = 160;
constexpr LONG kHeight = 96;
constexpr LONG kPitch = 192;
constexpr LONG kFrames = 600;
constexpr REFERENCE_TIME kDuration = 400000;

struct Setting {
    LONG buffers;
    LONG delay;
};

// Delay changes alone, and changes that resize the private buffers.
constexpr Setting kSettings[] = {{4, 3}, {4, 0}, {4, 2}, {6, 5}, {6, 1}, {0, 0},
                                 {4, 3}, {4, 1}, {8, 7}, {8, 0}, {5, 4}, {5, 2}};

// Ours only: what the control thread saw going wrong.
struct ControlResult {
    long calls = 0;
    long failures = 0;
    HRESULT firstFailure = S_OK;
    void Note(HRESULT hr) {
        ++calls;
        if (FAILED(hr) && failures++ == 0) firstFailure = hr;
    }
};

void ChangeSettingsUntil(const std::atomic<bool>& done, IVLStatus* status, IStrandel* strandel,
                         const AM_MEDIA_TYPE* outputType, ControlResult* result) {
    for (size_t i = 0; !done.load(); ++i) {
        const Setting s = kSettings[i % (sizeof(kSettings) / sizeof(kSettings[0]))];
        QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, s.buffers, s.delay};
        result->Note(status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS));
        DWORD flags = (i & 1) ? STRANDEL_COPY_CLEAR_TIMES : 0;
        result->Note(status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS));
        QUEUE_SETTINGS read = {};
        SIZE_T size = sizeof(read);
        result->Note(status->GetStatus(&read, &size, STATUSITEM_QUEUESETTINGS));
        LONG pitch = 0, height = 0;
        const HRESULT sizeHr = strandel->GetRendererFrameSize(&pitch, &height);
        result->Note(sizeHr == S_OK && pitch == kPitch && height == kHeight ? S_OK : E_FAIL);
        // The output's own type again: the frame copy's geometry stays.
        result->Note(strandel->SetOutputMediaType(outputType));
        Sleep(1);
    }
}

class ControlWhileRunning : public GraphTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ControlWhileRunning, SettingsChangeBetweenFramesWithoutHangOrDisorder) {
    Watchdog watchdog(120000, "a run with settings changing on another thread");
    RigConfig rc;
    rc.source.geometry = {GetParam(), kWidth, kHeight};
    rc.source.frameCount = kFrames;
    rc.source.frameDuration = kDuration;
    rc.pitch = kPitch;
    rc.buffers = 4;
    rc.delay = 2;
    ASSERT_NO_FATAL_FAILURE(rig.Build(rc));

    ComPtr<IPin> out;
    ASSERT_EQ(S_OK, rig.StrandelFilter()->FindPin(L"Out", out.put()));
    AM_MEDIA_TYPE outputType = {};
    ASSERT_EQ(S_OK, out->ConnectionMediaType(&outputType));

    std::atomic<bool> done{false};
    ControlResult control;
    // Running, the sink has announced its pitch; the controller expects it.
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    std::thread controller(ChangeSettingsUntil, std::cref(done), rig.Status(), rig.Strandel(),
                           &outputType, &control);
    HRESULT hr = E_FAIL;
    const long code = rig.WaitForCompletion(60000, &hr);
    done = true;
    controller.join();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(S_OK, rig.Control()->Stop());
    FreeMediaType(outputType);

    EXPECT_GT(control.calls, 0);
    EXPECT_EQ(0, control.failures) << "first failure 0x" << std::hex << control.firstFailure;

    // Frames may be dropped (a lower delay, a resize) but never reordered,
    // repeated or damaged. A time stamp is the frame's own, or, when the
    // frame was held while the flags cleared times, the one the output
    // buffer got from the input frame in hand.
    const auto records = rig.Sink()->Records();
    EXPECT_GT(records.size(), 0u);
    LONG last = -1;
    for (const testfilters::DeliveryRecord& r : records) {
        EXPECT_TRUE(r.ok) << "frame " << r.number << ": " << r.problem;
        EXPECT_GT(r.number, last) << "out of order";
        last = r.number;
        if (r.hasTime) {
            EXPECT_TRUE(r.start == r.number * kDuration || r.start == r.pushing * kDuration)
                << "frame " << r.number << " carries " << r.start;
        }
    }
    EXPECT_EQ(kFrames, rig.Source()->Pin()->Pushed());
}

INSTANTIATE_TEST_SUITE_P(Formats, ControlWhileRunning,
                         ::testing::Values(testfilters::kFourccYUY2, testfilters::kFourccYV12),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return std::string(testfilters::FourccName(info.param));
                         });

}  // namespace
}  // namespace e2e
