// CMemAllocator and its samples: property negotiation, commit/decommit,
// waiting and non-waiting GetBuffer, lifetime of memory and allocator while
// samples are out, and the full property set of a sample.
#include "base/memalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "base/comptr.h"
#include "base/mediatype.h"
#include "tests/base/counting_unknown.h"

#ifndef _WIN32
#  include "compat/testing.h"
#endif

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

// Generous: only a hang (a real fault) gets near it.
constexpr std::chrono::seconds kWatchdog{20};


// The defaults, alignment 1 and no prefix, leave a size as it is: Props(1, 100) is granted 100
// bytes.
ALLOCATOR_PROPERTIES Props(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = count;
    p.cbBuffer = size;
    p.cbAlign = align;
    p.cbPrefix = prefix;
    return p;
}

// Waits for fut. If it does not finish in time, the test fails and
// `unstick` (a Decommit, typically) is run to free the blocked thread; if
// even that does not help, the program stops rather than hang the run.
template <class T, class U>
T GetBounded(std::future<T>& fut, U unstick) {
    // A future from std::async waits for its thread when destroyed, so a test can't simply leave a
    // blocked call behind. ADD_FAILURE notes the fault and carries on, which lets unstick run and
    // the thread end.
    if (fut.wait_for(kWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << "call did not return; unsticking it";
        unstick();
        if (fut.wait_for(kWatchdog) != std::future_status::ready) {
            std::fprintf(stderr, "call still blocked after unstick; aborting\n");
            std::abort();
        }
    }
    return fut.get();
}

// Runs f on another thread, bounded as above.
template <class F, class U>
auto Bounded(F f, U unstick) -> decltype(f()) {
    // The launch policy matters: a deferred call would have no thread of its own, and wait_for
    // would answer deferred instead of ready.
    auto fut = std::async(std::launch::async, f);
    return GetBounded(fut, unstick);
}

// Each test gets a fresh allocator under two pointers. m_alloc owns the reference; m_impl owns
// nothing and is there for the counters and Resize, which IMemAllocator lacks, so it is good only
// while something keeps the allocator alive.
class MemAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        m_impl = new CMemAllocator(L"test allocator", nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        m_alloc = m_impl;  // our reference
    }
    void TearDown() override {
        // Unblocks anything left waiting; always S_OK.
        if (m_alloc) m_alloc->Decommit();
    }

    // SetProperties + Commit for count buffers of size bytes.
    void Ready(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // the same test may only follow from this one.
        ALLOCATOR_PROPERTIES req = Props(count, size, align, prefix), act{};
        ASSERT_EQ(m_alloc->SetProperties(&req, &act), S_OK);
        ASSERT_EQ(m_alloc->Commit(), S_OK);
    }

    ComPtr<IMediaSample> Take(DWORD flags = AM_GBF_NOWAIT) {
        // ASSERT needs a function that returns void, hence EXPECT; on failure the caller gets an
        // empty pointer. The no-wait default makes an exhausted allocator fail at once where a
        // waiting call would hang the test.
        ComPtr<IMediaSample> s;
        EXPECT_EQ(m_alloc->GetBuffer(s.put(), nullptr, nullptr, flags), S_OK);
        return s;
    }

    // True once n GetBuffer calls are blocked in the allocator; false if
    // that does not happen within the watchdog (a GetBuffer that returned
    // instead of waiting, say).
    bool WaitForWaiters(LONG n) {
        // Tests call this before they release or decommit. Acting sooner could let GetBuffer find
        // the new state on its way in, and the wake-up of a sleeping thread would go untested.
        const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
        while (m_impl->GetWaiterCount() != n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    CMemAllocator* m_impl = nullptr;
    ComPtr<IMemAllocator> m_alloc;
};

// ---- properties -----------------------------------------------------------

TEST_F(MemAllocatorTest, PropertiesAreZeroBeforeAnySet) {
    // Filled with fives first, so the zeros below can only have come from GetProperties.
    ALLOCATOR_PROPERTIES p = Props(5, 5, 5, 5);
    ASSERT_EQ(m_alloc->GetProperties(&p), S_OK);
    EXPECT_EQ(p.cBuffers, 0);
    EXPECT_EQ(p.cbBuffer, 0);
    EXPECT_EQ(p.cbAlign, 0);
    EXPECT_EQ(p.cbPrefix, 0);
    EXPECT_EQ(m_alloc->GetProperties(nullptr), E_POINTER);
}

TEST_F(MemAllocatorTest, SetPropertiesRejectsNullPointers) {
    ALLOCATOR_PROPERTIES p = Props(1, 1);
    EXPECT_EQ(m_alloc->SetProperties(nullptr, &p), E_POINTER);
    EXPECT_EQ(m_alloc->SetProperties(&p, nullptr), E_POINTER);
}

struct BadPropsCase {
    const char* name;
    ALLOCATOR_PROPERTIES req;
    HRESULT hr;
};

// The overflow rows sit at the edge of a 32-bit LONG. 2147483647 + 1 is too large for prefix and
// size together, and 2147483645 rounded up to 16 would be 2147483648. The last row has no size at
// all: there the prefix, rounded up to a multiple of 1 << 30, reaches 2147483648. The smallest
// LONG has a single bit set, so a power-of-two test on the bits alone would let it through as an
// alignment.
const BadPropsCase kBadProps[] = {
    {"negative_count", Props(-1, 16), E_INVALIDARG},
    {"negative_size", Props(1, -16), E_INVALIDARG},
    {"negative_prefix", Props(1, 16, 1, -1), E_INVALIDARG},
    {"zero_align", Props(1, 16, 0), VFW_E_BADALIGN},
    {"odd_align", Props(1, 16, 3), VFW_E_BADALIGN},
    {"non_power_align", Props(1, 16, 24), VFW_E_BADALIGN},
    {"negative_align", Props(1, 16, -4), VFW_E_BADALIGN},
    {"min_long_align", Props(1, 16, std::numeric_limits<LONG>::min()), VFW_E_BADALIGN},
    {"too_many_buffers", Props(CMemAllocator::kMaxBuffers + 1, 16), E_OUTOFMEMORY},
    {"prefix_plus_size_overflows", Props(1, kLongMax, 1, 1), E_INVALIDARG},
    {"rounding_overflows", Props(1, kLongMax - 2, 16), E_INVALIDARG},
    {"max_size_and_prefix", Props(1, kLongMax, 1, kLongMax), E_INVALIDARG},
    {"aligned_prefix_overflows", Props(1, 0, 1 << 30, kLongMax), E_INVALIDARG},
};

class MemAllocatorBadProps : public MemAllocatorTest,
                             public ::testing::WithParamInterface<BadPropsCase> {};

TEST_P(MemAllocatorBadProps, AreRefusedAndChangeNothing) {
    ALLOCATOR_PROPERTIES req = GetParam().req;
    ALLOCATOR_PROPERTIES act = Props(77, 77, 77, 77);
    EXPECT_EQ(m_alloc->SetProperties(&req, &act), GetParam().hr);
    // A refusal must leave the state of a new allocator: zero properties, and a Commit that still
    // finds no size.
    ALLOCATOR_PROPERTIES now{};
    ASSERT_EQ(m_alloc->GetProperties(&now), S_OK);
    EXPECT_EQ(now.cBuffers, 0);
    EXPECT_EQ(now.cbBuffer, 0);
    EXPECT_EQ(m_alloc->Commit(), VFW_E_SIZENOTSET);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemAllocatorBadProps, ::testing::ValuesIn(kBadProps),
                         [](const ::testing::TestParamInfo<BadPropsCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // case names keep to these.
                             return std::string(info.param.name);
                         });

struct GrantCase {
    ALLOCATOR_PROPERTIES req;
    LONG grantedSize;
};

// Prefix and size together are rounded up to the alignment, then the prefix is taken off again: 4
// + 100 = 104 becomes 112, which leaves 108. In the large row 829440 is a multiple of 32, so a
// prefix of 16 needs 16 more bytes to fill the last unit. A size of 0 stays 0. At alignment 1
// nothing is rounded, so even the largest LONG passes.
const GrantCase kGrants[] = {
    {Props(1, 100), 100},
    {Props(3, 100, 16), 112},
    {Props(2, 100, 16, 4), 108},  // 4 + 108 = 112
    {Props(2, 128, 64, 0), 128},
    {Props(1, 1, 4096, 0), 4096},
    {Props(1, 0, 8, 0), 0},
    {Props(4, 720 * 576 * 2, 32, 16), 720 * 576 * 2 + 16},
    {Props(1, kLongMax, 1, 0), kLongMax},
};

class MemAllocatorGrant : public MemAllocatorTest,
                          public ::testing::WithParamInterface<GrantCase> {};

TEST_P(MemAllocatorGrant, GrantsRequestWithSizeRoundedToAlignment) {
    ALLOCATOR_PROPERTIES req = GetParam().req, act{};
    ASSERT_EQ(m_alloc->SetProperties(&req, &act), S_OK);
    EXPECT_EQ(act.cBuffers, req.cBuffers);
    EXPECT_EQ(act.cbBuffer, GetParam().grantedSize);
    EXPECT_EQ(act.cbAlign, req.cbAlign);
    EXPECT_EQ(act.cbPrefix, req.cbPrefix);
    ALLOCATOR_PROPERTIES now{};
    ASSERT_EQ(m_alloc->GetProperties(&now), S_OK);
    // The structure is four LONGs with no padding between them, so comparing the raw bytes is
    // sound.
    EXPECT_EQ(std::memcmp(&now, &act, sizeof(now)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemAllocatorGrant, ::testing::ValuesIn(kGrants));

TEST_F(MemAllocatorTest, SetPropertiesAcceptsTheSameStructForBoth) {
    // With one structure for both, the request must be read before the grant is written over it.
    // 10 rounded up to 8 gives 16.
    ALLOCATOR_PROPERTIES p = Props(2, 10, 8, 0);
    ASSERT_EQ(m_alloc->SetProperties(&p, &p), S_OK);
    EXPECT_EQ(p.cbBuffer, 16);
}

TEST_F(MemAllocatorTest, SetPropertiesIsRefusedWhileCommitted) {
    Ready(2, 64);
    ALLOCATOR_PROPERTIES req = Props(4, 32), act{};
    EXPECT_EQ(m_alloc->SetProperties(&req, &act), VFW_E_ALREADY_COMMITTED);
}

TEST_F(MemAllocatorTest, SetPropertiesIsRefusedWhileBuffersAreOut) {
    Ready(2, 64);
    ComPtr<IMediaSample> s = Take();
    // With a sample out the decommit stays pending, and the refusal changes from already committed
    // to buffers outstanding. The sample's return completes it, after which new properties are
    // taken.
    ASSERT_EQ(m_alloc->Decommit(), S_OK);
    ALLOCATOR_PROPERTIES req = Props(4, 32), act{};
    EXPECT_EQ(m_alloc->SetProperties(&req, &act), VFW_E_BUFFERS_OUTSTANDING);
    s.reset();
    EXPECT_EQ(m_alloc->SetProperties(&req, &act), S_OK);
}

// ---- commit and decommit ----------------------------------------------------

TEST_F(MemAllocatorTest, CommitNeedsCountAndSize) {
    EXPECT_EQ(m_alloc->Commit(), VFW_E_SIZENOTSET);
    // A zero count or a zero size is accepted as a property and refused only when Commit needs
    // memory for it.
    for (ALLOCATOR_PROPERTIES req : {Props(0, 64), Props(2, 0)}) {
        ALLOCATOR_PROPERTIES act{};
        ASSERT_EQ(m_alloc->SetProperties(&req, &act), S_OK);
        EXPECT_EQ(m_alloc->Commit(), VFW_E_SIZENOTSET);
    }
}

TEST_F(MemAllocatorTest, CommitAndDecommitAreIdempotent) {
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    Ready(2, 64);
    // A second Commit must not allocate again: the free count stays at 2 and doesn't become 4.
    EXPECT_EQ(m_alloc->Commit(), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 2);
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 0);
    EXPECT_EQ(m_alloc->Commit(), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 2);
}

TEST_F(MemAllocatorTest, GetBufferNeedsACommittedAllocator) {
    // The pointer starts with a non-null value, its own address, so the null checked below must
    // have been stored by the failing call.
    IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
    // Flags of 0 allow waiting, yet without a commit there is nothing to wait for, so the call has
    // to fail at once.
    EXPECT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(s, nullptr);
    Ready(1, 16);
    EXPECT_EQ(m_alloc->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    ASSERT_EQ(m_alloc->Decommit(), S_OK);
    EXPECT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST_F(MemAllocatorTest, CommitDuringPendingDecommitReusesTheMemory) {
    Ready(1, 256);
    ComPtr<IMediaSample> s = Take();
    BYTE* first = nullptr;
    ASSERT_EQ(s->GetPointer(&first), S_OK);
    ASSERT_EQ(m_alloc->Decommit(), S_OK);
    // The sample that is out holds the decommit open, and this Commit cancels it. The one buffer
    // is still in use, so the free count is 0 until it returns, and then the same address is
    // handed out again.
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 0);  // nothing new was allocated
    s.reset();
    EXPECT_EQ(m_impl->GetFreeCount(), 1);
    ComPtr<IMediaSample> again = Take();
    BYTE* second = nullptr;
    ASSERT_EQ(again->GetPointer(&second), S_OK);
    EXPECT_EQ(second, first);
}

// ---- GetBuffer --------------------------------------------------------------

TEST_F(MemAllocatorTest, NoWaitReturnsTimeoutWhenAllBuffersAreOut) {
    Ready(2, 32);
    ComPtr<IMediaSample> a = Take(), b = Take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Were the no-wait flag ignored, this call would sleep for good, since both buffers are held
    // by the same test. The helper thread turns that into a failure, and the Decommit wakes it.
    const HRESULT hr = Bounded(
        [&] {
            IMediaSample* c = nullptr;
            return m_alloc->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT);
        },
        [&] { m_alloc->Decommit(); });
    EXPECT_EQ(hr, VFW_E_TIMEOUT);
}

// Resize while committed, with samples out: growing adds free buffers at
// once; shrinking frees free ones now and the rest as they come back; the
// samples out stay valid throughout. Out of range is refused.
TEST_F(MemAllocatorTest, ResizeKeepsTheSamplesOutAndFreesTheRestAsTheyComeBack) {
    Ready(2, 32, 16, 8);
    const int64_t each = m_impl->BytesPerBuffer();
    // The prefix rounded up to the alignment, then the buffer as granted
    // (grown so prefix and buffer fill whole alignment units: 40).
    EXPECT_EQ(each, 16 + 40);
    ComPtr<IMediaSample> a = Take(), b = Take();
    ASSERT_TRUE(a && b);
    // Two buffers are out and two new ones are free: 4 * 56 = 224 bytes.
    ASSERT_EQ(m_impl->Resize(4), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 2);
    EXPECT_EQ(m_impl->AllocatedBytes(), 4 * each);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(m_alloc->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 4);

    // The new count of 1 is below the two samples out, which can't be taken from their holders.
    // Only the free pair goes, so 2 * 56 = 112 bytes stay for now.
    ASSERT_EQ(m_impl->Resize(1), S_OK);
    EXPECT_EQ(m_impl->GetFreeCount(), 0);  // both free ones went
    EXPECT_EQ(m_impl->AllocatedBytes(), 2 * each);
    BYTE* data = nullptr;
    ASSERT_EQ(a->GetPointer(&data), S_OK);
    std::fill(data, data + a->GetSize(), BYTE{0x5a});  // still its memory
    a = nullptr;  // beyond the count: freed on its way back
    EXPECT_EQ(m_impl->AllocatedBytes(), each);
    EXPECT_EQ(m_impl->GetFreeCount(), 0);
    b = nullptr;  // within it: listed free again
    EXPECT_EQ(m_impl->GetFreeCount(), 1);

    // Zero is refused here, although SetProperties accepts it and leaves the refusal to Commit.
    for (const LONG bad : {LONG{0}, LONG{-1}, LONG{CMemAllocator::kMaxBuffers + 1}}) {
        EXPECT_EQ(m_impl->Resize(bad), E_INVALIDARG) << bad;
    }
    EXPECT_EQ(m_impl->AllocatedBytes(), each);
}

// Decommit must fail a waiting GetBuffer even when a Commit follows at once
// (a stop and restart of the graph), so the streaming thread sees the stop.
class MemAllocatorDecommitWakes : public MemAllocatorTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(MemAllocatorDecommitWakes, WaitingGetBufferWithNotCommitted) {
    const bool recommit = GetParam();
    Ready(1, 32);
    ComPtr<IMediaSample> held = Take();
    auto fut = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        const HRESULT hr = m_alloc->GetBuffer(&s, nullptr, nullptr, 0);
        // A sample handed over by mistake goes straight back, so a failing test leaves no buffer
        // out.
        if (s) s->Release();
        return hr;
    });
    // EXPECT, not ASSERT, from here on: returning early would leave the
    // thread blocked and the future's destructor waiting for it.
    EXPECT_TRUE(WaitForWaiters(1)) << "GetBuffer did not wait for a sample";
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    // With the Commit following at once, a waiter that only looks at the committed state when it
    // wakes would find it set and sleep again. It has to learn that a decommit happened in
    // between. No sample can save it, as held keeps the only one.
    if (recommit) {
        EXPECT_EQ(m_alloc->Commit(), S_OK);
    }
    // A returning sample also signals; that frees the thread if Decommit
    // failed to.
    EXPECT_EQ(GetBounded(fut, [&] { held.reset(); }), VFW_E_NOT_COMMITTED);
    // The failing way out of GetBuffer must take its waiter off the count too.
    EXPECT_EQ(m_impl->GetWaiterCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemAllocatorDecommitWakes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "then_commit" : "alone");
                         });

