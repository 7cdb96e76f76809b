// CPushPin: an output pin that pushes samples from a streaming thread of its
// own, and CPushSource, the filter around one such pin.
//
// A source filter that makes its frames itself (a test pattern, a timing
// source) has one output pin with one fixed type. CPushPin offers and
// checks that type, sizes the allocator for a set number of buffers, and
// owns the thread: when the filter leaves the stopped state it commits the
// allocator and starts the thread; when the filter stops it decommits and
// joins it. The thread repeats
//
//   NextStep()  -> Frame: GetDeliveryBuffer, FillSample, Deliver, FrameDone
//               -> EndOfStream: DeliverEndOfStream, and the thread ends
//               -> Stop: the thread ends
//
// until a step ends it or the filter stops. A subclass supplies only what
// is its own: what comes next and when (NextStep, which may wait), the
// bytes and properties of one sample (FillSample), and what a delivery's
// answer means (FrameDone).
//
// Stopping. Inactive sets the stop flag and wakes the waits below, then
// decommits the allocator, which fails a GetDeliveryBuffer waiting for a
// buffer (VFW_E_NOT_COMMITTED), then joins. A thread inside Deliver is
// joined once downstream returns; a renderer returns from Receive when it
// stops or flushes, and the graph stops the renderer before its source.
//
// Locks, in the order they may be taken: the filter lock (*m_pLock, held
// by the graph thread in Active and Inactive, and so across the join),
// then m_streamLock, a leaf: nothing is called while it is held. The
// streaming thread never takes the filter lock, so the join cannot wait
// for the thread that holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

#include "base/basefilter.h"
#include "base/mediatype.h"
#include "base/outputpin.h"

class CPushPin : public CBaseOutputPin {
public:
    using Clock = std::chrono::steady_clock;

    // What the streaming thread does next.
    enum class Step { Frame, EndOfStream, Stop };

    // type: the one type offered and accepted. buffers of bufferBytes each
    // are asked of the allocator; bufferBytes must fit a LONG.
    CPushPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, const CMediaType& type,
             LONG buffers, size_t bufferBytes, LPCWSTR pinName = L"Out");
    // Joins a thread still running. The thread calls the subclass, so the
    // subclass must be stopped before its part is destroyed: CPushSource
    // stops its pin first.
    ~CPushPin() override;

    // Connecting, filter lock held: S_OK for our own type, else S_FALSE.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Connecting, filter lock held: our one type at position 0.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    // Connecting, filter lock held: the buffer count and size given at
    // construction; E_FAIL when the allocator grants smaller buffers.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    // Graph thread, filter lock held, stopped -> paused: commits, then
    // starts the thread (E_OUTOFMEMORY, decommitted, when it cannot).
    HRESULT Active() override;
    // Graph thread, filter lock held, -> stopped: stops the thread, wakes
    // it, decommits, joins. Returns the decommit's answer.
    HRESULT Inactive() override;

    // Any thread: the type given at construction.
    const CMediaType& Type() const { return m_type; }

    // The owner's destructor, with no other thread using the filter: what
    // Inactive does, for a filter dropped while active. Nothing when no
    // thread was started.
    void StopStreaming();

protected:
    // --- for the streaming thread, overridden by the subclass; each is
    // called on the streaming thread with no lock held, and must not take
    // the filter lock (Inactive holds it while it joins the thread) ---

    // First thing in each run, before the first NextStep: per-run state
    // (the run's start time, its first frame). Default: nothing.
    virtual void OnStreamStart() {}
    // What to do next; may wait first (WaitForWork, WaitUntil), and answers
    // Stop when a wait was ended by a stop. Called again after each frame.
    virtual Step NextStep() = 0;
    // Fills a buffer for the frame NextStep announced: data (non-null, of
    // size bytes) and the sample's length, times and flags. A failure
    // skips the Deliver and goes to FrameDone.
    virtual HRESULT FillSample(IMediaSample* sample, BYTE* data, size_t size) = 0;
    // The frame's outcome: Deliver's answer, or the failure of the buffer or
    // of FillSample. true to go on, false to end the thread (nothing more
    // until the next run).
    virtual bool FrameDone(HRESULT hr) = 0;

    // --- helpers for the subclass ---

    // With m_streamLock held through lock: waits until ready() or a stop;
    // false on a stop. ready is called with the lock held.
    template <class Ready>
    bool WaitForWork(std::unique_lock<std::mutex>& lock, Ready ready) {
        m_streamWake.wait(lock, [&] { return m_stop || ready(); });
        return !m_stop;
    }
    // With m_streamLock held through lock: waits until `due` or a stop;
    // false on a stop.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point due);
    // Any thread, m_streamLock not held: wakes every wait on m_streamWake,
    // after changing what one waits for.
    void Wake() { m_streamWake.notify_all(); }
    // With m_streamLock held: whether the thread has been told to stop.
    bool StopAsked() const { return m_stop; }

    // Guards m_stop and the subclass's own state that the thread waits on
    // or that other threads read; a leaf (see the lock order above).
    mutable std::mutex m_streamLock;
    // Notified on a stop and on Wake(); waited on under m_streamLock.
    std::condition_variable m_streamWake;

private:
    // The thread's body; an exception from a subclass (no memory) ends
    // the thread quietly, and the stop still joins it.
    void StreamingThread();
    void Stream();
    // One frame: buffer, FillSample, Deliver. The answer goes to FrameDone.
    HRESULT PushFrame();
    // Sets the stop flag and wakes the thread's waits.
    void AskStop();

    const CMediaType m_type;
    const LONG m_buffers;
    const size_t m_bufferBytes;
    std::thread m_thread;  // graph thread only, under the filter lock
    bool m_stop = false;   // m_streamLock
};

// A filter whose one pin is a PushPin (a CPushPin subclass) made with
// (this filter, the filter lock, args...). Its destruction stops the pin
// first, while the pin is whole.
template <class PushPin>
class CPushSource : public CBaseFilter {
public:
    template <class... Args>
    CPushSource(LPCWSTR name, REFCLSID clsid, Args&&... args)
        : CBaseFilter(name, nullptr, &m_lock, clsid), m_pin(this, &m_lock, std::forward<Args>(args)...) {}
    // The graph stops a filter before its last release; this covers one
    // dropped while active.
    ~CPushSource() override { m_pin.StopStreaming(); }

    // Any thread, no lock: one pin.
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    PushPin* Pin() { return &m_pin; }
    const PushPin* Pin() const { return &m_pin; }

private:
    CCritSec m_lock;  // the filter lock, also the pin's; declared before the pin
    PushPin m_pin;
};
