// The renderer's layout on its samples, as Windows' renderers give it: a
// VMR proposes its surface stride while the allocator is agreed and puts it
// on the first sample, puts a new picture at its stride on a sample after a
// decoder's resolution change, and the old Video Renderer switches surfaces
// by the sample's type alone. Every frame is written at the layout of the
// buffer it goes into, and checked at the one pitch in force for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"
#include "tests/harness/vmr_like.h"

namespace {

using ftest::Rig;
using ftest::Unlaid;
using ftest::VideoType;
using harness::DecoderLike;
using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::PitchesInForce;
using harness::TestMediaType;
using harness::VmrLike;

// Every received frame, read back at the pitch in force for it, against
// what was sent: `frames[i]` (w x h) for the i-th received.
void ExpectEachAtItsPitch(const Rig& rig, DWORD fourcc, LONG w, LONG h,
                          const std::vector<std::vector<BYTE>>& frames, LONG initial) {
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), frames.size());
    const std::vector<LONG> pitches = PitchesInForce(got, initial);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(Unlaid(fourcc, w, h, got[i].buffer, pitches[i]), frames[i])
            << "frame " << i << " at pitch " << pitches[i];
    }
}

struct VmrCase {
    const char* name;
    DWORD fourcc;
    LONG delay;
};

const VmrCase kVmrCases[] = {
    {"Yuy2AtOnce", kFourccYUY2, 0},
    {"Yv12Delayed", kFourccYV12, 2},
};

class VmrStride : public testing::TestWithParam<VmrCase> {};

// The stride proposed while connecting is this connection's, and the first
// sample carries it: no frame is written packed into a wider surface.
TEST_P(VmrStride, IsTheLayoutFromTheFirstFrame) {
    const VmrCase& c = GetParam();
    Rig rig;
    const auto vmr = VmrLike::Attach(rig.renderer(), 64);
    ASSERT_EQ(rig.Connect(VideoType(c.fourcc, 40, 8)), S_OK);
    LONG pitch = 0;
    ASSERT_EQ(rig.control()->GetRendererFrameSize(&pitch, nullptr), S_OK);
    EXPECT_EQ(pitch, 64);
    if (c.delay > 0) {
        ASSERT_EQ(rig.SetQueue(c.delay + 1, c.delay), S_OK);
    }
    ASSERT_EQ(rig.Pause(), S_OK);
    std::vector<std::vector<BYTE>> sent;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed), S_OK);
        if (seed > static_cast<uint32_t>(c.delay)) sent.push_back(rig.Frame(seed - c.delay));
    }
    ASSERT_TRUE(rig.renderer()->Received()[0].mediaType.has_value());
    ExpectEachAtItsPitch(rig, c.fourcc, 40, 8, sent, 40);
}

INSTANTIATE_TEST_SUITE_P(RendererLayout, VmrStride, testing::ValuesIn(kVmrCases),
                         [](const testing::TestParamInfo<VmrCase>& info) {
                             return std::string(info.param.name);
                         });

// The old Video Renderer's way: surfaces switched back and forth, each
// announced only by the type of the next sample.
TEST(RendererLayout, SurfacesSwitchedByTheSampleTypeAlone) {
    Rig rig;
    const auto vmr = VmrLike::Attach(rig.renderer(), 16, 64 * 8 * 2);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 40, 8)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    const LONG switches[] = {0, 64, 0, 40, 0, 56, 48};  // 0: no switch before that frame
    std::vector<std::vector<BYTE>> sent;
    uint32_t seed = 0;
    for (LONG to : switches) {
        if (to != 0) vmr->SwitchSurface(to);
        ASSERT_EQ(rig.PushFrame(++seed), S_OK);
        sent.push_back(rig.Frame(seed));
    }
    ExpectEachAtItsPitch(rig, kFourccYUY2, 40, 8, sent, 40);
    EXPECT_EQ(ftest::Stats(rig).llDelivered, static_cast<LONGLONG>(sent.size()));
}

