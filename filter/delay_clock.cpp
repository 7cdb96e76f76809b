/*
 * Keeps a running key for the newest placed frame and does range-limited arithmetic on such keys.
 * Place reads and then replaces that key, so it must run once per arriving frame, in arrival
 * order. Its caller shifts the held keys by the returned rebase before IsDue or Span compares them
 * with the new key.
 */
#include "filter/delay_clock.h"

#include <cstddef>
#include <cstring>
#include <limits>


namespace {

constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();

}  // namespace

REFERENCE_TIME CDelayClock::SaturatingAdd(REFERENCE_TIME a, REFERENCE_TIME b) {
    REFERENCE_TIME sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands have the same sign, so b alone tells which end was
    // passed.
    return b > 0 ? kMax : kMin;
}

REFERENCE_TIME CDelayClock::Span(REFERENCE_TIME held, REFERENCE_TIME arriving) {
    if (arriving <= held) return 0;
    REFERENCE_TIME span = 0;
    return __builtin_sub_overflow(arriving, held, &span) ? kMax : span;
}

bool CDelayClock::IsDue(REFERENCE_TIME held, REFERENCE_TIME arriving, REFERENCE_TIME delay) {
    REFERENCE_TIME span = 0;
    // The distance exceeds the type's range, so a later arrival is beyond whatever delay was
    // asked.
    if (__builtin_sub_overflow(arriving, held, &span)) return arriving > held;
    return span >= delay;
}

Placement CDelayClock::Place(bool hasStart, REFERENCE_TIME start, REFERENCE_TIME avg) {
    Placement p;
    if (hasStart) {
        p.key = start;
    } else if (avg > 0) {
        p.key = m_bHaveLast ? SaturatingAdd(m_rtLast, avg) : 0;
    } else {
        // The last key stays untouched, so a later frame still counts from the last placed one.
        return p;  // not placed: the delay in time is not in force for it
    }
    p.placed = true;
    if (m_bHaveLast && p.key < m_rtLast) {
        // Back in time: the held frames follow, the newest one frame (or,
        // at an unknown rate, no time) before this one.
        const REFERENCE_TIME step = avg > 0 ? avg : 0;
        // With last key 1000, new key 200 and avg 40, target is 160 and rebase -840; a frame held
        // at 960 moves to 120.
        REFERENCE_TIME target = p.key;
        if (__builtin_sub_overflow(p.key, step, &target)) target = kMin;
        if (__builtin_sub_overflow(target, m_rtLast, &p.rebase)) p.rebase = kMin;
    }
    m_rtLast = p.key;
    m_bHaveLast = true;
    return p;
}

REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt) {
    // AvgTimePerFrame sits at the same offset in both blocks.
    static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) ==
                      offsetof(VIDEOINFOHEADER2, AvgTimePerFrame),
                  "AvgTimePerFrame at one offset");
    const bool video = mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2;
    const size_t need = offsetof(VIDEOINFOHEADER, AvgTimePerFrame) + sizeof(REFERENCE_TIME);
    if (!video || mt.pbFormat == nullptr || mt.cbFormat < need) return 0;
    REFERENCE_TIME avg = 0;
    // Copied bytewise because pbFormat need not be aligned for a 64-bit read.
    std::memcpy(&avg, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof(avg));
    return avg > 0 ? avg : 0;
}

int64_t FramesSpanned(REFERENCE_TIME delay, REFERENCE_TIME frame) {
    if (frame <= 0 || delay <= 0) return 0;
    // Rounds up without adding to delay first, which could overflow: 100 / 40 gives 2, plus 1 for
    // the remainder.
    return delay / frame + (delay % frame != 0 ? 1 : 0);
}
