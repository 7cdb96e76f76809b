// Injected failures of what the filter depends on, each checked for its
// documented outcome and for leaving nothing behind: memory for the filter,
// its pins and the held frames' ring (a failing operator new, walked through every
// allocation a call makes), task memory for format blocks, the private
// allocator's sizing, commit and buffers, the upstream connection's type,
// and the renderer's allocator. LeakSanitizer (the asan tree) and valgrind
// check that no path leaks.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/unknown.h"
#include "filter/strandel.h"
#include "filter/video_header.h"
#include "include/strandel.h"
#include "tests/faults/failing_new.h"
#include "tests/harness/media_types.h"
#include "tests/harness/sample_props.h"
#include "tests/harness/test_allocator.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"
#include "tests/rig/strandel_rig.h"
#if !defined(_WIN32)
#include "compat/testing.h"
#endif

namespace {

using harness::kFourccYUY2;

constexpr LONG kWidth = 16;
constexpr LONG kHeight = 4;
// Far more allocations than any single call here makes; a walk that does
// not end before it has found an endless loop of retries.
constexpr size_t kMaxWalk = 200;

harness::TestMediaType Yuy2() {
    return harness::MakeVideoType(kFourccYUY2, kWidth, kHeight);
}

// The shared rig with one upstream buffer, connected with this file's type.
class Rig : public rig::Rig {
public:
    Rig() : rig::Rig(rig::RigOptions{1}) {}
    using rig::Rig::Connect;
    HRESULT Connect() { return Connect(Yuy2()); }
};

// A standalone sample holding one YUY2 frame of kWidth x kHeight.
ComPtr<harness::TestSample> Frame(uint32_t seed) {
    return harness::MakeSample(harness::FrameBytes(kFourccYUY2, kWidth, kHeight, seed));
}

// One line per test for the reliability report.
void Injected(const char* what, int count) {
    std::printf("faults: %s: %d injected\n", what, count);
}

// References others hold on a sample we hold one of.
ULONG OtherReferences(IMediaSample* sample) {
    sample->AddRef();
    return sample->Release() - 1;
}

// ---- memory for the filter and its pins ----------------------------------

TEST(AllocationFaults, CreateInstanceFailsCleanlyAtEveryAllocation) {
    const LONG before = CBaseObject::ObjectsActive();
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        HRESULT hr = S_OK;
        CUnknown* object = nullptr;
        {
            faults::AllocationFault fault(n);
            try {
                object = CStrandel::CreateInstance(nullptr, &hr);
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << "bad_alloc escaped CreateInstance at allocation " << n + 1;
            }
            if (!faults::FailureInjected()) {
                ASSERT_NE(object, nullptr);
                delete object;  // never referenced: deleted the way a failed factory would
                break;
            }
        }
        ++failures;
        EXPECT_EQ(object, nullptr) << "allocation " << n + 1;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n + 1;
        delete object;
        EXPECT_EQ(CBaseObject::ObjectsActive(), before) << "allocation " << n + 1;
    }
    EXPECT_GT(failures, 0u);
    RecordProperty("faults", static_cast<int>(failures));
    std::printf("faults: CreateInstance: %zu injected (failed allocations)\n", failures);
}

TEST(AllocationFaults, GetPinFailsWithoutPinsAndALaterCallRetries) {
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        HRESULT hr = S_OK;
        CStrandel* filter = static_cast<CStrandel*>(CStrandel::CreateInstance(nullptr, &hr));
        ASSERT_NE(filter, nullptr);
        ComPtr<IBaseFilter> base;
        ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IBaseFilter, base.put_void()), S_OK);
        CBasePin* pin = nullptr;
        bool threw = false;
        {
            faults::AllocationFault fault(n);
            try {
                pin = filter->GetPin(0);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!faults::FailureInjected()) {
                EXPECT_NE(pin, nullptr);
                break;
            }
        }
        ++failures;
        EXPECT_FALSE(threw) << "bad_alloc escaped GetPin at allocation " << n + 1
                            << " (a pin member that allocates while the pin is built)";
        EXPECT_EQ(pin, nullptr) << "allocation " << n + 1;
        // The filter is whole: the next call makes both pins.
        EXPECT_NE(filter->GetPin(0), nullptr) << "allocation " << n + 1;
        EXPECT_NE(filter->GetPin(1), nullptr) << "allocation " << n + 1;
    }
    EXPECT_GT(failures, 0u);
    std::printf("faults: GetPin: %zu injected (failed allocations)\n", failures);
}

