// The public header's records, and (Windows build) its C layout driving a
// real filter.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/filter/strandel_rig.h"

namespace {

// Pins the byte layout of QUEUE_SETTINGS and, in the Windows build, calls a connected filter
// through functions compiled as C, so a record or method that C sees differently shows as a wrong
// size or result. The Windows test depends on its order: the input is connected first, the pitch
// is asked for before and after a proposal, and the statistics are read once that proposal is in
// force.
TEST(PublicHeader, QueueSettingsIsTwelveBytesInItsOrder) {
    EXPECT_EQ(sizeof(QUEUE_SETTINGS), 12u);
    EXPECT_EQ(offsetof(QUEUE_SETTINGS, dwMask), 0u);
    EXPECT_EQ(offsetof(QUEUE_SETTINGS, lBufferCount), 4u);
    EXPECT_EQ(offsetof(QUEUE_SETTINGS, lDelay), 8u);
    EXPECT_EQ(STATUSITEM_QUEUESETTINGS, 1u);
    EXPECT_EQ(STATUSITEM_COPYFLAGS, 2u);
}

}  // namespace

#ifdef _WIN32

// Defined in public_header_c.c, compiled as C.
extern "C" {
// C linkage matches the unmangled names a C compiler gives these functions; without it the test
// would not link.
HRESULT StrandelCReserved(IVLStatus* status);
HRESULT StrandelCQueueSettings(IVLStatus* status, QUEUE_SETTINGS* settings);
HRESULT StrandelCFrameSize(IStrandel* strandel, LONG* pitch, LONG* height);
HRESULT StrandelCQueryVLStatus(IStrandel* strandel, IVLStatus** status);
unsigned StrandelCQueueSettingsSize(void);
unsigned StrandelCStatsSize(void);
HRESULT StrandelCStats(IStrandelStats* stats, STRANDEL_STATS* record);
HRESULT StrandelCDelayTime(IStrandelDelay* delay, LONGLONG set, LONGLONG* got);
}

namespace {

TEST(PublicHeaderFromC, ReachesTheSameMethods) {
    ftest::Rig rig;
    ASSERT_EQ(rig.ConnectInput(ftest::VideoType(harness::kFourccYUY2, 640, 576)), S_OK);
    IStrandel* control = rig.control();
    EXPECT_EQ(StrandelCQueueSettingsSize(), 12u);
    EXPECT_EQ(StrandelCStatsSize(), sizeof(STRANDEL_STATS));

    IVLStatus* status = nullptr;
    ASSERT_EQ(StrandelCQueryVLStatus(control, &status), S_OK);
    // The reference goes to an owner before the next assertion, because a failing ASSERT returns
    // from the test at once.
    ComPtr<IVLStatus> owned = ComPtr<IVLStatus>::Attach(status);
    EXPECT_EQ(owned.get(), rig.status());
    EXPECT_EQ(StrandelCReserved(status), E_NOTIMPL);
    // Starting values that differ from the expected 3 and 0, so fields left unwritten would show.
    QUEUE_SETTINGS settings = {0, -1, -1};
    ASSERT_EQ(StrandelCQueueSettings(status, &settings), S_OK);
    EXPECT_EQ(settings.dwMask, 3u);
    EXPECT_EQ(settings.lBufferCount, 0);

    LONG pitch = 0, height = 0;
    EXPECT_EQ(StrandelCFrameSize(control, &pitch, &height), E_FAIL);
    // Same height as the input and only wider, so it is taken as a pitch of 1024 for the 640-wide
    // picture.
    const harness::TestMediaType proposal = ftest::VideoType(harness::kFourccYUY2, 1024, 576);
    ASSERT_EQ(rig.out()->QueryAccept(proposal.get()), S_OK);
    ASSERT_EQ(StrandelCFrameSize(control, &pitch, &height), S_OK);
    EXPECT_EQ(pitch, 1024);
    EXPECT_EQ(height, 576);

    ComPtr<IStrandelStats> stats;
    ASSERT_EQ(rig.base()->QueryInterface(IID_IStrandelStats, stats.put_void()), S_OK);
    STRANDEL_STATS record = {};
    ASSERT_EQ(StrandelCStats(stats.get(), &record), S_OK);
    EXPECT_EQ(record.cbSize, sizeof(STRANDEL_STATS));
    EXPECT_EQ(record.lInputWidth, 640);
    EXPECT_EQ(record.lRendererPitch, 1024);

    ComPtr<IStrandelDelay> delay;
    ASSERT_EQ(rig.base()->QueryInterface(IID_IStrandelDelay, delay.put_void()), S_OK);
    LONGLONG got = 0;
    ASSERT_EQ(StrandelCDelayTime(delay.get(), 2000000, &got), S_OK);
    EXPECT_EQ(got, 2000000);
}

}  // namespace

#endif  // _WIN32
