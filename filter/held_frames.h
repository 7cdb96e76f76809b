// The frames the delay line holds, oldest first, each with its key on the
// line's time line (delay_clock.h).
//
// A ring of sample pointers, one reference each: adding and taking frames
// allocates nothing once it has room for the line, so a steady line makes
// no heap allocation per frame. Where a held frame's bytes live (today a
// private buffer) is the caller's business; this keeps order and keys only.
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
    // Takes over the caller's reference on `sample`. False, the reference
    // still the caller's, when there is no room and none can be had.
    bool AddTail(IMediaSample* sample, REFERENCE_TIME key);
    // The oldest frame and the caller's reference on it; null when empty.
    IMediaSample* RemoveHead();
    // Keys of the oldest and the newest frame; 0 when empty.
    REFERENCE_TIME HeadKey() const;
    REFERENCE_TIME TailKey() const;
    // Adds `offset` to every key (saturating).
    void Rebase(REFERENCE_TIME offset);

    int GetCount() const { return static_cast<int>(m_count); }

private:
    struct Entry {
        IMediaSample* sample;
        REFERENCE_TIME key;
    };
    Entry& At(size_t i) { return m_ring[(m_head + i) % m_ring.size()]; }
    const Entry& At(size_t i) const { return m_ring[(m_head + i) % m_ring.size()]; }

    std::vector<Entry> m_ring;  // its size is the capacity
    size_t m_head = 0;
    size_t m_count = 0;
};