// A buffer typed for another picture is never written as if it were this
// one: the frame is dropped and counted, and the next goes on.
TEST(RendererLayout, ABufferForAnotherPictureIsNotWritten) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    rig.renderer()->Allocator()->PutTypeOnNextSample(VideoType(kFourccYUY2, 16, 2));
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.PushFrame(2), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received()[0].Data(), rig.Frame(2));
    EXPECT_EQ(ftest::Stats(rig).llDroppedCopyRefused, 1);
}

// A flush that overtakes a frame after the renderer handed out a typed
// buffer for it: the frame goes with the flush, and the layout the renderer
// gave stays in force for the frames after it (a VMR types only the first
// buffer after a change, and the Video Renderer a switch only once); the
// next frame out carries it.
TEST(RendererLayout, ALayoutOnABufferAFlushOvertookStillRules) {
    Rig rig;
    const auto vmr = VmrLike::Attach(rig.renderer(), 16, 64 * 8 * 2);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 40, 8)), S_OK);  // stride 48
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);

    vmr->SwitchSurface(64);
    harness::TestAllocator* allocator = rig.renderer()->Allocator();
    harness::AllocatorKnobs knobs = allocator->Knobs();
    bool once = true;
    HRESULT flushed = E_PENDING;
    // The streaming thread is held inside GetBuffer, the typed buffer in
    // hand, while the graph's thread begins a flush.
    knobs.whileHandingOut = [&](IMediaSample*) {
        if (!std::exchange(once, false)) return;
        std::thread([&] { flushed = rig.filter()->GetPin(0)->BeginFlush(); }).join();
    };
    allocator->SetKnobs(knobs);
    ASSERT_EQ(rig.PushFrame(2), S_OK);
    ASSERT_EQ(flushed, S_OK);
    ASSERT_EQ(rig.filter()->GetPin(0)->EndFlush(), S_OK);
    ASSERT_EQ(rig.PushFrame(3), S_OK);

    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);  // frame 2 went with the flush
    // The renderer never saw its layout go out: the filter's type on frame 3
    // shows it.
    ASSERT_TRUE(got[1].mediaType.has_value());
    ASSERT_NE(got[1].mediaType->Bitmap(), nullptr);
    EXPECT_EQ(got[1].mediaType->Bitmap()->biWidth, 64);
    EXPECT_TRUE(Unlaid(kFourccYUY2, 40, 8, got[1].buffer, 64) == rig.Frame(3))
        << "frame 3 not written at the renderer's pitch of 64";
    LONG pitch = 0;
    ASSERT_EQ(rig.control()->GetRendererFrameSize(&pitch, nullptr), S_OK);
    EXPECT_EQ(pitch, 64);
}

