// IStrandelDelay, and the delay line held by time.
//
// The delay is one setting seen two ways: IVLStatus sets it in frames,
// IStrandelDelay in time (100 ns), and setting either replaces the other.
// With a delay in time in force, each arriving frame is placed on the
// line's clock (delay_clock.h); the held frames whose keys are at least the
// delay older go out first, in order, then the arriving frame is held. So a
// steady line needs the frames one delay spans plus one spare for jitter,
// and frees the buffers of the frames it delivers before it takes one.
//
// Live changes keep the frames held: a longer delay holds frames until the
// span is filled; a shorter one lets the held frames that are now due go
// out at the next frame, in order, none dropped. The private buffers follow
// the delay and the frame size (grown or shrunk by the allocator's Resize,
// which keeps the buffers out), never beyond the memory budget; a
// variable rate that needs more grows the line on the streaming thread,
// within the budget.
//
// A frame that can be placed neither by its stamp nor by the type's
// AvgTimePerFrame cannot be held in time: the held frames go out and it
// passes straight through, and the statistics say the delay is not in force.
#include <algorithm>

#include "filter/strandel.h"
#include "filter/trace.h"

namespace {

LONG ClampToLong(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

}  // namespace

// --- the frame path ---

HRESULT CStrandel::ReceiveInTime(IMediaSample* pIn, const Placement& at, TakenFrame due,
                                 uint32_t flushes) {
    bool held = true;
    bool framesNow = false;   // the delay went back to frames meanwhile
    bool inRenderer = false;  // the arriving frame goes into a renderer buffer
    Step inFrames;            // ... and the frame's step by count instead
    for (;;) {
        if (due.sample) {
            const HRESULT hr = DeliverTaken(due, pIn, flushes);
            if (hr != S_OK) return hr;
            due = TakenFrame();  // its buffer is free again for the arriving frame
        }
        CAutoLock lock(&m_csQueue);
        if (m_uFlushes.load() != flushes) return S_OK;  // from before the flush
        if (!TimeDelayInForce()) {
            framesNow = true;
            inFrames = Advance(pIn, at.key);
            break;
        }
        due = TakeDue(at);
        if (due.sample) continue;
        if (!at.placed) break;  // no time to hold it by: it passes
        inRenderer = RendererCanHold(false);
        if (!inRenderer) held = HoldPrivately(pIn, at.key);
        break;
    }
    if (framesNow) return FinishStep(inFrames, pIn, at.key, flushes);
    if (!held) NoteSkipped();
    if (inRenderer) return HoldInRenderer(pIn, at.key, flushes);
    if (!at.placed) return DeliverFrame(pIn, pIn, flushes);
    return S_OK;
}

CStrandel::TakenFrame CStrandel::TakeDue(const Placement& at) {
    TakenFrame due;
    if (m_SampleQueue.GetCount() == 0) return due;
    const REFERENCE_TIME head = m_SampleQueue.HeadKey();
    if (at.placed) {
        // The delay in force now: a change between two frames counts. Back
        // in frames, the next frame's step takes the line as it is.
        if (!TimeDelayInForce() || !CDelayClock::IsDue(head, at.key, m_rtDelay)) return due;
        NoteHeld(CDelayClock::Span(head, at.key), m_SampleQueue.GetCount() - 1);
    }
    due.sample = ComPtr<IMediaSample>::Attach(m_SampleQueue.RemoveHead(&due.pitch));
    return due;
}

bool CStrandel::HoldPrivately(IMediaSample* pIn, REFERENCE_TIME key) {
    DropCause why = DropCause::NoBuffer;
    ComPtr<IMediaSample> copy = PrivateCopyOf(pIn, &why);
    // Only a delay in time grows its line (GrowLineInTime says no otherwise).
    if (!copy && why == DropCause::NoBuffer && GrowLineInTime()) copy = PrivateCopyOf(pIn, &why);
    if (!copy) {
        m_Counters.Dropped(why);
        return false;
    }
    if (!m_SampleQueue.AddTail(copy.get(), key)) {
        m_Counters.Dropped(DropCause::NoBuffer);  // no room in the ring: released with `copy`
        return false;
    }
    copy.detach();  // the line holds its reference now
    m_Counters.HeldPrivately();
    return true;
}

bool CStrandel::GrowLineInTime() {
    if (!TimeDelayInForce()) return false;  // frame counts keep the buffers they were given
    {
        // Only a line that runs grows; setting one up would empty it.
        CAutoLock lock(&m_csAllocator);
        if (!PrivateLineReady()) return false;
    }
    const int64_t each = PrivateBufferBytes();
    if (each <= 0) return false;
    const int64_t within = std::min<int64_t>(m_llMemoryBudget / each, CMemAllocator::kMaxBuffers);
    const int64_t count = m_lBufferCount;
    const int64_t target = std::min(within, count + std::max<int64_t>(1, count / 4));
    if (target <= count) return false;  // at the budget: the frame is dropped
    return SUCCEEDED(ResizeLine(static_cast<LONG>(target)));
}

// --- the buffers ---

int64_t CStrandel::PrivateBufferBytes() {
    const int64_t frame = InputFrameBytes();
    CAutoLock lock(&m_csAllocator);
    // As the statistics count it: the granted buffer with its prefix.
    const int64_t granted = m_pPrivateAllocator != nullptr ? m_pPrivateAllocator->BytesPerBuffer() : 0;
    return std::max(frame, m_lPrivateBuffers > 0 ? granted : 0);
}

bool CStrandel::LineResizesInPlace() const {
    return m_lPrivateBuffers > 0 && m_cbPrivateBuffer >= InputFrameBytes();
}

HRESULT CStrandel::ResizeLine(LONG count) {
    if (count < 1 || count > CMemAllocator::kMaxBuffers) return E_OUTOFMEMORY;
    // Room for the keys first: a larger ring costs nothing if the rest fails.
    if (!m_SampleQueue.Reserve(static_cast<size_t>(count))) return E_OUTOFMEMORY;
    CAutoLock allocatorLock(&m_csAllocator);
    if (LineResizesInPlace()) {
        // Committed with buffers that fit: resized in place, the frames held
        // stay in theirs.
        if (FAILED(m_pPrivateAllocator->Resize(count))) return E_OUTOFMEMORY;
        m_lPrivateBuffers = count;
        m_lBufferCount = count;
    } else {
        // No line that runs (none set up, or buffers too small for these
        // frames): set up afresh, which empties what cannot be kept.
        const LONG old = m_lBufferCount;
        m_lBufferCount = count;
        if (FAILED(SetupPrivateAllocator())) {
            m_lBufferCount = old;
            if (old > 0) (void)SetupPrivateAllocator();  // it ran before; if not now, it starves
            return E_OUTOFMEMORY;
        }
    }
    // The frame view (what a delay in frames falls back to when the delay
    // in time leaves force) stays a valid pair with the new count.
    m_lDelay = std::min(m_lDelay, m_lBufferCount - 1);
    return S_OK;
}

HRESULT CStrandel::PutTimeDelayInForce(REFERENCE_TIME delay) {
    const REFERENCE_TIME frame = AvgTimePerFrameOf(m_mtInput);
    if (frame == 0 && m_bUnplaced) {
        STRANDEL_TRACE("filter", this, "SetDelayTime",
                       "refused: the frames carry no time stamps and the type no frame rate");
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    // Known rate: the frames the delay spans, and one spare for jitter.
    // Unknown: start small and grow with the stream.
    const int64_t want = frame > 0 ? FramesSpanned(delay, frame) + 1 : 2;
    const int64_t each = PrivateBufferBytes();
    if (want > CMemAllocator::kMaxBuffers || each > INT32_MAX || want * each > m_llMemoryBudget) {
        STRANDEL_TRACE("filter", this, "SetDelayTime",
                       "refused: %lld ms takes %lld buffers of %lld bytes, over the budget of "
                       "%lld bytes",
                       static_cast<long long>(delay / 10000), static_cast<long long>(want),
                       static_cast<long long>(each), static_cast<long long>(m_llMemoryBudget));
        return STRANDEL_E_OVER_BUDGET;
    }
    // At an unknown rate the buffers it has stay, within the budget.
    const int64_t kept = std::min<int64_t>(m_lBufferCount, m_llMemoryBudget / std::max<int64_t>(each, 1));
    const LONG count = static_cast<LONG>(frame > 0 ? want : std::max(want, kept));
    const HRESULT hr = ResizeLine(count);
    if (FAILED(hr)) {
        STRANDEL_TRACE("filter", this, "SetDelayTime", "refused: %ld private buffers cannot be had",
                       static_cast<long>(count));
        return hr;
    }
    m_rtDelay = delay;
    m_bTimePending = false;
    return S_OK;
}

void CStrandel::ApplyTimeDelayOnConnect() {
    if (m_rtDelay == 0) return;
    // A new input may bring another frame size or rate: the line follows
    // it, or the delay waits (the statistics say so) for a later setting.
    m_bTimePending = FAILED(PutTimeDelayInForce(m_rtDelay));
}

LONG CStrandel::FrameDelayInForce() const {
    if (!TimeDelayInForce()) return m_lDelay;
    const REFERENCE_TIME frame = AvgTimePerFrameOf(m_mtInput);
    const int64_t frames = frame > 0 ? FramesSpanned(m_rtDelay, frame) : m_SampleQueue.GetCount();
    // A valid pair with the buffer count, as IVLStatus promises (0 with no
    // buffers).
    return ClampToLong(std::max<int64_t>(0, std::min<int64_t>(frames, int64_t{m_lBufferCount} - 1)));
}

void CStrandel::NoteHeld(REFERENCE_TIME late, LONG frames) {
    m_llHeldTime.store(late, std::memory_order_relaxed);
    m_lHeldFrames.store(frames, std::memory_order_relaxed);
}

// --- IStrandelDelay ---

STDMETHODIMP CStrandel::SetDelayTime(LONGLONG llDelay) {
    if (llDelay < 0 || llDelay > kMaxDelayTime) return E_INVALIDARG;
    const RetiredRelease release(this);  // renderer buffers of a line set up afresh, after the lock
    CAutoLock lock(&m_csQueue);
    if (llDelay == 0) {
        // No delay: as a frame delay of 0, the buffers kept.
        m_rtDelay = 0;
        m_bTimePending = false;
        m_lDelay = 0;
        if (m_bSettingsPending) {
            m_PendingSettings.delayTime = 0;
            m_PendingSettings.delay = 0;
        }
        return S_OK;
    }
    if (!m_bInputConnected) {
        // Put in force when the input connects, in place of a loaded delay.
        m_rtDelay = llDelay;
        m_bTimePending = true;
        if (m_bSettingsPending) m_PendingSettings.delayTime = llDelay;
        return S_OK;
    }
    const bool wasTime = TimeDelayInForce();
    const LONG frames = FrameDelayInForce();
    const HRESULT hr = PutTimeDelayInForce(llDelay);
    if (FAILED(hr)) return hr;
    // The frame view stays a valid pair if the delay goes back to frames.
    if (!wasTime) m_lDelay = std::min(frames, m_lBufferCount - 1);
    return S_OK;
}

STDMETHODIMP CStrandel::GetDelayTime(LONGLONG* pllDelay) {
    if (pllDelay == nullptr) return E_POINTER;
    CAutoLock lock(&m_csQueue);
    if (m_rtDelay > 0) {
        *pllDelay = m_rtDelay;
        return S_OK;
    }
    const REFERENCE_TIME frame = AvgTimePerFrameOf(m_mtInput);
    const REFERENCE_TIME span = frame > 0 && m_lDelay <= INT64_MAX / frame ? m_lDelay * frame : 0;
    *pllDelay = m_bInputConnected ? span : 0;
    return S_FALSE;
}

STDMETHODIMP CStrandel::SetMemoryBudget(LONGLONG cbBudget) {
    if (cbBudget <= 0) return E_INVALIDARG;
    CAutoLock lock(&m_csQueue);
    if (TimeDelayInForce()) {
        // Bytes of the buffers the delay holds; a frame size from outside
        // cannot overflow the product.
        const int64_t each = PrivateBufferBytes();
        const int64_t count = m_lBufferCount;
        if (each > 0 && count > cbBudget / each) {
            STRANDEL_TRACE("filter", this, "SetMemoryBudget",
                           "refused: %lld bytes, and the delay in force holds %lld buffers of %lld",
                           static_cast<long long>(cbBudget), static_cast<long long>(count),
                           static_cast<long long>(each));
            return STRANDEL_E_OVER_BUDGET;
        }
    }
    m_llMemoryBudget = cbBudget;
    return S_OK;
}

STDMETHODIMP CStrandel::GetMemoryBudget(LONGLONG* pcbBudget) {
    if (pcbBudget == nullptr) return E_POINTER;
    CAutoLock lock(&m_csQueue);
    *pcbBudget = m_llMemoryBudget;
    return S_OK;
}
