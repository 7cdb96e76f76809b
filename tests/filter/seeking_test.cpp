// Seeking through the filter: its output pin answers IMediaSeeking and
// IMediaPosition by asking the pin upstream of its input, as the graph
// manager expects of every filter between a source and a renderer; and a
// seek (which the source carries out as a flush and a new segment) never
// lets a frame from before it come out after it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;

// A rig whose source can seek, connected at 16 x 4.
class Seeking : public testing::Test {
protected:
    void SetUp() override {
        harness::SourceConfig config = rig.source()->Config();
        config.seekable = true;
        rig.source()->SetConfig(config);
        ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.out()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
        ASSERT_EQ(rig.out()->QueryInterface(IID_IMediaPosition, position.put_void()), S_OK);
    }
    Rig rig;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaPosition> position;
};

TEST_F(Seeking, EveryCallIsTheUpstreamPinsAnswer) {
    DWORD caps = 0;
    ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, rig.source()->Seeking().capabilities);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 100000000);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    GUID format = GUID_NULL;
    ASSERT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    LONGLONG current = 30000000, stop = 80000000;
    ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(rig.source()->Seeking().current, 30000000);
    LONGLONG gotCurrent = 0, gotStop = 0;
    ASSERT_EQ(seeking->GetPositions(&gotCurrent, &gotStop), S_OK);
    EXPECT_EQ(gotCurrent, 30000000);
    EXPECT_EQ(gotStop, 80000000);
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    double rate = 0;
    ASSERT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
}

TEST_F(Seeking, IMediaPositionSpeaksInSeconds) {
    REFTIME length = 0;
    ASSERT_EQ(position->get_Duration(&length), S_OK);
    EXPECT_DOUBLE_EQ(length, 10.0);
    ASSERT_EQ(position->put_CurrentPosition(2.5), S_OK);
    EXPECT_EQ(rig.source()->Seeking().current, 25000000);
    REFTIME now = 0;
    ASSERT_EQ(position->get_CurrentPosition(&now), S_OK);
    EXPECT_DOUBLE_EQ(now, 2.5);
    ASSERT_EQ(position->put_StopTime(7.0), S_OK);
    EXPECT_EQ(rig.source()->Seeking().stop, 70000000);
    LONG can = 0;
    ASSERT_EQ(position->CanSeekForward(&can), S_OK);
    EXPECT_EQ(can, -1);  // OATRUE
    harness::SeekingState fixed = rig.source()->Seeking();
    fixed.capabilities = AM_SEEKING_CanSeekForwards;
    rig.source()->SetSeeking(fixed);
    ASSERT_EQ(position->CanSeekBackward(&can), S_OK);
    EXPECT_EQ(can, 0);
    // Values no position can be are clamped, never undefined.
    EXPECT_EQ(position->put_CurrentPosition(1e300), S_OK);
    EXPECT_EQ(rig.source()->Seeking().current, INT64_MAX);
    UINT infos = 9;
    EXPECT_EQ(position->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);
}

// A splitter set to count in frames still gets seconds through
// IMediaPosition, converted by the splitter's own pin both ways.
TEST_F(Seeking, IMediaPositionStaysInSecondsWhenTheSourceCountsFrames) {
    harness::SeekingState frames = rig.source()->Seeking();
    frames.frameTime = 400000;  // 25 frames a second; the clip is 10 s
    rig.source()->SetSeeking(frames);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG count = 0;
    ASSERT_EQ(seeking->GetDuration(&count), S_OK);
    EXPECT_EQ(count, 250);  // IMediaSeeking speaks the format set
    REFTIME length = 0;
    ASSERT_EQ(position->get_Duration(&length), S_OK);
    EXPECT_DOUBLE_EQ(length, 10.0);
    ASSERT_EQ(position->put_CurrentPosition(2.0), S_OK);
    EXPECT_EQ(rig.source()->Seeking().current, 20000000);  // frame 50
    REFTIME now = 0;
    ASSERT_EQ(position->get_CurrentPosition(&now), S_OK);
    EXPECT_DOUBLE_EQ(now, 2.0);
    ASSERT_EQ(position->put_StopTime(8.0), S_OK);
    EXPECT_EQ(rig.source()->Seeking().stop, 80000000);
    REFTIME stop = 0;
    ASSERT_EQ(position->get_StopTime(&stop), S_OK);
    EXPECT_DOUBLE_EQ(stop, 8.0);
}

// A seek while frames are held: the source flushes and starts a new segment
// from the new position; what was held never comes out, and the line
// refills from the new position.
TEST_F(Seeking, NothingFromBeforeASeekComesOutAfterIt) {
    ASSERT_EQ(rig.SetQueue(3, 2), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.PushFrame(2), S_OK);
    LONGLONG to = 50000000;
    ASSERT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    for (uint32_t seed = 11; seed <= 14; ++seed) ASSERT_EQ(rig.PushFrame(seed), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].buffer, rig.Frame(11));
    EXPECT_EQ(got[1].buffer, rig.Frame(12));
    ASSERT_EQ(rig.renderer()->Segments().size(), 1u);
    EXPECT_EQ(rig.renderer()->Segments()[0].start, 50000000);
    using harness::StreamEvent;
    const std::vector<StreamEvent> events = rig.renderer()->Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], StreamEvent::BeginFlush);
    EXPECT_EQ(events[1], StreamEvent::EndFlush);
    EXPECT_EQ(events[2], StreamEvent::NewSegment);
}

TEST(SeekingWithoutASource, SaysWhyItCannot) {
    Rig rig;
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(rig.out()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
    DWORD caps = 0;
    EXPECT_EQ(seeking->GetCapabilities(&caps), VFW_E_NOT_CONNECTED);
    // A source that cannot seek: not implemented there, so not here.
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    EXPECT_EQ(seeking->GetCapabilities(&caps), E_NOTIMPL);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(rig.out()->QueryInterface(IID_IMediaPosition, position.put_void()), S_OK);
    REFTIME length = 0;
    EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL);
    // The interfaces lead back to the pin.
    ComPtr<IPin> pin;
    ASSERT_EQ(seeking->QueryInterface(IID_IPin, pin.put_void()), S_OK);
    EXPECT_EQ(pin.get(), rig.out());
}

}  // namespace
