// The filter while other threads steer it: the renderer announcing pitches
// and an application changing the settings as frames stream. Fixed amounts
// of work, no timing; ThreadSanitizer (host) watches the data.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using harness::kFourccYUY2;
using harness::MakeVideoType;
using harness::VideoTypeOptions;

constexpr int kFrames = 200;

harness::TestMediaType RoomyType() {
    VideoTypeOptions opts;
    opts.sampleSize = 48 * 4 * 2;
    return MakeVideoType(kFourccYUY2, 32, 4, opts);
}

TEST(Threads, EachFrameIsWrittenWithOneWholePitch) {
    Rig rig;
    ASSERT_EQ(rig.Connect(RoomyType()), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const harness::TestMediaType narrow = MakeVideoType(kFourccYUY2, 32, 4);
    const harness::TestMediaType wide = MakeVideoType(kFourccYUY2, 48, 4);
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        for (int i = 0; !done; ++i) {
            IPin* out = rig.out();
            out->QueryAccept(i % 2 ? wide.get() : narrow.get());  // always S_OK
            LONG pitch = 0, height = 0;
            rig.control()->GetRendererFrameSize(&pitch, &height);
        }
    });
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(rig.PushFrame(static_cast<uint32_t>(i + 1)), S_OK);
    done = true;
    renderer.join();

    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<BYTE> frame = rig.Frame(static_cast<uint32_t>(i + 1));
        const bool narrowOk = ftest::Unlaid(kFourccYUY2, 32, 4, got[i].buffer, 32) == frame;
        const bool wideOk = ftest::Unlaid(kFourccYUY2, 32, 4, got[i].buffer, 48) == frame;
        EXPECT_TRUE(narrowOk || wideOk) << "frame " << i;
    }
}

TEST(Threads, SettingsChangeBetweenFramesWhileStreaming) {
    Rig rig;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::atomic<bool> done{false};
    std::thread application([&] {
        const QUEUE_SETTINGS pairs[] = {{3, 3, 2}, {2, 0, 0}, {3, 4, 1}, {3, 3, 1}, {1, 5, 0}};
        for (int i = 0; !done; ++i) {
            const QUEUE_SETTINGS& s = pairs[i % 5];
            EXPECT_EQ(rig.status()->SetStatus(&s, sizeof(s), STATUSITEM_QUEUESETTINGS), S_OK);
            const DWORD flags = static_cast<DWORD>(i & 3);
            EXPECT_EQ(rig.SetCopyFlags(flags), S_OK);
            QUEUE_SETTINGS now = {0, 0, 0};
            SIZE_T size = sizeof(now);
            EXPECT_EQ(rig.status()->GetStatus(&now, &size, 0), S_OK);
            EXPECT_TRUE(now.lDelay == 0 || now.lDelay < now.lBufferCount);
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(rig.PushFrame(static_cast<uint32_t>(i + 1)), S_OK);
        EXPECT_EQ(rig.UpstreamOutstanding(), 0);
    }
    done = true;
    application.join();
    // Whatever was delivered is a whole frame that was pushed.
    for (const harness::ReceivedSample& s : rig.renderer()->Received()) {
        bool known = false;
        for (int i = 0; i < kFrames && !known; ++i) {
            known = s.buffer == rig.Frame(static_cast<uint32_t>(i + 1));
        }
        EXPECT_TRUE(known);
    }
    ASSERT_EQ(rig.base()->Stop(), S_OK);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
}

}  // namespace
