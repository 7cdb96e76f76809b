// The filter while other threads steer it: the renderer announcing pitches
// and an application changing the settings as frames stream, calls into the
// filter from inside the renderer's Receive while the graph stops, threads
// racing for a new filter's pins, and type enumeration while the input
// reconnects. Fixed amounts of work; ThreadSanitizer (host) watches the
// data, and a watchdog turns a deadlock into a failure with a message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "base/unknown.h"
#include "tests/filter/strandel_rig.h"
#include "tests/rig/watchdog.h"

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

using rig::WithinDeadline;

// The delay in time and the budget changed live, and the delay switched
// to frames and back, while frames stream: every frame delivered is one
// that was pushed, whole and in order, and each received frame is at any
// moment delivered, dropped or held.
TEST(Threads, TheDelayInTimeChangesLiveWhileStreaming) {
    Rig rig;
    VideoTypeOptions opts;
    opts.avgTimePerFrame = 40;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 16, 4, opts)), S_OK);
    IStrandelDelay* delay = rig.delay();
    ASSERT_EQ(delay->SetDelayTime(200), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::atomic<bool> done{false};
    std::thread application([&] {
        for (int i = 0; !done; ++i) {
            switch (i % 4) {
            case 0: EXPECT_EQ(delay->SetDelayTime(500), S_OK); break;
            case 1: EXPECT_EQ(delay->SetDelayTime(200), S_OK); break;
            case 2: EXPECT_EQ(rig.SetQueue(0, 3, QUEUESETTINGS_DELAY), S_OK); break;
            default: EXPECT_EQ(delay->SetMemoryBudget(1 << 20), S_OK); break;
            }
            const STRANDEL_STATS stats = ftest::Stats(rig);
            EXPECT_GE(stats.llReceived, stats.llDelivered);
            EXPECT_TRUE(stats.lDelay == 0 || stats.lDelay < stats.lBufferCount);
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        harness::SampleProps props;
        props.start = REFERENCE_TIME{40} * i;
        EXPECT_EQ(rig.PushFrame(static_cast<uint32_t>(i + 1), props), S_OK);
        EXPECT_EQ(rig.UpstreamOutstanding(), 0);
    }
    done = true;
    application.join();
    int last = 0;
    for (const harness::ReceivedSample& s : rig.renderer()->Received()) {
        int seed = 0;
        for (int i = last + 1; i <= kFrames && seed == 0; ++i) {
            if (s.buffer == rig.Frame(static_cast<uint32_t>(i))) seed = i;
        }
        EXPECT_GT(seed, last) << "a frame unknown, or out of order";
        last = seed;
    }
    const STRANDEL_STATS stats = ftest::Stats(rig);
    EXPECT_EQ(stats.llReceived, stats.llDelivered + stats.llDroppedDelayLowered +
                                    stats.llDroppedLineEmptied + stats.llDroppedNoBuffer +
                                    stats.llDroppedDidNotFit + stats.llDroppedCopyRefused +
                                    stats.lHeld);
}

// Every method of IStrandel, IVLStatus, IStrandelDelay and IStrandelStats, called from
// inside the renderer's Receive (a Sample Grabber callback does this) while
// another thread stops the filter: Stop holds the filter lock and waits for
// the streaming thread, which must not wait for the filter lock in turn.
struct InsideReceiveCall {
    const char* name;
    void (*call)(Rig& rig);
};

const InsideReceiveCall kInsideReceive[] = {
    {"SetStatusQueue", [](Rig& rig) { EXPECT_EQ(rig.SetQueue(3, 1), S_OK); }},
    {"SetStatusCopyFlags", [](Rig& rig) { EXPECT_EQ(rig.SetCopyFlags(0), S_OK); }},
    {"GetStatus", [](Rig& rig) { EXPECT_EQ(rig.Queue().lBufferCount, 0); }},
    {"SetOutputMediaType",
     [](Rig& rig) {
         const harness::TestMediaType mt = MakeVideoType(kFourccYUY2, 16, 4);
         EXPECT_EQ(rig.control()->SetOutputMediaType(mt.get()), S_OK);
     }},
    {"GetRendererFrameSize",
     [](Rig& rig) {
         LONG pitch = 0, height = 0;
         EXPECT_EQ(rig.control()->GetRendererFrameSize(&pitch, &height), E_FAIL);
     }},
    {"GetStats", [](Rig& rig) { EXPECT_EQ(ftest::Stats(rig).llReceived, 1); }},
    {"SetDelayTime",
     [](Rig& rig) {
         IStrandelDelay* delay = rig.delay();
         // The frame under way has no stamp, its type no frame rate.
         EXPECT_EQ(delay->SetDelayTime(2000000), VFW_E_SAMPLE_TIME_NOT_SET);
         EXPECT_EQ(delay->SetMemoryBudget(1 << 24), S_OK);
         LONGLONG time = 0;
         EXPECT_EQ(delay->GetDelayTime(&time), S_FALSE);
     }},
    {"QueryAccept",
     [](Rig& rig) {
         const harness::TestMediaType mt = MakeVideoType(kFourccYUY2, 32, 4);
         EXPECT_EQ(rig.out()->QueryAccept(mt.get()), S_OK);
     }},
    {"EnumMediaTypes",
     [](Rig& rig) {
         ComPtr<IEnumMediaTypes> types;
         EXPECT_EQ(rig.out()->EnumMediaTypes(types.put()), S_OK);
     }},
    {"ConnectionMediaType",
     [](Rig& rig) {
         AM_MEDIA_TYPE mt;
         EXPECT_EQ(rig.in()->ConnectionMediaType(&mt), S_OK);
         harness::FreeMediaTypeContents(&mt);
     }},
};

class InsideReceive : public testing::TestWithParam<InsideReceiveCall> {};

TEST_P(InsideReceive, NeverWaitsForAStopInProgress) {
    Rig rig;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::promise<void> entered;
    std::atomic<bool> once{false};
    rig.renderer()->SetReceiveHook([&](IMediaSample*) {
        if (once.exchange(true)) return;
        entered.set_value();
        // Give Stop time to take the filter lock and wait for us.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GetParam().call(rig);
    });
    std::future<void> inside = entered.get_future();
    std::thread stopper([&] {
        inside.wait();
        EXPECT_EQ(rig.base()->Stop(), S_OK);
    });
    WithinDeadline(GetParam().name, [&] { EXPECT_EQ(rig.PushFrame(1), S_OK); });
    stopper.join();
    rig.renderer()->SetReceiveHook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, InsideReceive, testing::ValuesIn(kInsideReceive),
                         [](const testing::TestParamInfo<InsideReceiveCall>& info) {
                             return std::string(info.param.name);
                         });

// Several threads asking a new filter for its pins at the same moment get
// one pair, the same for all, and nothing is left over when it goes.
TEST(Threads, ANewFilterMakesOnePairOfPinsWhoeverAsksFirst) {
    const LONG before = CBaseObject::ObjectsActive();
    for (int round = 0; round < 100; ++round) {
        ftest::FilterHandle filter;
        constexpr int kThreads = 4;
        std::atomic<int> ready{0};
        std::vector<IPin*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                ComPtr<IPin> pin;
                if (t % 3 == 0) {
                    EXPECT_EQ(filter.base()->FindPin(L"In", pin.put()), S_OK);
                } else if (t % 3 == 1) {
                    ComPtr<IEnumPins> pins;
                    ASSERT_EQ(filter.base()->EnumPins(pins.put()), S_OK);
                    ULONG fetched = 0;
                    EXPECT_EQ(pins->Next(1, pin.put(), &fetched), S_OK);
                } else {
                    pin = filter->GetPin(0);
                }
                seen[t] = pin.get();
            });
        }
        for (std::thread& t : threads) t.join();
        const std::set<IPin*> distinct(seen.begin(), seen.end());
        ASSERT_EQ(distinct.size(), 1u) << "round " << round;
        EXPECT_EQ(*distinct.begin(), static_cast<IPin*>(filter->GetPin(0)));
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// The output's types are enumerated (a graph editor, an application) while
// the graph thread reconnects the input with other sizes: each type handed
// out is a whole video type, never one read from a block being freed.
TEST(Threads, OutputTypesAreWholeWhileTheInputReconnects) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(MakeVideoType(kFourccYUY2, 16, 4)), S_OK);
    std::atomic<bool> done{false};
    std::thread enumerator([&] {
        while (!done) {
            ComPtr<IEnumMediaTypes> types;
            ASSERT_EQ(rig.out()->EnumMediaTypes(types.put()), S_OK);
            AM_MEDIA_TYPE* mt = nullptr;
            ULONG fetched = 0;
            if (types->Next(1, &mt, &fetched) == S_OK && fetched == 1) {
                const CMediaType type(*mt);
                EXPECT_EQ(rig.filter()->CheckInputType(&type), S_OK);
                DeleteMediaType(mt);
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(rig.source()->Disconnect(), S_OK);
        ASSERT_EQ(rig.ConnectInput(MakeVideoType(i % 2 ? harness::kFourccYV12 : kFourccYUY2,
                                                 16 + 2 * (i % 5), 4)),
                  S_OK);
    }
    done = true;
    enumerator.join();
}

// A quality sink set on the output pin takes the renderer's messages
// instead of the filter upstream.
class RecordingSink final : public IQualityControl {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IQualityControl) {
            *ppv = static_cast<IQualityControl*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override {
        from = pSelf;
        last = q;
        ++count;
        return S_OK;
    }
    STDMETHODIMP SetSink(IQualityControl*) override { return E_NOTIMPL; }

    IBaseFilter* from = nullptr;
    Quality last = {};
    int count = 0;
};

TEST(Quality, ASinkTakesTheMessagesInsteadOfUpstream) {
    Rig rig;
    ASSERT_EQ(rig.Connect(MakeVideoType(kFourccYUY2, 16, 4)), S_OK);
    ComPtr<IQualityControl> pin;
    ASSERT_EQ(rig.out()->QueryInterface(IID_IQualityControl, pin.put_void()), S_OK);
    const Quality q = {Famine, 800, 20000, 40000};
    // The harness's source has no IQualityControl: upstream there is no one.
    EXPECT_EQ(pin->Notify(nullptr, q), VFW_E_NOT_FOUND);
    RecordingSink sink;
    ASSERT_EQ(pin->SetSink(&sink), S_OK);
    EXPECT_EQ(pin->Notify(nullptr, q), S_OK);
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(sink.from, rig.base());
    EXPECT_EQ(sink.last.Proportion, 800);
    ASSERT_EQ(pin->SetSink(nullptr), S_OK);
    EXPECT_EQ(pin->Notify(nullptr, q), VFW_E_NOT_FOUND);
    EXPECT_EQ(sink.count, 1);
}

}  // namespace