// A filter joining a graph keeps the name it is given: that copy may fail.
TEST(AllocationFaults, JoinFilterGraphLetsNoExceptionOut) {
    Rig rig;
    ComPtr<harness::TestGraph> graph = harness::TestGraph::Create();
    const wchar_t* name = L"a filter name long enough to need memory of its own";
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        HRESULT hr = S_OK;
        bool threw = false;
        {
            faults::AllocationFault fault(n);
            try {
                hr = rig.base()->JoinFilterGraph(graph.get(), name);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!faults::FailureInjected()) break;
        }
        ++failures;
        EXPECT_FALSE(threw) << "bad_alloc escaped IBaseFilter::JoinFilterGraph at allocation "
                            << n + 1;
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
    }
    (void)rig.base()->JoinFilterGraph(nullptr, nullptr);  // leave as the rig's graph expects
    std::printf("faults: JoinFilterGraph: %zu injected (failed allocations)\n", failures);
}

// ---- room in the held frames' ring that cannot be had ------------------

struct RingCase {
    const char* name;
    LONG count;
    LONG delay;
};

class HeldRingFaultTest : public ::testing::TestWithParam<RingCase> {};

// The filter's Receive is called directly (the harness allocates too, so
// the fault is armed around the one call), holding the first frame of an
// empty line: walking every allocation meets the ring's first room.
TEST_P(HeldRingFaultTest, SampleReleasedOnTheSpotAndNothingDelivered) {
    const RingCase c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.SetQueue(c.count, c.delay), S_OK);
    const LONG privateFree = StrandelProbe::PrivateFreeCount(rig.filter());
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        ComPtr<harness::TestSample> in = Frame(static_cast<uint32_t>(n + 1));
        ASSERT_TRUE(in);
        HRESULT hr = E_PENDING;
        {
            faults::AllocationFault fault(n);
            hr = rig.filter()->Receive(in.get());
            if (!faults::FailureInjected()) break;
        }
        ++failures;
        EXPECT_EQ(hr, S_OK) << "allocation " << n + 1;  // a lost frame is no error upstream
        EXPECT_EQ(OtherReferences(in.get()), 0u) << "input sample kept";
        EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
        if (c.delay > 0) {
            EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), privateFree);
        }
    }
    EXPECT_GT(failures, 0u) << "no allocation met: the ring had room already";
    std::printf("faults: held frames' ring, %s: %zu injected (failed allocations)\n", c.name,
                failures);
}

// At delay 0 a frame passes straight through and needs no room.
const RingCase kRingCases[] = {
    {"DelayOne", 3, 1},
    {"DelayTwo", 4, 2},
};

