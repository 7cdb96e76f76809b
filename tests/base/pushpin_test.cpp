// The kit's push pin, into the harness's renderer: what it offers and asks
// for, and its streaming thread across Stop/Pause/Run, a downstream that
// blocks in Receive and a thread left waiting for a buffer. Every frame
// names itself, so order, loss and repeats show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/memalloc.h"
#include "base/pushpin.h"
#include "tests/harness/harness.h"
#include "tests/rig/watchdog.h"

using namespace harness;

namespace {

const GUID kClsidCountingSource = {0x5d2f7a10, 0x93c4, 0x4b6e,
                                   {0xa1, 0x27, 0x6c, 0x0e, 0x48, 0xd3, 0x9b, 0x52}};

constexpr LONG kWidth = 16, kHeight = 2;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;  // YUY2
constexpr LONG kBuffers = 2;
constexpr REFERENCE_TIME kFrameTime = 1000;
// Longest a state change may take before the watchdog calls it a deadlock.
constexpr std::chrono::seconds kStallLimit{20};

CMediaType CountingType() { return CMediaType(*MakeVideoType(kFourccYUY2, kWidth, kHeight).get()); }

// Frame n: its number in the first bytes, then n's low byte throughout.
std::vector<BYTE> FrameContents(LONG n) {
    std::vector<BYTE> bytes(kFrameBytes, static_cast<BYTE>(n));
    std::memcpy(bytes.data(), &n, sizeof n);
    return bytes;
}

// Pushes frames 0 .. frames-1, numbers going on across runs, each only when
// granted (Allow) and at most one per interval; then end of stream. A frame
// goes on to the next number only once delivered.
class CountingPin : public CPushPin {
public:
    CountingPin(CBaseFilter* filter, CCritSec* lock, LONG frames, std::chrono::microseconds interval)
        : CPushPin(L"counting pin", filter, lock, CountingType(), kBuffers, kFrameBytes),
          m_frames(frames),
          m_interval(interval) {}

    // Any thread.
    void Allow(LONG frames) {
        {
            std::lock_guard<std::mutex> lock(m_streamLock);
            m_allowed = std::min(m_frames, m_allowed + frames);
        }
        Wake();
    }
    void AllowAll() { Allow(m_frames); }
    LONG Next() const { return m_next.load(); }
    int Runs() const { return m_runs.load(); }
    // The test thread: from after a Stop returned to before the next Pause
    // or Run, when no frame may be pushed.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    int FilledWhileQuiet() const { return m_filledWhileQuiet.load(); }

protected:
    void OnStreamStart() override { ++m_runs; }

    Step NextStep() override {
        std::unique_lock<std::mutex> lock(m_streamLock);
        if (!WaitForWork(lock, [&] { return m_next.load() < m_allowed || m_next.load() >= m_frames; })) {
            return Step::Stop;
        }
        if (m_interval.count() > 0 && !WaitUntil(lock, Clock::now() + m_interval)) return Step::Stop;
        return m_next.load() >= m_frames ? Step::EndOfStream : Step::Frame;
    }

    HRESULT FillSample(IMediaSample* sample, BYTE* data, size_t size) override {
        if (size < kFrameBytes) return E_FAIL;
        if (m_quiet.load()) ++m_filledWhileQuiet;
        const LONG n = m_next.load();
        const std::vector<BYTE> bytes = FrameContents(n);
        std::memcpy(data, bytes.data(), bytes.size());
        REFERENCE_TIME start = n * kFrameTime, stop = start + kFrameTime;
        sample->SetActualDataLength(static_cast<LONG>(kFrameBytes));
        sample->SetTime(&start, &stop);
        return S_OK;
    }

