/*
 * Keeps samples in a circular array: they enter behind the newest and leave at m_head, with slot
 * indexes wrapping at the array's size. The array grows when a frame finds it full or Reserve asks
 * for more. m_laidOut must change with each entry of non-zero pitch.
 */
#include "filter/held_frames.h"

#include <new>

#include "filter/delay_clock.h"

CHeldFrames::~CHeldFrames() {
    while (IMediaSample* held = RemoveHead()) held->Release();
}

bool CHeldFrames::Reserve(size_t frames) {
    if (frames <= m_ring.size()) return true;
    std::vector<Entry> bigger;
    try {
        bigger.resize(frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Unwraps the ring: with 4 full slots and m_head 3, slots 3, 0, 1, 2 become 0 to 3, hence
    // m_head restarts at 0.
    for (size_t i = 0; i < m_count; ++i) bigger[i] = At(i);
    m_ring.swap(bigger);
    m_head = 0;
    return true;
}

bool CHeldFrames::AddTail(IMediaSample* sample, REFERENCE_TIME key, LONG pitch) {
    // Room is made first, so the modulo below never divides by zero.
    if (m_count == m_ring.size() && !Reserve(m_ring.empty() ? 4 : m_ring.size() * 2)) return false;
    m_ring[(m_head + m_count) % m_ring.size()] = Entry{sample, key, pitch};
    ++m_count;
    if (pitch != 0) ++m_laidOut;
    return true;
}

IMediaSample* CHeldFrames::RemoveHead(LONG* pitch) {
    if (m_count == 0) return nullptr;
    const Entry& head = m_ring[m_head];
    if (pitch != nullptr) *pitch = head.pitch;
    if (head.pitch != 0) --m_laidOut;
    IMediaSample* sample = head.sample;
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return sample;
}

REFERENCE_TIME CHeldFrames::HeadKey() const { return m_count == 0 ? 0 : At(0).key; }

REFERENCE_TIME CHeldFrames::TailKey() const { return m_count == 0 ? 0 : At(m_count - 1).key; }

void CHeldFrames::Rebase(REFERENCE_TIME offset) {
    for (size_t i = 0; i < m_count; ++i) {
        Entry& e = m_ring[(m_head + i) % m_ring.size()];
        e.key = CDelayClock::SaturatingAdd(e.key, offset);
    }
}
