// Critical sections, interlocked arithmetic and the per-thread last error:
// the contracts the kit's locks and reference counts rest on. No timing: a
// second thread's view is taken after it has finished (join), never by
// waiting a while.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform.h"

namespace {

// Owns a CRITICAL_SECTION for one test.
class Section {
public:
    Section() { InitializeCriticalSection(&m_cs); }
    ~Section() { DeleteCriticalSection(&m_cs); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    CRITICAL_SECTION* get() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

// Whether another thread could take the section right now.
bool OtherThreadCanEnter(CRITICAL_SECTION* cs) {
    BOOL entered = FALSE;
    std::thread t([&] {
        entered = TryEnterCriticalSection(cs);
        if (entered) LeaveCriticalSection(cs);
    });
    t.join();
    return entered != FALSE;
}

// ---- Critical sections ---------------------------------------------------------

TEST(CriticalSection, OwnerReentersAndMustLeaveAsOftenAsItEntered) {
    Section s;
    EnterCriticalSection(s.get());
    EnterCriticalSection(s.get());
    EXPECT_TRUE(TryEnterCriticalSection(s.get()));  // third level, still the owner
    LeaveCriticalSection(s.get());
    LeaveCriticalSection(s.get());
    EXPECT_FALSE(OtherThreadCanEnter(s.get()));  // one level still held
    LeaveCriticalSection(s.get());
    EXPECT_TRUE(OtherThreadCanEnter(s.get()));
}

TEST(CriticalSection, TryEnterFailsWhileAnotherThreadHoldsIt) {
    Section s;
    EXPECT_TRUE(OtherThreadCanEnter(s.get()));
    EnterCriticalSection(s.get());
    EXPECT_FALSE(OtherThreadCanEnter(s.get()));
    LeaveCriticalSection(s.get());
    EXPECT_TRUE(OtherThreadCanEnter(s.get()));
}

TEST(CriticalSection, ExcludesOtherThreadsFromTheGuardedData) {
    Section s;
    long long counter = 0;  // guarded by s
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(s.get());
                const long long seen = counter;  // read-modify-write, torn without the lock
                counter = seen + 1;
                LeaveCriticalSection(s.get());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

#ifndef _WIN32
// Windows leaves these undefined; the host stand-in stops at once, so a test
// that unbalances a lock fails where the fault is. gtest's default (fork)
// death-test style: "threadsafe" clones the address space, which ASan's
// detect_stack_use_after_return does not survive.
using CriticalSectionMisuseDeathTest = ::testing::Test;

TEST_F(CriticalSectionMisuseDeathTest, LeavingASectionNotHeldAborts) {
    EXPECT_DEATH(
        {
            Section s;
            LeaveCriticalSection(s.get());
        },
        "LeaveCriticalSection");
}

TEST_F(CriticalSectionMisuseDeathTest, LeavingAnotherThreadsSectionAborts) {
    EXPECT_DEATH(
        {
            Section s;
            EnterCriticalSection(s.get());
            std::thread t([&] { LeaveCriticalSection(s.get()); });
            t.join();
        },
        "LeaveCriticalSection");
}

TEST_F(CriticalSectionMisuseDeathTest, DeletingAHeldSectionAborts) {
    EXPECT_DEATH(
        {
            CRITICAL_SECTION cs;
            InitializeCriticalSection(&cs);
            EnterCriticalSection(&cs);
            DeleteCriticalSection(&cs);
        },
        "DeleteCriticalSection");
}
#endif

// ---- Interlocked arithmetic ------------------------------------------------------

TEST(Interlocked, IncrementAndDecrementReturnTheNewValue) {
    LONG volatile v = 0;
    EXPECT_EQ(InterlockedIncrement(&v), 1);
    EXPECT_EQ(InterlockedIncrement(&v), 2);
    EXPECT_EQ(InterlockedDecrement(&v), 1);
    EXPECT_EQ(InterlockedDecrement(&v), 0);
    EXPECT_EQ(InterlockedDecrement(&v), -1);
    EXPECT_EQ(v, -1);
}

TEST(Interlocked, ExchangeReturnsThePreviousValue) {
    LONG volatile v = 7;
    EXPECT_EQ(InterlockedExchange(&v, 42), 7);
    EXPECT_EQ(v, 42);
}

TEST(Interlocked, CompareExchangeSwapsOnlyOnAMatchAndReturnsWhatItFound) {
    struct Case {
        LONG initial, exchange, comparand, expectedAfter;
    };
    const Case cases[] = {
        {5, 9, 5, 9},   // match: swapped
        {5, 9, 4, 5},   // mismatch: left alone
        {-1, 0, -1, 0}, // negative values compare exactly
    };
    for (const Case& c : cases) {
        LONG volatile v = c.initial;
        EXPECT_EQ(InterlockedCompareExchange(&v, c.exchange, c.comparand), c.initial);
        EXPECT_EQ(v, c.expectedAfter);
    }
}

TEST(Interlocked, ConcurrentIncrementsAreNotLost) {
    LONG volatile v = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) InterlockedIncrement(&v);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(v, kThreads * kRounds);
}

// ---- Last error -------------------------------------------------------------------

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_MORE_DATA);
    DWORD initialInOther = 12345;
    DWORD afterSetInOther = 12345;
    std::thread t([&] {
        initialInOther = GetLastError();  // a new thread starts clean, not with ours
        SetLastError(ERROR_ACCESS_DENIED);
        afterSetInOther = GetLastError();
    });
    t.join();
    EXPECT_EQ(initialInOther, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(afterSetInOther, static_cast<DWORD>(ERROR_ACCESS_DENIED));
#ifndef _WIN32
    // On Windows creating and joining the thread may itself reset ours.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
#endif
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