    bool FrameDone(HRESULT hr) override {
        if (FAILED(hr)) return false;
        ++m_next;
        return true;
    }

private:
    const LONG m_frames;
    const std::chrono::microseconds m_interval;
    LONG m_allowed = 0;  // m_streamLock
    std::atomic<LONG> m_next{0};
    std::atomic<int> m_runs{0};
    std::atomic<bool> m_quiet{false};
    std::atomic<int> m_filledWhileQuiet{0};
};

using CountingSource = CPushSource<CountingPin>;

// Runs `body` on a thread of its own under the watchdog: the test aborts,
// printing the steps, when one takes longer than kStallLimit.
template <class Body>
void Watched(const char* name, Body body) {
    rig::Worker worker(name);
    std::thread thread([&] {
        body(worker);
        worker.Finish();
    });
    rig::Watchdog({&worker}, kStallLimit).WatchUntilDone();
    thread.join();
}

// Polls until done(), for at most half the watchdog's limit; true when done.
template <class Done>
bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kStallLimit / 2;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PushPinTest : public ::testing::Test {
protected:
    // A source of `frames` frames into a renderer; the pin's own kit
    // allocator (which waits for buffers) unless the renderer's is taken.
    void Connect(LONG frames, bool renderersAllocator,
                 std::chrono::microseconds interval = std::chrono::microseconds(0)) {
        m_source = ComPtr<CountingSource>(
            new CountingSource(L"counting source", kClsidCountingSource, frames, interval));
        m_renderer = TestRenderer::Create();
        m_renderer->SetOfferAllocator(renderersAllocator);
        ASSERT_EQ(S_OK, Pin()->Connect(m_renderer->Pin(), nullptr));
    }

    void TearDown() override {
        if (!m_source) return;
        // Teardown: the answers were checked where they mattered.
        (void)m_source->Stop();
        (void)Pin()->Disconnect();
        (void)m_renderer->Pin()->Disconnect();
    }

    CountingPin* Pin() { return m_source->Pin(); }

    // The numbers of the frames received, each checked byte for byte.
    std::vector<LONG> ReceivedFrames() {
        std::vector<LONG> numbers;
        for (const ReceivedSample& r : m_renderer->Received()) {
            const std::vector<BYTE> data = r.Data();
            LONG n = -1;
            if (data.size() >= sizeof n) std::memcpy(&n, data.data(), sizeof n);
            EXPECT_EQ(FrameContents(n), data) << "frame " << n;
            EXPECT_EQ(n * kFrameTime, r.start) << "frame " << n;
            numbers.push_back(n);
        }
        return numbers;
    }

    // With the filter stopped: every buffer is back, so all can be had at
    // once again without waiting.
    void ExpectEveryBufferBack() {
        IMemAllocator* alloc = Pin()->Allocator();
        ASSERT_NE(nullptr, alloc);
        ASSERT_EQ(S_OK, alloc->Commit());
        std::vector<ComPtr<IMediaSample>> taken(kBuffers);
        for (ComPtr<IMediaSample>& s : taken) {
            EXPECT_EQ(S_OK, alloc->GetBuffer(s.put(), nullptr, nullptr, AM_GBF_NOWAIT));
        }
        taken.clear();
        EXPECT_EQ(S_OK, alloc->Decommit());
    }

    ComPtr<CountingSource> m_source;
    ComPtr<TestRenderer> m_renderer;
};

std::vector<LONG> Sequence(LONG count) {
    std::vector<LONG> v(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

// ---- negotiation ----

TEST_F(PushPinTest, OffersItsTypeAndAsksForItsBuffers) {
    ASSERT_NO_FATAL_FAILURE(Connect(1, /*renderersAllocator=*/true));
    const CMediaType own = CountingType();
    const TestMediaType other = MakeVideoType(kFourccUYVY, kWidth, kHeight);
    EXPECT_EQ(S_OK, Pin()->QueryAccept(&own));
    EXPECT_EQ(S_FALSE, Pin()->QueryAccept(other.get()));

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, Pin()->EnumMediaTypes(types.put()));
    AM_MEDIA_TYPE* listed[2] = {};
    ULONG count = 0;
    EXPECT_EQ(S_FALSE, types->Next(2, listed, &count));
    ASSERT_EQ(1u, count);
    EXPECT_TRUE(own == *listed[0]);
    (void)TestMediaType::TakeCoTaskMem(listed[0]);  // frees it

    const ALLOCATOR_PROPERTIES asked = m_renderer->Allocator()->Requested();
    EXPECT_EQ(kBuffers, asked.cBuffers);
    EXPECT_EQ(static_cast<LONG>(kFrameBytes), asked.cbBuffer);
}

// Buffers smaller than a frame are refused, so the pin falls back on an
// allocator of its own.
TEST_F(PushPinTest, RefusesTheRenderersBuffersWhenSmallerThanAFrame) {
    m_source = ComPtr<CountingSource>(new CountingSource(L"counting source", kClsidCountingSource,
                                                         1, std::chrono::microseconds(0)));
    m_renderer = TestRenderer::Create();
    AllocatorKnobs knobs;
    knobs.maxBufferSize = static_cast<LONG>(kFrameBytes) - 1;
    m_renderer->Allocator()->SetKnobs(knobs);
    ASSERT_EQ(S_OK, Pin()->Connect(m_renderer->Pin(), nullptr));
    IMemAllocator* renderers = m_renderer->Allocator();
    EXPECT_NE(renderers, Pin()->Allocator());
    EXPECT_EQ(Pin()->Allocator(), m_renderer->CurrentAllocator().get());
    ALLOCATOR_PROPERTIES granted = {};
    ASSERT_EQ(S_OK, Pin()->Allocator()->GetProperties(&granted));
    EXPECT_EQ(kBuffers, granted.cBuffers);
    EXPECT_GE(granted.cbBuffer, static_cast<LONG>(kFrameBytes));
}

// ---- the streaming thread across state changes ----

struct CycleCase {
    const char* name;
    bool renderersAllocator;  // the renderer's (never waits) or the kit's (waits)
    bool slowReceive;         // Receive takes a while, so stops land inside it
    std::chrono::microseconds interval;  // the pin's own wait between frames
};

const CycleCase kCycleCases[] = {
    {"kit_allocator", false, false, std::chrono::microseconds(0)},
    {"renderers_allocator", true, false, std::chrono::microseconds(0)},
    {"slow_receive", false, true, std::chrono::microseconds(0)},
    {"timed_frames", false, false, std::chrono::microseconds(300)},
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class PushPinCycleTest : public PushPinTest, public ::testing::WithParamInterface<CycleCase> {};

// Runs of a few granted frames each, stopped at random moments, then a run
// to the end: every frame once and in order, one end of stream after the
// last, nothing pushed while stopped, every buffer back.
TEST_P(PushPinCycleTest, StopPauseRunCyclesDeliverEveryFrameOnceAndInOrder) {
    constexpr LONG kFrames = 120;
    constexpr int kCycles = 20;  // at most 4 frames granted in each
    const CycleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(kFrames, c.renderersAllocator, c.interval));
    if (c.slowReceive) {
        m_renderer->SetReceiveHook(
            [](IMediaSample*) { std::this_thread::sleep_for(std::chrono::microseconds(500)); });
    }

    std::vector<HRESULT> answers;
    Watched("state changes", [&](rig::Worker& w) {
        std::mt19937 rng(20240601u);
        for (int i = 0; i < kCycles; ++i) {
            Pin()->Allow(static_cast<LONG>(rng() % 5));
            Pin()->SetQuiet(false);
            answers.push_back(m_source->Pause());
            w.Step("Pause");
            if (rng() % 2) {
                answers.push_back(m_source->Run(0));
                w.Step("Run");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
            if (rng() % 3 == 0) {
                answers.push_back(m_source->Pause());
                w.Step("Pause from running");
            }
            answers.push_back(m_source->Stop());
            w.Step("Stop");
            Pin()->SetQuiet(true);
            // A frame pushed after the Stop returned would show here.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        }
        Pin()->AllowAll();
        Pin()->SetQuiet(false);
        answers.push_back(m_source->Run(0));
        w.Step("Run to the end");
        // No step while waiting: a stream that never ends trips the watchdog.
        while (m_renderer->EndOfStreamCount() == 0) std::this_thread::yield();
        answers.push_back(m_source->Stop());
        w.Step("Stop at the end");
    });

    for (HRESULT hr : answers) EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(Sequence(kFrames), ReceivedFrames());
    const std::vector<StreamEvent> events = m_renderer->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(1, m_renderer->EndOfStreamCount());
    EXPECT_EQ(StreamEvent::EndOfStream, events.back());
    EXPECT_EQ(kCycles + 1, Pin()->Runs());
    EXPECT_EQ(0, Pin()->FilledWhileQuiet());
    ExpectEveryBufferBack();
}

INSTANTIATE_TEST_SUITE_P(Cases, PushPinCycleTest, ::testing::ValuesIn(kCycleCases),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                             return std::string(info.param.name);
                         });

// A renderer that keeps every sample leaves the thread waiting in
// GetDeliveryBuffer; Stop decommits, which ends that wait, and joins. The
// frame it waited for comes out in the next run.
TEST_F(PushPinTest, StopReleasesAThreadWaitingForABuffer) {
    constexpr LONG kFrames = kBuffers + 2;
    ASSERT_NO_FATAL_FAILURE(Connect(kFrames, /*renderersAllocator=*/false));
    m_renderer->SetHoldSamples(true);
    auto* alloc = static_cast<CMemAllocator*>(Pin()->Allocator());
    Pin()->AllowAll();

    HRESULT paused = E_PENDING, stopped = E_PENDING;
    bool waited = false;
    Watched("stop while waiting for a buffer", [&](rig::Worker& w) {
        paused = m_source->Pause();
        w.Step("Pause");
        waited = Eventually([&] { return alloc->GetWaiterCount() == 1; });
        w.Step("the thread waits for a buffer");
        stopped = m_source->Stop();
        w.Step("Stop");
    });
    EXPECT_EQ(S_OK, paused);
    ASSERT_TRUE(waited) << "the pin never waited for a buffer";
    EXPECT_EQ(S_OK, stopped);
    EXPECT_EQ(0, alloc->GetWaiterCount());
    EXPECT_EQ(Sequence(kBuffers), ReceivedFrames());
    EXPECT_EQ(0, m_renderer->EndOfStreamCount());

    m_renderer->ReleaseHeld();
    m_renderer->SetHoldSamples(false);
    ExpectEveryBufferBack();
    ASSERT_EQ(S_OK, m_source->Run(0));
    EXPECT_TRUE(Eventually([&] { return m_renderer->EndOfStreamCount() == 1; }));
    EXPECT_EQ(S_OK, m_source->Stop());
    EXPECT_EQ(Sequence(kFrames), ReceivedFrames());
}

// A Receive that blocks, and calls back into the source meanwhile, as a
// renderer or a grabber callback does: Stop waits for it, without holding
// anything that call needs, and returns once it does.
TEST_F(PushPinTest, StopWaitsForAReceiveInProgress) {
    ASSERT_NO_FATAL_FAILURE(Connect(10, /*renderersAllocator=*/false));
    std::atomic<bool> inReceive{false}, release{false}, stopReturned{false};
    std::atomic<HRESULT> stateAnswer{E_PENDING}, typeAnswer{E_PENDING};
    CountingSource* source = m_source.get();
    m_renderer->SetReceiveHook([&, source](IMediaSample*) {
        if (inReceive.exchange(true)) return;  // only the first frame blocks
        while (!release.load()) std::this_thread::yield();
        FILTER_STATE state;
        stateAnswer = source->GetState(0, &state);
        AM_MEDIA_TYPE mt = {};
        typeAnswer = source->Pin()->ConnectionMediaType(&mt);
        FreeMediaTypeContents(&mt);
    });
    Pin()->AllowAll();

    HRESULT ran = E_PENDING, stopped = E_PENDING;
    bool reached = false, stoppedTooSoon = false;
    Watched("stop during a Receive", [&](rig::Worker& w) {
        ran = m_source->Run(0);
        w.Step("Run");
        reached = Eventually([&] { return inReceive.load(); });
        w.Step("in Receive");
        std::thread stopper([&] {
            stopped = m_source->Stop();
            stopReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stoppedTooSoon = stopReturned.load();
        release = true;
        w.Step("Receive released");
        stopper.join();
        w.Step("Stop returned");
    });
    EXPECT_EQ(S_OK, ran);
    ASSERT_TRUE(reached) << "no frame reached Receive";
    EXPECT_FALSE(stoppedTooSoon) << "Stop returned while a frame was in Receive";
    EXPECT_EQ(S_OK, stopped);
    EXPECT_EQ(S_OK, stateAnswer.load());
    EXPECT_EQ(S_OK, typeAnswer.load());
    const std::vector<LONG> frames = ReceivedFrames();
    EXPECT_EQ(Sequence(static_cast<LONG>(frames.size())), frames);
    ExpectEveryBufferBack();
}

}  // namespace