// The same, with no pitch of the renderer's before it (the renderer reads
// the output type's width, 40), and a type of the layout's width recorded
// after the flush: the renderer still saw 40 last, so frame 3 says 64.
TEST(RendererLayout, ALayoutAFlushOvertookIsShownThoughATypeOfItsWidthIsRecorded) {
    Rig rig;
    harness::VideoTypeOptions opts;
    opts.sampleSize = 64 * 8 * 2;
    ASSERT_EQ(rig.Connect(harness::MakeVideoType(kFourccYUY2, 40, 8, opts)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);

    harness::TestAllocator* allocator = rig.renderer()->Allocator();
    TestMediaType layout = rig.renderer()->ConnectedType();
    layout.Bitmap()->biWidth = 64;
    allocator->PutTypeOnNextSample(layout);
    harness::AllocatorKnobs knobs = allocator->Knobs();
    bool once = true;
    knobs.whileHandingOut = [&](IMediaSample*) {
        if (!std::exchange(once, false)) return;
        std::thread([&] { EXPECT_EQ(rig.filter()->GetPin(0)->BeginFlush(), S_OK); }).join();
    };
    allocator->SetKnobs(knobs);
    ASSERT_EQ(rig.PushFrame(2), S_OK);  // goes with the flush
    ASSERT_EQ(rig.filter()->GetPin(0)->EndFlush(), S_OK);
    const TestMediaType recorded = VideoType(kFourccYUY2, 64, 8);
    ASSERT_EQ(rig.control()->SetOutputMediaType(recorded.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(3), S_OK);

    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[1].mediaType.has_value()) << "frame 3 went out at 64 with no type on it";
    ASSERT_NE(got[1].mediaType->Bitmap(), nullptr);
    EXPECT_EQ(got[1].mediaType->Bitmap()->biWidth, 64);
    EXPECT_TRUE(Unlaid(kFourccYUY2, 40, 8, got[1].buffer, 64) == rig.Frame(3));
}

// A decoder's cropped frames, its type on every sample, into a VMR; then a
// resolution change: the frames held go out in their own layout, the new
// picture comes at the packed pitch once, announced on the sample, and then
// at the VMR's stride for it. Nothing is lost and nobody is asked per frame.
TEST(RendererLayout, ADecoderIntoAVmrThroughAResolutionChange) {
    Rig rig;
    constexpr ULONG kRoom = 96 * 32 * 2;
    DecoderLike decoder(rig.source(), kFourccYUY2, 20, 10, kRoom);  // coded 32 x 16
    const auto vmr = VmrLike::Attach(rig.renderer(), 40, kRoom);
    ASSERT_EQ(rig.Connect(decoder.Type()), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::vector<std::vector<BYTE>> before;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ASSERT_EQ(decoder.Push(seed), S_OK);
        before.push_back(decoder.Frame(seed));
    }
    const size_t asked = rig.renderer()->QueryAcceptCalls().size();
    ASSERT_EQ(decoder.ChangeResolution(44, 20, kRoom), S_OK);  // coded 48 x 32
    std::vector<std::vector<BYTE>> after;
    for (uint32_t seed = 4; seed <= 7; ++seed) {
        ASSERT_EQ(decoder.Push(seed), S_OK);
        after.push_back(decoder.Frame(seed));
    }
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 6u);  // 7 in, 1 still held
    const std::vector<LONG> pitches = PitchesInForce(got, 32);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pitches[i], 40) << i;
        EXPECT_EQ(Unlaid(kFourccYUY2, 32, 16, got[i].buffer, pitches[i]), before[i]) << i;
    }
    for (size_t i = 3; i < got.size(); ++i) {
        EXPECT_EQ(Unlaid(kFourccYUY2, 48, 32, got[i].buffer, pitches[i]), after[i - 3]) << i;
    }
    EXPECT_EQ(pitches[3], 48);  // announced on the sample itself
    EXPECT_EQ(pitches.back(), 80);  // the VMR's stride for the new picture
    // The decoder's own question and the filter's one about the change.
    EXPECT_LE(rig.renderer()->QueryAcceptCalls().size(), asked + 2);
    const STRANDEL_STATS stats = ftest::Stats(rig);
    EXPECT_EQ(stats.llDroppedCopyRefused + stats.llDroppedDidNotFit, 0);
}

}  // namespace

namespace {

// After a followed change, the type the filter puts on the first new frame
// says the layout that frame was written at: the new picture at the pitch
// the renderer proposed for it in the meantime.
TEST(RendererLayout, TheFiltersOwnNewTypeSaysThePitchWritten) {
    Rig rig;
    harness::VideoTypeOptions opts;
    opts.sampleSize = 64 * 16 * 2;
    ASSERT_EQ(rig.Connect(harness::MakeVideoType(kFourccYUY2, 16, 4, opts)), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);  // held
    const TestMediaType larger = harness::MakeVideoType(kFourccYUY2, 32, 8, opts);
    harness::SampleProps typed;
    typed.mediaType = larger.get();
    const std::vector<BYTE> two = harness::FrameBytes(kFourccYUY2, 32, 8, 2);
    ASSERT_EQ(rig.source()->Push(two, typed), S_OK);  // frame 1 out; frame 2 held
    const TestMediaType stride = VideoType(kFourccYUY2, 40, 8);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(stride.get()), S_OK);
    ASSERT_EQ(rig.source()->Push(harness::FrameBytes(kFourccYUY2, 32, 8, 3)), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[1].mediaType.has_value());
    ASSERT_NE(got[1].mediaType->Bitmap(), nullptr);
    EXPECT_EQ(got[1].mediaType->Bitmap()->biWidth, 40);
    EXPECT_EQ(got[1].mediaType->Bitmap()->biSizeImage, 40u * 8 * 2);
    EXPECT_EQ(Unlaid(kFourccYUY2, 32, 8, got[1].buffer, 40), two);
}

}  // namespace