INSTANTIATE_TEST_SUITE_P(Delays, HeldRingFaultTest, ::testing::ValuesIn(kRingCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the private allocator -------------------------------------------------

TEST(PrivateAllocatorFaults, SetupUnconnectedIsNotConnected) {
    Rig rig;
    EXPECT_EQ(rig.filter()->SetupPrivateAllocator(), VFW_E_NOT_CONNECTED);
}

// SetProperties refuses while one of its buffers is out (a frame on its way
// to the renderer): buffers for larger frames are set up with a fresh
// allocator, and the buffer that was out stays valid and goes back to the
// old one. A new count alone is had in place, with the buffer out.
TEST(PrivateAllocatorFaults, ASetupWithABufferOutTakesAFreshAllocator) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    IMemAllocator* old = StrandelProbe::PrivateAllocator(rig.filter());
    ComPtr<IMemAllocator> oldRef(old);
    ComPtr<IMediaSample> kept;
    ASSERT_EQ(old->GetBuffer(kept.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(rig.SetQueue(4, 2), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateAllocator(rig.filter()), old);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);  // and the one out
    rig.DisconnectAll();
    ASSERT_EQ(rig.Connect(harness::MakeVideoType(kFourccYUY2, 2 * kWidth, 2 * kHeight)), S_OK);
    EXPECT_NE(StrandelProbe::PrivateAllocator(rig.filter()), old);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 4);
    BYTE* data = nullptr;
    EXPECT_EQ(kept->GetPointer(&data), S_OK);
    std::fill(data, data + kept->GetSize(), BYTE{0x5a});  // still its memory
    kept = nullptr;
    Injected("private allocator SetProperties with a buffer out", 1);
}

// Commit allocates every buffer: walk a failure through all of it.
TEST(PrivateAllocatorFaults, CommitOutOfMemoryAtEveryAllocation) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        HRESULT hr = E_PENDING;
        bool threw = false;
        {
            faults::AllocationFault fault(n);
            try {
                hr = rig.SetQueue(3 + static_cast<LONG>(n % 2), 1);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!faults::FailureInjected()) {
                EXPECT_EQ(hr, S_OK);
                break;
            }
        }
        ++failures;
        EXPECT_FALSE(threw) << "bad_alloc escaped SetStatus at allocation " << n + 1;
        EXPECT_EQ(hr, E_INVALIDARG) << "allocation " << n + 1;
        const QUEUE_SETTINGS q = rig.Queue();
        EXPECT_EQ(q.lBufferCount, 2);
        EXPECT_EQ(q.lDelay, 1);
        // Restored with the line it ran with: two buffers committed again,
        // and a frame is held in one of them.
        EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 2);
        ComPtr<harness::TestSample> in = Frame(1);
        EXPECT_EQ(rig.filter()->Receive(in.get()), S_OK);
        EXPECT_EQ(OtherReferences(in.get()), 0u);
        EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 1);
        rig.filter()->FlushQueue();
    }
    EXPECT_GT(failures, 0u);
    std::printf("faults: private allocator Commit: %zu injected (failed allocations)\n", failures);
}

// A longer delay in time grows the line with the frames held: walk a
// failure through every allocation of the growth. Each one answers
// E_OUTOFMEMORY with nothing lost: the delay in force, its frames and its
// memory stay, and the old line goes on delivering each frame on time.
TEST(PrivateAllocatorFaults, GrowingTheLineInTimeOutOfMemoryKeepsTheOldLine) {
    Rig rig;
    harness::VideoTypeOptions options;
    options.avgTimePerFrame = 40;
    ASSERT_EQ(rig.Connect(harness::MakeVideoType(kFourccYUY2, kWidth, kHeight, options)), S_OK);
    IStrandelDelay* delay = rig.delay();
    ASSERT_EQ(delay->SetDelayTime(100), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    uint32_t seed = 0;
    auto push = [&] {
        harness::SampleProps props;
        props.start = REFERENCE_TIME{40} * seed;
        ++seed;
        return rig.PushFrame(seed, props);
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(push(), S_OK);  // three held: 0, 40, 80
    auto memory = [&] {
        STRANDEL_STATS stats = {};
        stats.cbSize = sizeof(stats);
        EXPECT_EQ(rig.stats()->GetStats(&stats), S_OK);
        return stats.llMemoryHeld;
    };
    const LONGLONG before = memory();
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        HRESULT hr = E_PENDING;
        {
            faults::AllocationFault fault(n);
            hr = delay->SetDelayTime(300);
            if (!faults::FailureInjected()) {
                EXPECT_EQ(hr, S_OK);
                break;
            }
        }
        ++failures;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n + 1;
        LONGLONG time = 0;
        EXPECT_EQ(delay->GetDelayTime(&time), S_OK);
        EXPECT_EQ(time, 100);
        EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 3);
        EXPECT_EQ(memory(), before);
        // The old line: the frame three back comes out with this one.
        const size_t delivered = rig.renderer()->ReceiveCount();
        ASSERT_EQ(push(), S_OK);
        ASSERT_EQ(rig.renderer()->ReceiveCount(), delivered + 1);
        EXPECT_EQ(rig.renderer()->Received().back().buffer, rig.Frame(seed - 3));
    }
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 3);  // grown with its frames
    std::printf("faults: growing the line in time: %zu injected (failed allocations)\n", failures);
}