TEST_F(MemAllocatorTest, WaitingGetBufferReceivesTheReleasedSample) {
    Ready(1, 32);
    ComPtr<IMediaSample> held = Take();
    // Kept only to compare addresses once held has let go; nothing is called through it.
    IMediaSample* heldRaw = held.get();
    auto fut = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        const HRESULT hr = m_alloc->GetBuffer(&s, nullptr, nullptr, 0);
        return std::make_pair(hr, s);
    });
    EXPECT_TRUE(WaitForWaiters(1)) << "GetBuffer did not wait for a sample";
    held.reset();
    // If the release didn't wake the thread, the Decommit does, and the result then shows
    // VFW_E_NOT_COMMITTED where S_OK is expected.
    auto [hr, s] = GetBounded(fut, [&] { m_alloc->Decommit(); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(s, heldRaw);
    if (s) s->Release();
}

TEST_F(MemAllocatorTest, TimesAreSetOnlyWhenBothAreGiven) {
    Ready(1, 16);
    REFERENCE_TIME start = 100, end = 200;
    ComPtr<IMediaSample> s;
    ASSERT_EQ(m_alloc->GetBuffer(s.put(), &start, &end, 0), S_OK);
    REFERENCE_TIME gs = 0, ge = 0;
    EXPECT_EQ(s->GetTime(&gs, &ge), S_OK);
    EXPECT_EQ(gs, 100);
    EXPECT_EQ(ge, 200);
    s.reset();
    // GetBuffer ignores a start without an end, whereas SetTime keeps one. As there is a single
    // buffer, this is the sample that carried 100 and 200 before, so the check also shows that
    // those times are gone.
    ASSERT_EQ(m_alloc->GetBuffer(s.put(), &start, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&gs, &ge), VFW_E_SAMPLE_TIME_NOT_SET);
}

TEST_F(MemAllocatorTest, FreshSampleHasFullLengthAndNoProperties) {
    // One buffer means that the second Take returns the sample dirtied by the first, so a property
    // left over would show.
    Ready(1, 48);
    {
        // Dirty every property, then give the sample back.
        ComPtr<IMediaSample> s = Take();
        REFERENCE_TIME a = 1, b = 2;
        LONGLONG ma = 3, mb = 4;
        ASSERT_EQ(s->SetTime(&a, &b), S_OK);
        ASSERT_EQ(s->SetMediaTime(&ma, &mb), S_OK);
        ASSERT_EQ(s->SetSyncPoint(TRUE), S_OK);
        ASSERT_EQ(s->SetPreroll(TRUE), S_OK);
        ASSERT_EQ(s->SetDiscontinuity(TRUE), S_OK);
        ASSERT_EQ(s->SetActualDataLength(5), S_OK);
        // An empty media type still counts as set: GetMediaType would answer S_OK until the sample
        // has gone back.
        CMediaType mt;
        ASSERT_EQ(s->SetMediaType(&mt), S_OK);
    }
    ComPtr<IMediaSample> s = Take();
    EXPECT_EQ(s->GetSize(), 48);
    // The length goes back to the whole buffer, not to the 5 set before and not to 0.
    EXPECT_EQ(s->GetActualDataLength(), 48);
    REFERENCE_TIME t0, t1;
    LONGLONG m0, m1;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(&pmt);
    EXPECT_EQ(s->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(pmt, nullptr);
}

// ---- returning samples ------------------------------------------------------

TEST_F(MemAllocatorTest, ExtraReleaseDoesNotReturnTheSampleTwice) {
    Ready(2, 16);
    IMediaSample* s = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // The pointer can be used after this because the committed allocator keeps its sample objects
    // for reuse.
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(s->Release(), 0u);  // one too many: must be ignored
    // A free sample counts from 0, so this pair brings it to zero a second time. That must not
    // list it as free again, or the free count would pass 2.
    EXPECT_EQ(s->AddRef(), 1u);   // a stray AddRef/Release pair on a free sample
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(m_impl->GetFreeCount(), 2);

    // If the free list held the sample twice, two GetBuffers could share it
    // and a third would succeed.
    ComPtr<IMediaSample> a = Take(), b = Take();
    EXPECT_NE(a.get(), b.get());
    IMediaSample* c = nullptr;
    EXPECT_EQ(m_alloc->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
}

TEST_F(MemAllocatorTest, ReleaseBufferRefusesSamplesItShouldNotTake) {
    Ready(1, 16);
    EXPECT_EQ(m_alloc->ReleaseBuffer(nullptr), E_POINTER);
    ComPtr<IMediaSample> s = Take();
    EXPECT_EQ(m_alloc->ReleaseBuffer(s.get()), E_INVALIDARG);  // still referenced

    HRESULT hr = S_OK;
    ComPtr<IMemAllocator> other(new CMemAllocator(L"other", nullptr, &hr));
    ALLOCATOR_PROPERTIES req = Props(1, 16), act{};
    ASSERT_EQ(other->SetProperties(&req, &act), S_OK);
    ASSERT_EQ(other->Commit(), S_OK);
    ComPtr<IMediaSample> foreign;
    ASSERT_EQ(other->GetBuffer(foreign.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(m_alloc->ReleaseBuffer(foreign.get()), E_INVALIDARG);
    // The one buffer is still with s, so a count of 0 shows that neither refused sample got onto
    // the free list.
    EXPECT_EQ(m_impl->GetFreeCount(), 0);
}

TEST_F(MemAllocatorTest, ReturnedSampleDropsItsMediaTypeReference) {
    Ready(1, 16);
    // Declared outside the block so that it outlives the sample that refers to it. Its count
    // starts at 1, the test's own reference.
    CountingUnknown unk;
    {
        ComPtr<IMediaSample> s = Take();
        CMediaType mt;
        // A plain assignment adds no reference, but CMediaType releases pUnk when it goes, so the
        // test adds one by hand. With the sample's copy that makes 3, and the end of the block
        // drops two of them.
        mt.pUnk = &unk;
        unk.AddRef();
        ASSERT_EQ(s->SetMediaType(&mt), S_OK);
        EXPECT_EQ(unk.refs(), 3u);
    }
    EXPECT_EQ(unk.refs(), 1u);
}

TEST_F(MemAllocatorTest, MemoryStaysUsableAfterDecommitUntilTheSampleIsBack) {
    // The grant is 4104 bytes, since 8 + 4104 = 4112 is a multiple of 16. The test writes the
    // prefix and just the 4096 bytes it asked for.
    Ready(2, 4096, 16, 8);
    ComPtr<IMediaSample> s = Take();
    ASSERT_EQ(m_alloc->Decommit(), S_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(s->GetPointer(&p), S_OK);
    // A freed buffer here is a use-after-free the sanitizers report.
    std::memset(p - 8, 0x5a, 8 + 4096);
    EXPECT_EQ(p[4095], 0x5a);
    EXPECT_EQ(m_impl->GetFreeCount(), 1);  // the idle buffer is kept with it
    s.reset();
    EXPECT_EQ(m_impl->GetFreeCount(), 0);  // last one back: memory freed
    EXPECT_EQ(m_alloc->Commit(), S_OK);    // and allocated afresh
    EXPECT_EQ(m_impl->GetFreeCount(), 2);
}

TEST_F(MemAllocatorTest, OutstandingSampleKeepsTheAllocatorAlive) {
    Ready(1, 64);
    ComPtr<IMediaSample> s = Take();
    // Counted while the sample is out, so the figure includes the allocator whose life is at
    // stake.
    const LONG objects = CBaseObject::ObjectsActive();
    m_alloc.reset();  // the last outside reference
    // From here only the sample keeps the allocator alive, so the bare pointer is cleared before
    // it can dangle. TearDown copes with the empty m_alloc.
    m_impl = nullptr;
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects);
    BYTE* p = nullptr;
    ASSERT_EQ(s->GetPointer(&p), S_OK);
    std::memset(p, 1, 64);
    s.reset();  // frees the allocator too
    // Exactly one object fewer. No Decommit was called, so the sample's return alone had to let
    // the allocator go.
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects - 1);
}

struct AlignCase {
    LONG align;
    LONG prefix;
};

class MemAllocatorAlign : public MemAllocatorTest,
                          public ::testing::WithParamInterface<AlignCase> {};

TEST_P(MemAllocatorAlign, BuffersAreAlignedAndPrefixIsWritable) {
    const LONG align = GetParam().align, prefix = GetParam().prefix;
    Ready(3, 1000, align, prefix);
    std::vector<ComPtr<IMediaSample>> samples;
    // The three are held together, so each buffer is looked at once; taken in turn, one buffer
    // could come back three times.
    for (int i = 0; i < 3; ++i) samples.push_back(Take());
    for (auto& s : samples) {
        BYTE* p = nullptr;
        ASSERT_EQ(s->GetPointer(&p), S_OK);
        // It is the data that is aligned, not the prefix in front of it: with alignment 64 and
        // prefix 100 the prefix starts 100 bytes before a multiple of 64.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(align), 0u);
        ASSERT_GE(s->GetSize(), 1000);
        // Covers the prefix and all of the granted size, which can exceed the 1000 asked for. For
        // alignment 64 and prefix 100 that is 100 + 1052 = 1152 bytes, a multiple of 64.
        std::memset(p - prefix, 0xa5, static_cast<size_t>(prefix) + static_cast<size_t>(s->GetSize()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemAllocatorAlign,
                         ::testing::Values(AlignCase{1, 0}, AlignCase{2, 1}, AlignCase{16, 0},
                                           AlignCase{16, 4}, AlignCase{64, 100},
                                           AlignCase{4096, 16}));

TEST_F(MemAllocatorTest, ManyThreadsShareFewBuffersAndAllComeBack) {
    // Eight threads compete for three buffers, so up to five wait at a time and the rounds go
    // through both the free list and the wake-up of waiters.
    constexpr LONG kBuffers = 3;
    constexpr int kThreads = 8, kRounds = 2000;
    Ready(kBuffers, 64);
    std::atomic<int> failures{0};
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads are running.
        workers.push_back(std::async(std::launch::async, [&, t] {
            for (int i = 0; i < kRounds; ++i) {
                IMediaSample* s = nullptr;
                if (m_alloc->GetBuffer(&s, nullptr, nullptr, 0) != S_OK) {
                    ++failures;
                    return;
                }
                BYTE* p = nullptr;
                s->GetPointer(&p);  // cannot fail: p is not null
                // Written without a lock, which is right only while a sample has one holder. Two
                // threads given the same buffer would race here, where a thread sanitizer can see
                // it.
                std::memset(p, t, 64);
                if (s->SetActualDataLength(i % 64) != S_OK) ++failures;
                s->Release();
            }
        }));
    }
    // For a stuck worker the Decommit fails the waiting GetBuffer calls, so the workers count a
    // failure and return, and the join can finish.
    for (auto& w : workers) GetBounded(w, [&] { m_alloc->Decommit(); });
    EXPECT_EQ(failures.load(), 0);
    // Fewer than three would mean a lost sample, more than three one listed twice.
    EXPECT_EQ(m_impl->GetFreeCount(), kBuffers);
}

// ---- COM identity -----------------------------------------------------------

TEST_F(MemAllocatorTest, AllocatorAndSampleAnswerTheirInterfaces) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(m_alloc->QueryInterface(IID_IUnknown, unk.put_void()), S_OK);
    ComPtr<IMemAllocator> again;
    // The way back from IUnknown must lead to the same interface pointer that the test started
    // from.
    EXPECT_EQ(unk->QueryInterface(IID_IMemAllocator, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), m_alloc.get());
    void* none = &none;
    // Allocator and sample are separate COM objects, so neither answers for the other's interface.
    EXPECT_EQ(m_alloc->QueryInterface(IID_IMediaSample, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    Ready(1, 8);
    ComPtr<IMediaSample> s = Take();
    ComPtr<IMediaSample> s2;
    EXPECT_EQ(s->QueryInterface(IID_IMediaSample, s2.put_void()), S_OK);
    EXPECT_EQ(s2.get(), s.get());
    ComPtr<IUnknown> su;
    EXPECT_EQ(s->QueryInterface(IID_IUnknown, su.put_void()), S_OK);
    none = &none;
    EXPECT_EQ(s->QueryInterface(IID_IMemAllocator, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(s->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(MemAllocatorFactory, CreateInstanceGivesAnUnreferencedAllocator) {
    HRESULT hr = S_OK;
    CUnknown* obj = CMemAllocator::CreateInstance(nullptr, &hr);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(hr, S_OK);
    // The object starts at a count of 0, so the caller takes the first reference and the query
    // adds a second. Without this one, the release below would give up the reference that alloc
    // relies on.
    obj->NonDelegatingAddRef();
    ComPtr<IMemAllocator> alloc;
    EXPECT_EQ(obj->NonDelegatingQueryInterface(IID_IMemAllocator, alloc.put_void()), S_OK);
    EXPECT_EQ(obj->NonDelegatingRelease(), 1u);  // alloc holds the other one
}

// ---- the sample's property set ---------------------------------------------

class SampleTest : public MemAllocatorTest {
protected:
    void SetUp() override {
        MemAllocatorTest::SetUp();
        Ready(1, 100);
        // This takes the only buffer. A test that wants to see the sample reused has to reset
        // m_sample and Take again.
        m_sample = Take();
        ASSERT_TRUE(m_sample);
    }
    void TearDown() override {
        // Given back first, so that the Decommit in the base class has no sample to wait for and
        // frees the memory then and there.
        m_sample.reset();
        MemAllocatorTest::TearDown();
    }
    ComPtr<IMediaSample> m_sample;
};

struct FlagCase {
    const char* name;
    // Pointers to the getter and setter let one test body serve the three flags. The calling
    // convention is part of the pointer's type and must match the interface's on 32-bit Windows.
    HRESULT(STDMETHODCALLTYPE IMediaSample::*is)();
    HRESULT(STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
};

const FlagCase kFlags[] = {
    {"SyncPoint", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
    {"Preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
    {"Discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity},
};

class SampleFlags : public SampleTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SampleFlags, SetAndClearAnswerOkOrFalse) {
    IMediaSample* s = m_sample.get();
    const FlagCase& c = GetParam();
    // A flag starts clear, and a clear flag is answered with S_FALSE. That is a success code, so
    // these checks compare exact values where SUCCEEDED would tell nothing.
    EXPECT_EQ((s->*c.is)(), S_FALSE);
    EXPECT_EQ((s->*c.set)(TRUE), S_OK);
    EXPECT_EQ((s->*c.is)(), S_OK);
    EXPECT_EQ((s->*c.set)(42), S_OK);  // any non-zero is TRUE
    EXPECT_EQ((s->*c.is)(), S_OK);
    // The other flags are independent.
    for (const FlagCase& other : kFlags) {
        if (other.is != c.is) {
            EXPECT_EQ((s->*other.is)(), S_FALSE) << other.name;
        }
    }
    EXPECT_EQ((s->*c.set)(FALSE), S_OK);
    EXPECT_EQ((s->*c.is)(), S_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleFlags, ::testing::ValuesIn(kFlags),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                             return std::string(info.param.name);
                         });

struct TimeCase {
    const char* name;
    bool setStart, setEnd;
    HRESULT hr;
    REFERENCE_TIME start, end;  // expected when hr succeeds
};

// A start alone is kept and read back with a stop one unit later: 1000 gives 1001. An end alone
// counts as no time at all and clears what was stored.
const TimeCase kTimes[] = {
    {"start_and_end", true, true, S_OK, 1000, 2000},
    {"start_only", true, false, VFW_S_NO_STOP_TIME, 1000, 1001},
    {"none", false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
    {"end_without_start_clears", false, true, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
};

class SampleTimes : public SampleTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(SampleTimes, GetTimeReportsWhatSetTimeStored) {
    const TimeCase& c = GetParam();
    REFERENCE_TIME old0 = 5, old1 = 6;
    ASSERT_EQ(m_sample->SetTime(&old0, &old1), S_OK);  // must be replaced
    REFERENCE_TIME start = 1000, end = 2000;
    ASSERT_EQ(m_sample->SetTime(c.setStart ? &start : nullptr, c.setEnd ? &end : nullptr), S_OK);
    REFERENCE_TIME gs = -1, ge = -1;
    EXPECT_EQ(m_sample->GetTime(&gs, &ge), c.hr);
    // VFW_S_NO_STOP_TIME is a success code too, so the start-only case also has its times
    // compared.
    if (SUCCEEDED(c.hr)) {
        EXPECT_EQ(gs, c.start);
        EXPECT_EQ(ge, c.end);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleTimes, ::testing::ValuesIn(kTimes),
                         [](const ::testing::TestParamInfo<TimeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SampleTest, GetTimeNeedsAStartPointerAndToleratesNoEnd) {
    REFERENCE_TIME start = 7, end = 9;
    ASSERT_EQ(m_sample->SetTime(&start, &end), S_OK);
    REFERENCE_TIME gs = 0;
    EXPECT_EQ(m_sample->GetTime(nullptr, &end), E_POINTER);
    // A stop time is stored but not asked for, which is still plain S_OK, not the answer for a
    // missing stop.
    EXPECT_EQ(m_sample->GetTime(&gs, nullptr), S_OK);
    EXPECT_EQ(gs, 7);
}

TEST_F(SampleTest, StartOnlyAtTheEndOfTheRangeDoesNotOverflow) {
    // The stop reported for a start alone is normally start + 1, which doesn't fit in 64 bits
    // here. The test pins down the answer and the start and leaves the stop value open.
    REFERENCE_TIME start = std::numeric_limits<REFERENCE_TIME>::max();
    ASSERT_EQ(m_sample->SetTime(&start, nullptr), S_OK);
    REFERENCE_TIME gs = 0, ge = 0;
    EXPECT_EQ(m_sample->GetTime(&gs, &ge), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(gs, start);
}

struct MediaTimeCase {
    const char* name;
    bool setStart, setEnd;
    HRESULT setHr, getHr;
};

// Stricter than SetTime: one pointer without the other is refused, whichever it is. The getter's
// S_OK in those rows stands for the first pair, 10 and 20, which must still be there. Two nulls
// are the way to clear.
const MediaTimeCase kMediaTimes[] = {
    {"both", true, true, S_OK, S_OK},
    {"neither_clears", false, false, S_OK, VFW_E_MEDIA_TIME_NOT_SET},
    {"start_only_refused", true, false, E_POINTER, S_OK},
    {"end_only_refused", false, true, E_POINTER, S_OK},
};

class SampleMediaTimes : public SampleTest, public ::testing::WithParamInterface<MediaTimeCase> {};

TEST_P(SampleMediaTimes, SetMediaTimeStoresBothOrClears) {
    const MediaTimeCase& c = GetParam();
    LONGLONG a0 = 10, a1 = 20;
    ASSERT_EQ(m_sample->SetMediaTime(&a0, &a1), S_OK);
    LONGLONG b0 = 30, b1 = 40;
    EXPECT_EQ(m_sample->SetMediaTime(c.setStart ? &b0 : nullptr, c.setEnd ? &b1 : nullptr), c.setHr);
    LONGLONG g0 = -1, g1 = -1;
    EXPECT_EQ(m_sample->GetMediaTime(&g0, &g1), c.getHr);
    if (c.getHr == S_OK) {
        // A refused set keeps the old times.
        EXPECT_EQ(g0, c.setHr == S_OK ? 30 : 10);
        EXPECT_EQ(g1, c.setHr == S_OK ? 40 : 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleMediaTimes, ::testing::ValuesIn(kMediaTimes),
                         [](const ::testing::TestParamInfo<MediaTimeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SampleTest, GetMediaTimeNeedsBothPointers) {
    LONGLONG a = 1, b = 2;
    ASSERT_EQ(m_sample->SetMediaTime(&a, &b), S_OK);
    // Unlike GetTime, which lets the caller leave out the end, this getter insists on both.
    EXPECT_EQ(m_sample->GetMediaTime(nullptr, &b), E_POINTER);
    EXPECT_EQ(m_sample->GetMediaTime(&a, nullptr), E_POINTER);
}

struct LengthCase {
    LONG length;
    HRESULT hr;
};

class SampleLength : public SampleTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SampleLength, ActualLengthStaysWithinTheBuffer) {
    // A known length goes in first, so a refused one can be seen to leave 10 behind. With a buffer
    // of 100 bytes, 0 and 100 are both allowed; 101 is an overflow and a negative length an
    // invalid argument.
    ASSERT_EQ(m_sample->SetActualDataLength(10), S_OK);
    EXPECT_EQ(m_sample->SetActualDataLength(GetParam().length), GetParam().hr);
    EXPECT_EQ(m_sample->GetActualDataLength(), GetParam().hr == S_OK ? GetParam().length : 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleLength,
                         ::testing::Values(LengthCase{0, S_OK}, LengthCase{1, S_OK},
                                           LengthCase{100, S_OK},
                                           LengthCase{101, VFW_E_BUFFER_OVERFLOW},
                                           LengthCase{kLongMax, VFW_E_BUFFER_OVERFLOW},
                                           LengthCase{-1, E_INVALIDARG},
                                           LengthCase{std::numeric_limits<LONG>::min(),
                                                      E_INVALIDARG}));

TEST_F(SampleTest, PointerCoversTheWholeSize) {
    EXPECT_EQ(m_sample->GetPointer(nullptr), E_POINTER);
    BYTE* p = nullptr;
    ASSERT_EQ(m_sample->GetPointer(&p), S_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_sample->GetSize(), 100);
    // Writing the whole reported size lets a memory checker notice a buffer that is shorter than
    // GetSize claims.
    std::memset(p, 0xee, 100);
}

TEST_F(SampleTest, MediaTypeIsDeepCopiedInAndOut) {
    CountingUnknown unk;
    CMediaType mt;
    const GUID major = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
    mt.SetType(&major);
    BYTE block[4] = {1, 2, 3, 4};
    ASSERT_TRUE(mt.SetFormat(block, 4));
    mt.pUnk = &unk;
    unk.AddRef();

    EXPECT_EQ(m_sample->GetMediaType(nullptr), E_POINTER);
    ASSERT_EQ(m_sample->SetMediaType(&mt), S_OK);
    // Changed after the sample took its copy. The 1 read back below shows that the block was
    // duplicated and isn't shared with mt.
    mt.pbFormat[0] = 99;  // the sample's copy is its own
    AM_MEDIA_TYPE* out = nullptr;
    ASSERT_EQ(m_sample->GetMediaType(&out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->majortype == major);
    ASSERT_EQ(out->cbFormat, 4u);
    EXPECT_NE(out->pbFormat, mt.pbFormat);
    EXPECT_EQ(out->pbFormat[0], 1);
    EXPECT_EQ(unk.refs(), 4u);  // ours, mt, sample, out
    DeleteMediaType(out);

    // Deleting out has brought the count to 3, and clearing the sample's type makes it 2: the
    // test's own and mt's. The clearing also matters for the end of the test, because m_sample
    // outlives unk, a local, and would otherwise release it after it is gone.
    ASSERT_EQ(m_sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(unk.refs(), 2u);
    out = reinterpret_cast<AM_MEDIA_TYPE*>(&out);
    EXPECT_EQ(m_sample->GetMediaType(&out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

#ifndef _WIN32
// Host only: compat can make a chosen task-memory allocation fail.
TEST_F(SampleTest, MediaTypeCopiesReportOutOfMemory) {
    CMediaType mt;
    const GUID major = {0x44, 0x55, 0x66, {8, 7, 6, 5, 4, 3, 2, 1}};
    mt.SetType(&major);
    ASSERT_EQ(m_sample->SetMediaType(&mt), S_OK);

    // Makes the next allocation fail, the one GetMediaType needs for the copy it hands out.
    compat_testing::FailTaskMemAllocAfter(0);
    AM_MEDIA_TYPE* out = reinterpret_cast<AM_MEDIA_TYPE*>(&out);
    EXPECT_EQ(m_sample->GetMediaType(&out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);

    CMediaType other;
    // Armed again for the setter. Even a type without a format block needs memory for its
    // structure, so the failure is reached.
    compat_testing::FailTaskMemAllocAfter(0);
    EXPECT_EQ(m_sample->SetMediaType(&other), E_OUTOFMEMORY);
    // GetMediaType allocates as well, so the faults must be off before it can show which type the
    // sample holds. For the old type to be there, the setter must make its new copy before it
    // drops the old one.
    compat_testing::ResetFaults();
    ASSERT_EQ(m_sample->GetMediaType(&out), S_OK);  // the old type survived
    EXPECT_TRUE(out->majortype == major);
    DeleteMediaType(out);
}

TEST_F(SampleTest, ReturningASampleFreesItsMediaType) {
    // Taken before mt has a format block, so any block still out at the end shows as a difference.
    const size_t before = compat_testing::TaskMemBlocksOutstanding();
    CMediaType mt;
    BYTE block[16] = {};
    ASSERT_TRUE(mt.SetFormat(block, sizeof(block)));
    ASSERT_EQ(m_sample->SetMediaType(&mt), S_OK);
    // Frees the test's own block first; what remains above the starting count then belongs to the
    // sample.
    mt.ResetFormatBuffer();
    m_sample.reset();
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), before);
}
#endif

// IMediaSample2: every property at once. What one interface sets, the
// other reads; the per-frame type flags are only reachable through it; a
// short read stops where asked, a short write is refused.
TEST_F(SampleTest, PropertiesAtOnceAgreeWithTheSingleCalls) {
    ComPtr<IMediaSample2> s2;
    ASSERT_EQ(m_sample->QueryInterface(IID_IMediaSample2, s2.put_void()), S_OK);
    REFERENCE_TIME start = 10, stop = 20;
    ASSERT_EQ(m_sample->SetTime(&start, &stop), S_OK);
    ASSERT_EQ(m_sample->SetPreroll(TRUE), S_OK);
    ASSERT_EQ(m_sample->SetActualDataLength(40), S_OK);
    AM_SAMPLE2_PROPERTIES p = {};
    ASSERT_EQ(s2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    EXPECT_EQ(p.cbData, sizeof(p));
    // The two time flags come from SetTime being given both values. No sync point, discontinuity
    // or media type was set, so none of their flags may appear.
    EXPECT_EQ(p.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_PREROLL | AM_SAMPLE_TIMEVALID |
                                                  AM_SAMPLE_STOPVALID));
    EXPECT_EQ(p.tStart, 10);
    EXPECT_EQ(p.tStop, 20);
    EXPECT_EQ(p.lActual, 40);
    EXPECT_EQ(p.cbBuffer, 100);
    BYTE* data = nullptr;
    ASSERT_EQ(m_sample->GetPointer(&data), S_OK);
    EXPECT_EQ(p.pbBuffer, data);

    // Field order and a repeated field, a start alone, a discontinuity.
    p.dwTypeSpecificFlags = 0x44;
    // The flags are taken as a whole. Leaving out preroll clears it, and without the stop flag the
    // 20 still in tStop is ignored, so GetTime answers that there is no stop.
    p.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_DATADISCONTINUITY;
    p.tStart = 77;
    p.lActual = 12;
    ASSERT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<const BYTE*>(&p)), S_OK);
    REFERENCE_TIME got = 0, gotStop = 0;
    EXPECT_EQ(m_sample->GetTime(&got, &gotStop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(got, 77);
    EXPECT_EQ(m_sample->IsDiscontinuity(), S_OK);
    EXPECT_EQ(m_sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(m_sample->GetActualDataLength(), 12);
    AM_SAMPLE2_PROPERTIES back = {};
    // The first two fields are 4 bytes each, so 8 bytes end just before dwSampleFlags. back starts
    // as zeros, and a flag written past the limit would show there.
    ASSERT_EQ(s2->GetProperties(8, reinterpret_cast<BYTE*>(&back)), S_OK);  // up to the flags
    EXPECT_EQ(back.cbData, 8u);
    EXPECT_EQ(back.dwTypeSpecificFlags, 0x44u);
    EXPECT_EQ(back.dwSampleFlags, 0u);  // not asked for

    // Too short to carry the times, an impossible length, nothing at all.
    EXPECT_EQ(s2->SetProperties(16, reinterpret_cast<const BYTE*>(&p)), E_INVALIDARG);
    // One byte more than the buffer holds. The refusal must cover the whole set, so the length
    // stays at the 12 stored before.
    p.lActual = 101;
    EXPECT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<const BYTE*>(&p)),
              VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s2->SetProperties(sizeof(p), nullptr), E_POINTER);
    EXPECT_EQ(s2->GetProperties(sizeof(p), nullptr), E_POINTER);
    EXPECT_EQ(m_sample->GetActualDataLength(), 12);  // the refusals changed nothing
}

TEST_F(SampleTest, AReturnedSampleForgetsItsTypeFlags) {
    ComPtr<IMediaSample2> s2;
    ASSERT_EQ(m_sample->QueryInterface(IID_IMediaSample2, s2.put_void()), S_OK);
    AM_SAMPLE2_PROPERTIES p = {};
    // Read first, so that writing the structure back changes nothing but the type flags.
    ASSERT_EQ(s2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    p.dwTypeSpecificFlags = 0x4;
    ASSERT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<const BYTE*>(&p)), S_OK);
    // Both pointers refer to one sample, so it goes back to the allocator only when the second of
    // them lets go.
    s2.reset();
    m_sample.reset();  // back to the allocator
    // With a single buffer this is the same sample again, and flags that survived its return would
    // be found on it.
    m_sample = Take();
    ASSERT_EQ(m_sample->QueryInterface(IID_IMediaSample2, s2.put_void()), S_OK);
    // p still holds the 0x4 written earlier, so the zero must come from this read.
    ASSERT_EQ(s2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    EXPECT_EQ(p.dwTypeSpecificFlags, 0u);
}

}  // namespace
