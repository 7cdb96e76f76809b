// The filter's frame counters behind IStrandelStats.
//
// Each counter is a relaxed atomic bumped by the thread that saw the event
// (the streaming thread, a flush, a setting), so counting takes no lock and
// reading takes none: a reader may see one counter a frame ahead of another.
#pragma once

#include <atomic>
#include <cstdint>

#include "filter/trace.h"

// Why a frame did not come out.
enum class DropCause {
    DelayLowered,  // the line was longer than the delay
    LineEmptied,   // held, then emptied by a setting, a stop or a flush
    NoBuffer,      // no free private buffer, or none set up
    DidNotFit,     // too large for the buffer it was to go into
    CopyRefused,   // no layout to copy with (type, pitch or buffer)
    BadLength,     // the sample's length is not that of a frame of its type
};

// The cause's name, as the trace says it.
const char* DropCauseText(DropCause cause);

class CFrameCounters {
public:
    // owner: the filter the trace names.
    explicit CFrameCounters(const void* owner) : m_owner(owner) {}

    // A frame is counted received before it is counted delivered or lost.
    // The outcomes are released and read with acquire, and a snapshot reads
    // them before the received count, so it never shows more frames out
    // than in (GetStats).
    void Received() { m_received.fetch_add(1, std::memory_order_relaxed); }
    void Delivered() { m_delivered.fetch_add(1, std::memory_order_release); }
    // Where a frame was held: written once into a renderer buffer, or into
    // a private copy; and a renderer-held frame copied again (its pitch
    // changed while it was held).
    void HeldInRenderer() { Bump(m_heldInRenderer); }
    void HeldPrivately() { Bump(m_heldPrivately); }
    void Relaid() { Bump(m_relaid); }
    // The first frame lost to each cause is traced: the counter was 0.
    void Dropped(DropCause cause, int64_t frames = 1) {
        const int64_t before =
            m_dropped[static_cast<int>(cause)].fetch_add(frames, std::memory_order_release);
        if (before == 0 && frames > 0) {
            STRANDEL_TRACE("filter", m_owner, "frame path", "first frame lost: %s",
                           DropCauseText(cause));
        }
    }

    int64_t ReceivedCount() const { return m_received.load(std::memory_order_relaxed); }
    int64_t DeliveredCount() const { return m_delivered.load(std::memory_order_acquire); }
    int64_t HeldInRendererCount() const { return m_heldInRenderer.load(std::memory_order_relaxed); }
    int64_t HeldPrivatelyCount() const { return m_heldPrivately.load(std::memory_order_relaxed); }
    int64_t RelaidCount() const { return m_relaid.load(std::memory_order_relaxed); }
    int64_t DroppedCount(DropCause cause) const {
        return m_dropped[static_cast<int>(cause)].load(std::memory_order_acquire);
    }

private:
    // Where a frame was held is for reading, not for balancing against the
    // received count: relaxed is enough.
    static void Bump(std::atomic<int64_t>& counter) {
        counter.fetch_add(1, std::memory_order_relaxed);
    }

    const void* const m_owner;
    std::atomic<int64_t> m_received{0};
    std::atomic<int64_t> m_delivered{0};
    std::atomic<int64_t> m_heldInRenderer{0};
    std::atomic<int64_t> m_heldPrivately{0};
    std::atomic<int64_t> m_relaid{0};
    std::atomic<int64_t> m_dropped[6] = {};
};
