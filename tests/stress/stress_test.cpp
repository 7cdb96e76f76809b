// Concurrency stress of the filter: one streaming thread pushes numbered
// frames through a connected filter while other threads change the delay,
// the buffer count and the copy flags (IVLStatus), announce pitches
// (QueryAccept), record output types (IStrandel), and stop, pause, run and
// flush the filter, all at once.
//
// What must hold, whatever the interleaving:
//   - no data race (the TSan tree) and no deadlock (a watchdog aborts when a
//     thread makes no progress for several seconds);
//   - delivered frames come in order and none twice (the delay line drops
//     frames by design when the delay is lowered or no buffer is free, so
//     "none lost" is not asked), each with its first row intact;
//   - every upstream and renderer sample back in its allocator, every
//     private sample back once the line is stopped, and the module's object
//     count back where it was once everything is released.
//
// The harness is thread-safe where it is used here: the TestAllocators, the
// renderer's records and AnnounceFormat, the source's Push and flush calls.
// Only the streaming thread delivers (delivery happens inside Push), so it
// alone reads and clears the renderer's records, between two pushes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/comptr.h"
#include "base/unknown.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/rig/strandel_rig.h"
#include "tests/rig/watchdog.h"

namespace {

using harness::kFourccYUY2;
using harness::kFourccYV12;

struct StressCase {
    const char* name;
    DWORD fourcc;
    LONG width;
    LONG height;
    bool vih2;
    int pushes;  // frames the streaming thread pushes at least
};

// The streaming thread goes on past its pushes until the other threads have
// each done this much, so every run really interleaves; kMaxPushes bounds it.
constexpr uint64_t kMinStateChanges = 200;
constexpr uint64_t kMinCalls = 300;
constexpr int kMaxPushes = 400000;

const StressCase kCases[] = {
    {"Yuy2VideoInfo", kFourccYUY2, 32, 8, false, 20000},
    {"Yv12VideoInfo2", kFourccYV12, 32, 9, true, 20000},
};

// No thread may go this long without a step; far beyond any fair schedule,
// so only a deadlock (or a thread spinning on a lock forever) trips it.
constexpr auto kStallLimit = std::chrono::milliseconds(10000);

// The stamp in a frame's first four bytes.
uint32_t StampOf(const std::vector<BYTE>& data) {
    uint32_t stamp = 0;
    if (data.size() >= sizeof(stamp)) std::memcpy(&stamp, data.data(), sizeof(stamp));
    return stamp;
}

// Bytes of the first row as the source lays it out: row 0 sits at offset 0
// in every destination layout, whatever the pitch.
size_t FirstRowBytes(DWORD fourcc, LONG width) {
    return fourcc == kFourccYUY2 ? 2 * static_cast<size_t>(width) : static_cast<size_t>(width);
}

// Video types of this case's compression. sampleSize leaves room for rows
// up to twice the frame's width, so every pitch announced below fits the
// renderer's buffers and no copy is refused (a refused copy would deliver a
// stale buffer and look like a frame delivered twice).
harness::TestMediaType CaseType(const StressCase& c, LONG width) {
    harness::VideoTypeOptions opts;
    opts.vih2 = c.vih2;
    opts.sampleSize = static_cast<ULONG>(8 * c.width * c.height);
    return harness::MakeVideoType(c.fourcc, width, c.height, opts);
}

// What the streaming thread saw.
struct StreamTally {
    int pushes = 0;
    int accepted = 0;  // Push answered S_OK
    uint64_t delivered = 0;
    uint64_t outOfOrder = 0;
    uint64_t torn = 0;  // first row not the frame's own
    uint32_t lastStamp = 0;
};

class StressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(StressTest, FramesStayInOrderAndEverySampleComesBack) {
    const StressCase c = GetParam();
    const LONG baseObjects = CBaseObject::ObjectsActive();