// GetBuffer on a decommitted private allocator: each delayed frame is
// skipped (and counted) and its sample given back.
TEST(PrivateAllocatorFaults, GetBufferRefusedSkipsTheFrame) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    ASSERT_EQ(StrandelProbe::PrivateAllocator(rig.filter())->Decommit(), S_OK);
    for (int i = 0; i < 3; ++i) {
        ComPtr<harness::TestSample> in = Frame(static_cast<uint32_t>(i));
        EXPECT_EQ(rig.filter()->Receive(in.get()), S_OK);
        EXPECT_EQ(OtherReferences(in.get()), 0u);
    }
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 0);
    STRANDEL_STATS stats = {};
    stats.cbSize = sizeof(stats);
    ASSERT_EQ(static_cast<IStrandelStats*>(rig.filter())->GetStats(&stats), S_OK);
    EXPECT_EQ(stats.llDroppedNoBuffer, 3);
    Injected("private allocator GetBuffer refused", 3);
}

// ---- the renderer's allocator ----------------------------------------------

struct RendererFault {
    const char* name;
    void (*set)(harness::AllocatorKnobs*);
};

class RendererAllocatorFaultTest : public ::testing::TestWithParam<RendererFault> {};

// The renderer's allocator refuses or short-changes: the connection either
// fails with the renderer left unconnected or goes on (the kit falls back
// to its own allocator); a frame pushed then is delivered or refused, and
// every sample of both allocators comes back.
TEST_P(RendererAllocatorFaultTest, ConnectionOrFrameFailsCleanly) {
    const RendererFault& c = GetParam();
    Rig rig;
    harness::AllocatorKnobs knobs;
    c.set(&knobs);
    rig.renderer()->Allocator()->SetKnobs(knobs);
    ASSERT_EQ(rig.source()->ConnectTo(rig.filter()->GetPin(0), Yuy2().get()), S_OK);
    const HRESULT hr = rig.filter()->GetPin(1)->Connect(rig.renderer()->Pin(), nullptr);
    HRESULT pause = E_PENDING, push = E_PENDING;
    if (FAILED(hr)) {
        EXPECT_FALSE(rig.renderer()->IsConnected());
    } else {
        pause = rig.base()->Pause();
        (void)rig.source()->OwnAllocator()->Commit();  // refused again if already committed
        const std::vector<BYTE> frame = harness::FrameBytes(kFourccYUY2, kWidth, kHeight, 1);
        push = rig.source()->Push(frame);
        (void)rig.base()->Stop();
    }
    EXPECT_EQ(rig.source()->OwnAllocator()->Outstanding(), 0);
    EXPECT_EQ(rig.renderer()->Allocator()->Outstanding(), 0);
    std::printf("faults: renderer allocator %s: 1 injected (connect 0x%08x, pause 0x%08x, push 0x%08x)\n",
                c.name, static_cast<unsigned>(hr), static_cast<unsigned>(pause),
                static_cast<unsigned>(push));
}

const RendererFault kRendererFaults[] = {
    {"SetPropertiesRefused", [](harness::AllocatorKnobs* k) { k->setProperties.hr = E_FAIL; }},
    {"CommitRefused", [](harness::AllocatorKnobs* k) { k->commit.hr = E_OUTOFMEMORY; }},
    {"BufferTooSmall", [](harness::AllocatorKnobs* k) { k->maxBufferSize = 16; }},
    {"NoBuffers", [](harness::AllocatorKnobs* k) { k->maxBuffers = 0; }},
    {"GetBufferRefused", [](harness::AllocatorKnobs* k) { k->getBuffer.hr = VFW_E_TIMEOUT; }},
};