namespace {

// Delay 3 into a VMR that grants four surfaces, so the line holds frames in
// its buffers and in private copies. After a change of picture the VMR types
// a buffer the line keeps: the frames held before it still go out as they
// were written, and a stride the VMR proposes while it is kept comes on the
// filter's own type once the kept frame is out. Every frame reads back at
// the pitch in force for it, and none is lost.
TEST(RendererLayout, ATypedBufferTheLineKeepsGoesOutBehindTheFramesBeforeIt) {
    Rig rig;
    constexpr LONG kRoom = 64 * 4 * 2;
    const auto vmr = VmrLike::Attach(rig.renderer(), 32, kRoom);
    harness::AllocatorKnobs knobs = rig.renderer()->Allocator()->Knobs();
    knobs.maxBuffers = 4;
    rig.renderer()->Allocator()->SetKnobs(knobs);
    harness::VideoTypeOptions opts;
    opts.sampleSize = kRoom;
    ASSERT_EQ(rig.Connect(harness::MakeVideoType(kFourccYUY2, 8, 4, opts)), S_OK);
    ASSERT_EQ(rig.SetQueue(4, 3), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::vector<std::vector<BYTE>> sent;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed), S_OK);
        sent.push_back(rig.Frame(seed));
    }
    // The same frames, a picture cropped inside them.
    opts.rcSource = {0, 0, 8, 2};
    const TestMediaType cropped = harness::MakeVideoType(kFourccYUY2, 8, 4, opts);
    harness::SampleProps typed;
    typed.mediaType = cropped.get();
    ASSERT_EQ(rig.PushFrame(7, typed), S_OK);
    sent.push_back(rig.Frame(7));
    for (uint32_t seed = 8; seed <= 11; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed), S_OK);
        sent.push_back(rig.Frame(seed));
    }
    // The VMR's own stride proposed while its typed buffer is kept.
    const TestMediaType stride = harness::MakeVideoType(kFourccYUY2, 16, 4, opts);
    const size_t outBefore = rig.renderer()->ReceiveCount();
    ASSERT_EQ(rig.renderer()->AnnounceFormat(stride.get()), S_OK);
    for (uint32_t seed = 12; seed <= 16; ++seed) {
        ASSERT_EQ(rig.PushFrame(seed), S_OK);
        sent.push_back(rig.Frame(seed));
    }
    ASSERT_EQ(rig.in()->EndOfStream(), S_OK);
    const std::vector<harness::ReceivedSample> got = rig.renderer()->Received();
    ASSERT_EQ(got.size(), sent.size());
    // Before the proposal, the layouts on the samples; from the next frame
    // out after it, its stride until a sample says otherwise.
    const auto proposed = got.begin() + static_cast<std::ptrdiff_t>(outBefore);
    std::vector<LONG> pitches = PitchesInForce({got.begin(), proposed}, 32);
    const std::vector<LONG> after = PitchesInForce({proposed, got.end()}, 16);
    pitches.insert(pitches.end(), after.begin(), after.end());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(Unlaid(kFourccYUY2, 8, 4, got[i].buffer, pitches[i]), sent[i])
            << "frame " << i + 1 << " at pitch " << pitches[i];
    }
    const STRANDEL_STATS stats = ftest::Stats(rig);
    EXPECT_GT(stats.llHeldInRenderer, 0);
    EXPECT_GT(stats.llHeldPrivately, 0);
    EXPECT_EQ(stats.llRelaid, 1);  // the one written before the proposal and not yet out
}

}  // namespace