    auto chain = std::make_unique<rig::Rig>(rig::RigOptions{3});
    CStrandel* filter = chain->filter();
    ASSERT_NE(filter, nullptr);
    IBaseFilter* base = chain->base();
    IVLStatus* status = chain->status();
    IStrandel* control = chain->control();
    harness::TestSource* source = chain->source();
    harness::TestRenderer* renderer = chain->renderer();
    const harness::TestMediaType type = CaseType(c, c.width);
    ASSERT_EQ(chain->ConnectInput(type), S_OK);
    ASSERT_EQ(chain->ConnectOutput(), S_OK);
    const QUEUE_SETTINGS initial = {3, 4, 2};
    ASSERT_EQ(status->SetStatus(&initial, sizeof(initial), STATUSITEM_QUEUESETTINGS), S_OK);
    ASSERT_EQ(base->Pause(), S_OK);
    ASSERT_EQ(source->OwnAllocator()->Commit(), S_OK);
    ASSERT_EQ(base->Run(0), S_OK);

    std::atomic<bool> streamingDone{false};
    rig::Worker streamer{"streaming"}, settings{"settings"}, pitch{"renderer pitch"},
        output{"output type"}, graphWorker{"graph"};
    StreamTally tally;
    std::atomic<uint64_t> badSettings{0};
    std::atomic<uint64_t> settingsWrites{0}, pitchCalls{0}, typeCalls{0}, stateChanges{0};

    const size_t rowBytes = FirstRowBytes(c.fourcc, c.width);
    std::thread streaming([&] {
        auto othersDone = [&] {
            return stateChanges.load() >= kMinStateChanges && settingsWrites.load() >= kMinCalls &&
                   pitchCalls.load() >= kMinCalls && typeCalls.load() >= kMinCalls;
        };
        for (int i = 1; i <= kMaxPushes && (i <= c.pushes || !othersDone()); ++i) {
            std::vector<BYTE> frame =
                harness::FrameBytes(c.fourcc, c.width, c.height, static_cast<uint32_t>(i));
            const uint32_t stamp = static_cast<uint32_t>(i);
            std::memcpy(frame.data(), &stamp, sizeof(stamp));
            // Refusals are expected while stopped or flushing.
            if (source->Push(frame) == S_OK) ++tally.accepted;
            ++tally.pushes;
            for (const harness::ReceivedSample& r : renderer->Received()) {
                ++tally.delivered;
                const uint32_t got = StampOf(r.buffer);
                if (got <= tally.lastStamp) ++tally.outOfOrder;
                tally.lastStamp = got;
                std::vector<BYTE> want = harness::FrameBytes(c.fourcc, c.width, c.height, got);
                std::memcpy(want.data(), &got, sizeof(got));
                if (r.buffer.size() < rowBytes ||
                    std::memcmp(r.buffer.data(), want.data(), rowBytes) != 0) {
                    ++tally.torn;
                }
            }
            renderer->ClearRecords();
            streamer.Step();
            if (i % 8 == 0) std::this_thread::yield();
        }
        streamingDone = true;
        streamer.Finish();
    });

