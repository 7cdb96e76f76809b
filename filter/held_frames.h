// The frames the delay line holds, oldest first, each with its key on the
// line's time line (delay_clock.h).
//
// A ring of sample pointers, one reference each: adding and taking frames
// allocates nothing once it has room for the line, so a steady line makes
// no heap allocation per frame. Where a held frame's bytes live is the
// caller's business: each frame carries the caller's pitch for it (0: a
// copy in the frame's own layout; else the pitch it was laid out at in a
// buffer of the renderer's), kept and counted, never read.
// Not thread-safe: the filter guards it with m_csQueue.
#pragma once

#include <cstddef>
#include <vector>

#include "base/platform.h"

class CHeldFrames {
public:
    CHeldFrames() = default;
    ~CHeldFrames();  // releases every frame still held
    CHeldFrames(const CHeldFrames&) = delete;
    CHeldFrames& operator=(const CHeldFrames&) = delete;

    // Makes room for `frames` without dropping any. False when memory runs
    // out (nothing changed).
    bool Reserve(size_t frames);
    // Takes over the caller's reference on `sample`, laid out at `pitch`
    // (0: its own layout). False, the reference still the caller's, when
    // there is no room and none can be had.
    bool AddTail(IMediaSample* sample, REFERENCE_TIME key, LONG pitch = 0);
    // The oldest frame and the caller's reference on it, and its pitch when
    // `pitch` is not null; null when empty.
    IMediaSample* RemoveHead(LONG* pitch = nullptr);
    // Keys of the oldest and the newest frame; 0 when empty.
    REFERENCE_TIME HeadKey() const;
    REFERENCE_TIME TailKey() const;
    // The oldest frame's pitch; 0 when empty.
    LONG HeadPitch() const { return m_count == 0 ? 0 : At(0).pitch; }
    // Adds `offset` to every key (saturating).
    void Rebase(REFERENCE_TIME offset);

    int GetCount() const { return static_cast<int>(m_count); }
    // Frames held at a pitch other than 0 (in the renderer's buffers).
    int LaidOutCount() const { return static_cast<int>(m_laidOut); }

private:
    struct Entry {
        IMediaSample* sample;
        REFERENCE_TIME key;
        LONG pitch;
    };
    Entry& At(size_t i) { return m_ring[(m_head + i) % m_ring.size()]; }
    const Entry& At(size_t i) const { return m_ring[(m_head + i) % m_ring.size()]; }

    std::vector<Entry> m_ring;  // its size is the capacity
    size_t m_head = 0;
    size_t m_count = 0;
    size_t m_laidOut = 0;  // entries whose pitch is not 0
};
