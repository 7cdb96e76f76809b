/*
 * Makes one drawn application call on the filter's delay interface and judges the answer against
 * the settings read just before and just after it. StepDelayInTime writes the delay, writes the
 * budget or reads the statistics, and returns a note with a failure text that stays empty while
 * the checks hold. Nothing is remembered between calls, so before and after are comparable only if
 * no other write falls between them.
 */
#include "tests/model/delay_time.h"

#include <cstdio>
#include <string>

#include "base/comptr.h"
#include "include/strandel.h"

namespace model {
namespace {

// Delays count in units of 100 ns: 10000 make a millisecond, and an hour is 36,000,000,000, which
// needs 64 bits.
constexpr LONGLONG kMs = 10000;
constexpr LONGLONG kHour = 3600LL * 1000 * kMs;

// The defaults mark a value as not read, so a call that leaves its output alone cannot pass for a
// delay or budget of 0.
struct DelayState {
    HRESULT timeAnswer = E_FAIL;
    LONGLONG time = -1;
    LONGLONG budget = -1;
    QUEUE_SETTINGS queue = {};
};

DelayState Read(IBaseFilter* filter, IStrandelDelay* delay) {
    DelayState s;
    s.timeAnswer = delay->GetDelayTime(&s.time);
    // Put back to -1 in case a failing call wrote something, so that two failed reads compare
    // equal.
    if (FAILED(delay->GetMemoryBudget(&s.budget))) s.budget = -1;
    ComPtr<IVLStatus> status;
    SIZE_T size = sizeof(s.queue);
    if (SUCCEEDED(filter->QueryInterface(IID_IVLStatus, status.put_void()))) {
        (void)status->GetStatus(&s.queue, &size, STATUSITEM_QUEUESETTINGS);  // S_OK always
    }
    return s;
}

// A delay of n frames needs more than n buffers: {4 buffers, delay 3} is valid, {3, 3} is not.
// Delay 0 goes with any count from 0 up.
bool ValidPair(const QUEUE_SETTINGS& q) {
    return q.lBufferCount >= 0 && q.lDelay >= 0 && (q.lDelay == 0 || q.lDelay < q.lBufferCount);
}

// The format must take a long long first and an unsigned long second. Longer text is cut at 159
// characters.
std::string Text(const char* format, long long a, unsigned long b) {
    char line[160];
    std::snprintf(line, sizeof(line), format, a, b);
    return line;
}

// The delays a step tries: mostly ones a stream can hold, some at and past
// the ends.
LONGLONG DrawDelay(uint32_t value) {
    switch (value % 8) {
        case 0: return 0;
        case 1: return -1;
        case 2: return kHour + 1;
        case 3: return kHour;
        // 600 is a multiple of 8, so the remainders 4 to 7 that lead here survive the second
        // modulo: the result lies between 4 and 599 ms and is never 0. A value of 13 gives 13 ms.
        default: return static_cast<LONGLONG>(value % 600) * kMs;
    }
}

LONGLONG DrawBudget(uint32_t value) {
    switch (value % 4) {
        case 0: return 0;
        case 1: return 1LL << 10;
        case 2: return 1LL << 20;
        default: return 512LL << 20;
    }
}

}  // namespace

DelayTimeStep StepDelayInTime(IBaseFilter* filter, uint32_t pick, uint32_t value) {
    DelayTimeStep step;
    ComPtr<IStrandelDelay> delay;
    if (FAILED(filter->QueryInterface(IID_IStrandelDelay, delay.put_void()))) {
        step.failure = "the filter does not answer IStrandelDelay";
        return step;
    }
    const DelayState before = Read(filter, delay.get());
    HRESULT hr = S_OK;
    if (pick % 3 == 0) {
        const LONGLONG d = DrawDelay(value);
        hr = delay->SetDelayTime(d);
        step.note = Text("SetDelayTime(%lld): 0x%08lx", d, static_cast<unsigned long>(hr));
        const DelayState after = Read(filter, delay.get());
        // Only S_OK counts as taken; another success code falls through to the unknown answers and
        // is reported.
        const bool taken = hr == S_OK;
        const bool known = taken || hr == E_INVALIDARG || hr == STRANDEL_E_OVER_BUDGET ||
                           hr == VFW_E_SAMPLE_TIME_NOT_SET || hr == E_OUTOFMEMORY;
        // A delay outside 0 to one hour must get E_INVALIDARG itself: -1 answered with
        // STRANDEL_E_OVER_BUDGET is a known code and still a failure.
        if (!known || ((d < 0 || d > kHour) && hr != E_INVALIDARG)) {
            step.failure = Text("SetDelayTime(%lld) answered 0x%08lx", d,
                                static_cast<unsigned long>(hr));
        } else if (taken && d > 0 && (after.timeAnswer != S_OK || after.time != d)) {
            step.failure = "SetDelayTime(" + std::to_string(d) + ") was taken, and reads back as " +
                           std::to_string(after.time);
        } else if (taken && d == 0 && after.timeAnswer != S_FALSE) {
            // No delay in time reads back as S_FALSE, so the time itself is not looked at here.
            step.failure = "SetDelayTime(0) was taken, and still reads as a delay in time";
        } else if (!taken && (after.timeAnswer != before.timeAnswer || after.time != before.time)) {
            // A refusal must leave both the answer of GetDelayTime and its value as they were.
            step.failure = Text("SetDelayTime(%lld) was refused (0x%08lx) and changed the delay",
                                d, static_cast<unsigned long>(hr));
        } else if (!ValidPair(after.queue)) {
            step.failure = "after SetDelayTime, GetStatus reads an invalid pair";
        }
        return step;
    }
    if (pick % 3 == 1) {
        const LONGLONG b = DrawBudget(value);
        hr = delay->SetMemoryBudget(b);
        step.note = Text("SetMemoryBudget(%lld): 0x%08lx", b, static_cast<unsigned long>(hr));
        const DelayState after = Read(filter, delay.get());
        const bool answer = hr == S_OK || hr == STRANDEL_E_OVER_BUDGET || (b <= 0 && hr == E_INVALIDARG);
        // A budget of 0 must be refused as invalid, while a positive one may be refused only as
        // over budget.
        if (!answer || (b <= 0 && hr != E_INVALIDARG)) {
            step.failure = Text("SetMemoryBudget(%lld) answered 0x%08lx", b,
                                static_cast<unsigned long>(hr));
        } else if (after.budget != (hr == S_OK ? b : before.budget)) {
            // After a refusal the earlier budget must still be in force.
            step.failure = Text("SetMemoryBudget(%lld) answered 0x%08lx and the budget is not "
                                "as answered", b, static_cast<unsigned long>(hr));
        }
        return step;
    }
    STRANDEL_STATS stats = {};
    // The size is set before GetStats and must come back unchanged.
    stats.cbSize = sizeof(stats);
    ComPtr<IStrandelStats> counters;
    if (SUCCEEDED(filter->QueryInterface(IID_IStrandelStats, counters.put_void())) &&
        SUCCEEDED(counters->GetStats(&stats))) {
        step.note = Text("delay stats: mode %lld, budget %lu MiB", stats.dwDelayMode,
                         static_cast<unsigned long>(stats.llMemoryBudget >> 20));
        if (stats.cbSize != sizeof(stats) || stats.llMemoryBudget <= 0 ||
            stats.dwDelayMode > STRANDEL_DELAY_TIME_PENDING || stats.llMemoryHeld < 0) {
            step.failure = "the statistics' delay fields are out of their range";
        }
    }
    return step;
}

bool DelayInTimeSet(IBaseFilter* filter) {
    ComPtr<IStrandelDelay> delay;
    LONGLONG time = 0;
    // S_FALSE is a success code too, so SUCCEEDED would report a delay where none is set.
    return SUCCEEDED(filter->QueryInterface(IID_IStrandelDelay, delay.put_void())) &&
           delay->GetDelayTime(&time) == S_OK;
}

}  // namespace model