    std::thread settingsThread([&] {
        std::mt19937 rng(1);
        while (!streamingDone.load()) {
            const int what = static_cast<int>(rng() % 4);
            if (what < 2) {
                // Pairs valid and not: the filter must refuse the bad ones
                // and keep its pair valid either way.
                const QUEUE_SETTINGS q = {static_cast<DWORD>(rng() % 4),
                                          static_cast<LONG>(rng() % 6),
                                          static_cast<LONG>(rng() % 5) - (rng() % 16 == 0)};
                (void)status->SetStatus(&q, sizeof(q), STATUSITEM_QUEUESETTINGS);
            } else if (what == 2) {
                const DWORD flags = static_cast<DWORD>(rng() % 4);
                (void)status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
            }
            QUEUE_SETTINGS now = {0, -1, -1};
            SIZE_T size = sizeof(now);
            if (status->GetStatus(&now, &size, STATUSITEM_QUEUESETTINGS) != S_OK ||
                now.lDelay < 0 || now.lBufferCount < 0 ||
                (now.lDelay != 0 && now.lDelay >= now.lBufferCount)) {
                ++badSettings;
            }
            ++settingsWrites;
            settings.Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        settings.Finish();
    });

    std::thread pitchThread([&] {
        std::mt19937 rng(2);
        const harness::TestMediaType audio = harness::MakeAudioType();
        while (!streamingDone.load()) {
            const int what = static_cast<int>(rng() % 6);
            if (what == 0) {
                (void)renderer->AnnounceFormat(audio.get());  // S_FALSE: pitch kept
            } else if (what == 1) {
                // A video proposal without a block: back to the output's width.
                const harness::TestMediaType bare = harness::WithNullFormat(type);
                (void)renderer->AnnounceFormat(bare.get());
            } else {
                const LONG w = c.width + static_cast<LONG>(rng() % (c.width + 1));
                const harness::TestMediaType wide = CaseType(c, w);
                (void)renderer->AnnounceFormat(wide.get());
            }
            LONG p = 0, h = 0;
            (void)control->GetRendererFrameSize(&p, &h);  // E_FAIL while unknown
            ++pitchCalls;
            pitch.Step();
            std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
        pitch.Finish();
    });

    std::thread outputThread([&] {
        std::mt19937 rng(3);
        while (!streamingDone.load()) {
            if (rng() % 4 == 0) {
                (void)control->SetOutputMediaType(nullptr);  // always S_OK
            } else {
                const LONG w = c.width + static_cast<LONG>(rng() % (c.width + 1));
                const harness::TestMediaType t = CaseType(c, w);
                (void)control->SetOutputMediaType(t.get());
            }
            ++typeCalls;
            output.Step();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        output.Finish();
    });

    std::thread graphThread([&] {
        std::mt19937 rng(4);
        while (!streamingDone.load()) {
            // Results ignored: each state change may meet a flush or a
            // state the other threads just left; the invariants are checked
            // on the frames and the samples, not on these answers.
            switch (rng() % 5) {
                case 0:
                    (void)base->Stop();
                    break;
                case 1:
                    (void)base->Pause();
                    (void)source->OwnAllocator()->Commit();
                    break;
                case 2:
                    (void)base->Pause();
                    (void)source->OwnAllocator()->Commit();
                    (void)base->Run(0);
                    break;
                default:
                    (void)source->BeginFlush();
                    std::this_thread::yield();
                    (void)source->EndFlush();
                    break;
            }
            ++stateChanges;
            graphWorker.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 3));
        }
        graphWorker.Finish();
    });

    rig::Watchdog({&streamer, &settings, &pitch, &output, &graphWorker}, kStallLimit)
        .WatchUntilDone();
    streaming.join();
    settingsThread.join();
    pitchThread.join();
    outputThread.join();
    graphThread.join();

    ASSERT_EQ(base->Stop(), S_OK);
    std::printf(
        "stress %s: %d pushes, %d accepted, %llu delivered in order, %llu settings "
        "calls, %llu pitch calls, %llu output types, %llu state changes\n",
        c.name, tally.pushes, tally.accepted, static_cast<unsigned long long>(tally.delivered),
        static_cast<unsigned long long>(settingsWrites.load()),
        static_cast<unsigned long long>(pitchCalls.load()),
        static_cast<unsigned long long>(typeCalls.load()),
        static_cast<unsigned long long>(stateChanges.load()));

    EXPECT_EQ(tally.outOfOrder, 0u) << "frames delivered out of order or twice";
    EXPECT_EQ(tally.torn, 0u) << "delivered frames whose first row is not their own";
    EXPECT_GT(tally.delivered, 0u) << "nothing was delivered: the stress proved nothing";
    EXPECT_EQ(badSettings.load(), 0u) << "GetStatus showed an invalid pair";

    // Stopped: the line is empty, every private buffer is back.
    EXPECT_EQ(StrandelProbe::HeldCount(filter), 0);
    const ALLOCATOR_PROPERTIES priv = StrandelProbe::PrivateAllocatorProperties(filter);
    const LONG freePrivate = StrandelProbe::PrivateFreeCount(filter);
    if (priv.cBuffers > 0 && freePrivate >= 0) {
        // A decommitted allocator frees its buffers as they come back.
        EXPECT_TRUE(freePrivate == priv.cBuffers || freePrivate == 0)
            << freePrivate << " of " << priv.cBuffers << " private buffers free";
    }
    EXPECT_EQ(source->OwnAllocator()->Outstanding(), 0) << "upstream samples not given back";
    EXPECT_EQ(source->OwnAllocator()->OverReleases(), 0);
    EXPECT_EQ(renderer->Allocator()->Outstanding(), 0) << "renderer samples not given back";
    EXPECT_EQ(renderer->Allocator()->OverReleases(), 0);

    // Tear down as a graph does; then nothing of the kit may be alive.
    chain.reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), baseObjects) << "kit objects left alive";
}

INSTANTIATE_TEST_SUITE_P(Formats, StressTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StressCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