INSTANTIATE_TEST_SUITE_P(Knobs, RendererAllocatorFaultTest, ::testing::ValuesIn(kRendererFaults),
                         [](const ::testing::TestParamInfo<RendererFault>& info) {
                             return std::string(info.param.name);
                         });

// ---- task memory: format blocks and the connection type -------------------
#if !defined(_WIN32)

class TaskMemFault {
public:
    explicit TaskMemFault(size_t n) { compat_testing::FailTaskMemAllocAfter(n); }
    ~TaskMemFault() { compat_testing::ResetFaults(); }
};

TEST(TaskMemoryFaults, RecordedTypeWithoutBlockIsStillRecorded) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    const size_t blocks = compat_testing::TaskMemBlocksOutstanding();
    const harness::TestMediaType wide = harness::MakeVideoType(kFourccYUY2, 2 * kWidth, kHeight);
    {
        TaskMemFault fault(0);
        EXPECT_EQ(rig.control()->SetOutputMediaType(wide.get()), S_OK);
    }
    // The output side does not propose a type that describes no picture:
    // it proposes the input's own.
    CMediaType proposed;
    EXPECT_EQ(rig.filter()->GetMediaType(0, &proposed), S_OK);
    EXPECT_NE(proposed.pbFormat, nullptr);
    // Each frame's copy is refused for want of a header; the frame still
    // goes out and every sample comes back.
    ComPtr<harness::TestSample> in = Frame(1);
    ComPtr<harness::TestSample> out = harness::MakeSample(4 * kWidth * kHeight);
    EXPECT_EQ(rig.filter()->CopySample(in.get(), out.get(), 0), E_UNEXPECTED);
    EXPECT_EQ(OtherReferences(in.get()), 0u);
    proposed.ResetFormatBuffer();
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), blocks) << "task memory leaked";
    Injected("format block of IStrandel::SetOutputMediaType", 1);
}

TEST(TaskMemoryFaults, ProposedTypeCopyWithoutBlockIsSOk) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    CMediaType proposed;
    {
        TaskMemFault fault(0);
        EXPECT_EQ(rig.filter()->GetMediaType(0, &proposed), S_OK);
    }
    EXPECT_EQ(proposed.pbFormat, nullptr);
    EXPECT_EQ(proposed.cbFormat, 0u);
    Injected("format block of GetMediaType", 1);
}

// A resize works from what the connections recorded, so it needs no task
// memory (and no pin's lock): with every task allocation failing it still
// goes through, and leaves no block behind.
TEST(TaskMemoryFaults, AResizeNeedsNoTaskMemory) {
    Rig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    const size_t blocks = compat_testing::TaskMemBlocksOutstanding();
    HRESULT hr = E_PENDING;
    {
        TaskMemFault fault(0);
        hr = rig.SetQueue(4, 2);
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 4);
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), blocks);
}

// The page list is one task-memory block: without it the caller gets an
// empty list, never a count that promises an array.
TEST(TaskMemoryFaults, PageListWithoutMemoryIsEmpty) {
    Rig rig;
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(rig.filter()->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages,
                                                        pages.put_void()),
              S_OK);
    const size_t blocks = compat_testing::TaskMemBlocksOutstanding();
    CAUUID uuids = {5, reinterpret_cast<GUID*>(&uuids)};
    HRESULT hr = S_OK;
    {
        TaskMemFault fault(0);
        hr = pages->GetPages(&uuids);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(uuids.cElems, 0u);
    EXPECT_EQ(uuids.pElems, nullptr);
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), blocks);
    Injected("the page list of ISpecifyPropertyPages::GetPages", 1);
}

#endif  // !_WIN32

}  // namespace
