// The frame path: Receive, the delay line, the private allocator, and the
// stream and connection hooks that keep the two consistent.
//
// With the delay in frames (IVLStatus), phases of one step, with N frames
// held and a delay of D:
//   pass-through  D = 0          held frames dropped; the input goes out now
//   filling       0 < D, N < D   input copied into a private buffer, held
//   steady        0 < D, N = D   input held; the oldest held frame goes out
//   shrinking     N > D          input dropped; the oldest held frame goes out
//   starved       no free private buffer: input dropped, nothing goes out
// With a delay in time (time_delay.cpp) the frames due by their time stamps
// go out first, then the arriving frame is held. Either way every arriving
// frame is placed on the line's clock, so the delay can change from one
// kind to the other with the frames held.
// Held frames are renderer buffers written once at the pitch in force
// (one_copy_line.cpp), or private buffers where the renderer's cannot
// serve; either way the upstream sample is given back within the call, and
// each held frame owns one reference and all of its frame's properties.
// The ring that lists them has room for the line once it has run, so a
// steady line allocates nothing per frame. Filling is not a loss: only a
// frame that is dropped marks the stream (AM_GBF_PREVFRAMESKIPPED, and
// EC_QUALITY_CHANGE once).
//
// A renderer buffer is taken after the line's step and outside m_csQueue:
// a renderer's allocator may block until the renderer lets a buffer go, and
// nothing another thread may want (the settings, the statistics) waits for
// that. One for a frame to be held is asked for without waiting; one for a
// private copy that is due may wait. A frame that cannot be written into
// the buffer is dropped, never delivered unwritten.
//
// Nothing held crosses a flush: frames held at BeginFlush (and any a Receive
// in flight adds before EndFlush) are released undelivered. At end of stream
// and before a new segment that comes without a flush, every held frame goes
// out in order first.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "base/comptr.h"
#include "base/mediatype.h"
#include "base/sample_props.h"
#include "filter/row_copy.h"
#include "filter/strandel.h"
#include "filter/video_header.h"

namespace {

// Why CopyFrame would not write a frame.
DropCause CauseOf(HRESULT copyFailure) {
    if (copyFailure == VFW_E_BUFFER_OVERFLOW) return DropCause::DidNotFit;
    if (copyFailure == VFW_E_BUFFER_UNDERFLOW) return DropCause::BadLength;
    return DropCause::CopyRefused;
}

}  // namespace

// --- the frame path ---

HRESULT CStrandel::Receive(IMediaSample* pIn) {
    if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!IsMediaStream(pIn)) return m_pOutput->Deliver(pIn);
    const RetiredRelease release(this);  // after every lock of this call
    const uint32_t flushes = m_uFlushes.load();
    const HRESULT hr = FollowFormatChange(pIn);
    if (hr != S_OK) return hr;
    m_Counters.Received();
    Step step;
    Placement at;
    bool timed = false;
    {
        CAutoLock lock(&m_csQueue);
        at = PlaceArriving(pIn);
        timed = TimeDelayInForce();
        if (timed) {
            step.due = TakeDue(at);
        } else {
            step = Advance(pIn, at.key);
        }
    }
    if (timed) return ReceiveInTime(pIn, at, std::move(step.due), flushes);
    return FinishStep(step, pIn, at.key, flushes);
}

HRESULT CStrandel::FinishStep(const Step& step, IMediaSample* pIn, REFERENCE_TIME key,
                              uint32_t flushes) {
    if (step.dropped) NoteSkipped();
    // Held first, as a private copy is: a renderer that blocks in Receive
    // (paused) then finds the line full.
    if (step.holdInRenderer) HoldInRenderer(pIn, key, flushes);  // always S_OK: held or counted
    return step.due.sample ? DeliverTaken(step.due, pIn, flushes) : S_OK;
}

Placement CStrandel::PlaceArriving(IMediaSample* pIn) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // S_OK, or VFW_S_NO_STOP_TIME with a start alone: either way a start.
    const bool stamped = SUCCEEDED(pIn->GetTime(&start, &stop));
    const Placement at = m_Clock.Place(stamped, start, AvgTimePerFrameOf(m_mtInput));
    if (at.rebase != 0) m_SampleQueue.Rebase(at.rebase);
    m_bUnplaced = !at.placed;
    return at;
}

CStrandel::Step CStrandel::Advance(IMediaSample* pIn, REFERENCE_TIME key) {
    Step step;
    if (m_lDelay == 0 && m_SampleQueue.GetCount() > 0) FlushQueue(DropCause::DelayLowered);
    if (m_SampleQueue.GetCount() > m_lDelay) {
        // Shrinking: the line is longer than the delay.
        m_Counters.Dropped(DropCause::DelayLowered);
        step.dropped = true;
        NoteHeld(CDelayClock::Span(m_SampleQueue.HeadKey(), key), m_SampleQueue.GetCount() - 1);
    } else if (m_lDelay == 0) {
        NoteHeld(0, 0);
        NoteLineMode(STRANDEL_LINE_DIRECT, "delay 0", 0);
        step.due.sample = pIn;  // passes straight through
        return step;
    } else if (RendererCanHold(m_SampleQueue.GetCount() == m_lDelay)) {
        // Held in a renderer buffer, then the head (steady) goes out:
        // FinishStep, outside our lock.
        step.holdInRenderer = true;
        if (m_SampleQueue.GetCount() < m_lDelay) return step;  // filling
        NoteHeld(CDelayClock::Span(m_SampleQueue.HeadKey(), key), m_SampleQueue.GetCount());
    } else if (!HoldPrivately(pIn, key)) {
        // Starved (or the frame cannot be kept): nothing goes out now,
        // and the frames held wait for the next step.
        step.dropped = true;
        return step;
    } else if (m_SampleQueue.GetCount() > m_lDelay) {
        NoteHeld(CDelayClock::Span(m_SampleQueue.HeadKey(), key), m_SampleQueue.GetCount() - 1);
    } else {
        return step;  // filling
    }
    step.due.sample = ComPtr<IMediaSample>::Attach(m_SampleQueue.RemoveHead(&step.due.pitch));
    return step;
}

// Never waits for a buffer: every buffer may be held by this very line.
ComPtr<IMediaSample> CStrandel::PrivateCopyOf(IMediaSample* pIn, DropCause* why) {
    CAutoLock lock(&m_csAllocator);
    *why = DropCause::NoBuffer;
    if (m_pPrivateAllocator == nullptr) return nullptr;
    ComPtr<IMediaSample> copy;
    const HRESULT got = m_pPrivateAllocator->GetBuffer(copy.put(), nullptr, nullptr, AM_GBF_NOWAIT);
    if (FAILED(got) || !copy) return nullptr;
    // The input's own row layout: its biWidth as the pitch.
    BITMAPINFOHEADER in;
    const LONG stride = ReadVideoHeader(&m_mtInput, &in) ? in.biWidth : 0;
    const HRESULT hr = CopyFrame(pIn, copy.get(), stride);
    if (FAILED(hr)) {
        // Not held: it would come out later unwritten.
        *why = CauseOf(hr);
        return nullptr;
    }
    FrameExtent extent;
    MeasureFrame(in.biCompression, in.biWidth, AbsoluteValue(in.biHeight), stride, &extent);
    CopyOwnProperties(pIn, copy.get(), static_cast<LONG>(extent.cbRead));  // fits: copied above
    return copy;
}

HRESULT CStrandel::DeliverFrame(IMediaSample* due, IMediaSample* arriving, uint32_t flushes) {
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (due->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
    ComPtr<IMediaSample> out;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out.put(), nullptr, nullptr, flags);
    if (FAILED(hr) || !out) {
        // The renderer's allocator is gone or decommitted: the graph is
        // stopping, and the frame goes with the line.
        m_Counters.Dropped(DropCause::LineEmptied);
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    if (arriving != nullptr) StampArriving(arriving, out.get());
    // The layout the renderer put on this buffer, if any (asked outside our
    // locks: the sample is the renderer's object).
    AM_MEDIA_TYPE* layout = nullptr;
    if (out->GetMediaType(&layout) != S_OK) layout = nullptr;
    {
        CAutoLock lock(&m_csQueue);
        // Followed even for a frame that goes unwritten: a renderer types
        // only the first buffer after a change.
        hr = layout != nullptr ? FollowSampleLayout(*layout) : S_OK;
        const bool rendererTyped = layout != nullptr;
        DeleteMediaType(layout);
        if (m_uFlushes.load() != flushes) {
            // Upstream began a flush while this frame was on its way: it is
            // from before the flush, and goes with the line.
            m_Counters.Dropped(DropCause::LineEmptied);
            return S_OK;
        }
        const LONG stride = m_lRendererStride.load();  // 0: the output type's biWidth
        if (SUCCEEDED(hr)) hr = CopyFrame(due, out.get(), stride);
        if (SUCCEEDED(hr)) {
            // The pixels are written; a property the source cannot tell
            // only goes missing, the frame still goes out.
            TransferDeliveryProperties(due, out.get(), stride);
            // A buffer the renderer typed already says what it holds.
            const bool announce = m_bOutputTypePending && !rendererTyped;
            if (announce) AnnounceOutputType(out.get(), stride);
            m_bOutputTypePending = false;
            ShowLayout(out.get(), rendererTyped || announce, stride);
        }
    }
    if (FAILED(hr)) {
        m_Counters.Dropped(CauseOf(hr));
        NoteSkipped();
        return S_OK;  // a lost frame is not an error upstream
    }
    m_Counters.Delivered();
    hr = m_pOutput->Deliver(out.get());
    m_bSampleSkipped = FALSE;
    return hr;
}

void CStrandel::DrainHeld() {
    const uint32_t flushes = m_uFlushes.load();
    for (;;) {
        TakenFrame due;
        {
            CAutoLock lock(&m_csQueue);
            due.sample = ComPtr<IMediaSample>::Attach(m_SampleQueue.RemoveHead(&due.pitch));
        }
        if (!due.sample) break;
        // S_FALSE: the renderer wants no more (it is flushing or stopping).
        if (DeliverTaken(due, nullptr, flushes) != S_OK) {
            FlushQueue(DropCause::LineEmptied);
            break;
        }
    }
    ReleaseRetired();
}

void CStrandel::NoteSkipped() {
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged.exchange(TRUE)) {
        NotifyEvent(EC_QUALITY_CHANGE, 0, 0);  // informational; no graph, no event
    }
}

void CStrandel::FlushQueue(DropCause cause) {
    CAutoLock lock(&m_csQueue);
    LONG pitch = 0;
    while (IMediaSample* held = m_SampleQueue.RemoveHead(&pitch)) {
        m_Counters.Dropped(cause);
        if (pitch != 0) {
            Retire(held);  // the renderer's: released once our lock is left
        } else {
            held->Release();  // back to the private allocator, which calls nobody
        }
    }
}

// --- the private allocator ---

namespace {

// Bytes of one frame in the input's layout: rows of W*B bits rounded up to
// whole 32-bit words. 0 without a video header; INT64_MAX for a frame too
// large to count (above any LONG either way).
int64_t WordRowFrameBytes(const AM_MEDIA_TYPE& mt) {
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih)) return 0;
    const int64_t width = AbsoluteValue(bih.biWidth);    // <= 2^31
    const int64_t height = AbsoluteValue(bih.biHeight);  // <= 2^31
    const int64_t rowBytes = ((width * bih.biBitCount + 31) >> 5) * 4;  // < 2^45
    if (rowBytes != 0 && height > INT64_MAX / rowBytes) return INT64_MAX;
    return height * rowBytes;
}

bool IsPowerOfTwo(LONG v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

int64_t CStrandel::InputFrameBytes() const {
    // The larger of the header's word-rounded size and what the copy reads,
    // so a bit count that lies cannot make the buffers too small.
    int64_t bytes = WordRowFrameBytes(m_mtInput);
    BITMAPINFOHEADER bih;
    FrameExtent extent;
    if (ReadVideoHeader(&m_mtInput, &bih) &&
        MeasureFrame(bih.biCompression, bih.biWidth, AbsoluteValue(bih.biHeight), bih.biWidth,
                     &extent)) {
        const uint64_t read = std::min<uint64_t>(extent.cbRead, INT64_MAX);
        bytes = std::max(bytes, static_cast<int64_t>(read));
    }
    return bytes;
}

bool CStrandel::PrivateLineReady() const {
    return m_lBufferCount > 0 && m_lPrivateBuffers == m_lBufferCount &&
           m_cbPrivateBuffer >= InputFrameBytes();
}

void CStrandel::DecommitPrivate() {
    // Always S_OK; held frames keep their memory until they are released.
    if (m_pPrivateAllocator != nullptr) m_pPrivateAllocator->Decommit();
    m_lPrivateBuffers = 0;
    m_cbPrivateBuffer = 0;
}

HRESULT CStrandel::SetupPrivateAllocator() {
    CAutoLock queueLock(&m_csQueue);
    if (!m_bInputConnected) return VFW_E_NOT_CONNECTED;
    CAutoLock allocatorLock(&m_csAllocator);
    FlushQueue(DropCause::LineEmptied);
    DecommitPrivate();  // so it can be sized again, whatever it held before

    const int64_t frame = InputFrameBytes();
    if (frame > INT32_MAX) return E_FAIL;  // no LONG buffer can hold it
    ALLOCATOR_PROPERTIES request = m_UpstreamProps;
    if (frame > request.cbBuffer) request.cbBuffer = static_cast<LONG>(frame);
    request.cBuffers = m_lBufferCount;
    // Upstream's alignment where it is one; another filter's odd value must
    // not keep the line from running.
    if (!IsPowerOfTwo(request.cbAlign)) request.cbAlign = 1;
    if (request.cbPrefix < 0) request.cbPrefix = 0;
    if (m_pPrivateAllocator == nullptr) return S_OK;

    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    HRESULT hr = m_pPrivateAllocator->SetProperties(&request, &actual);
    if (hr == VFW_E_BUFFERS_OUTSTANDING) {
        // A frame is on its way to the renderer in one of its buffers (the
        // streaming thread copies it outside our locks). That buffer keeps
        // the old allocator alive; the line goes on with a new one.
        hr = ReplacePrivateAllocator();
        if (FAILED(hr)) return hr;
        hr = m_pPrivateAllocator->SetProperties(&request, &actual);
    }
    if (FAILED(hr)) return hr;
    hr = m_pPrivateAllocator->Commit();
    if (FAILED(hr)) return hr;
    m_lPrivateBuffers = actual.cBuffers;
    m_cbPrivateBuffer = actual.cbBuffer;
    return S_OK;
}

HRESULT CStrandel::ReplacePrivateAllocator() {
    HRESULT hr = S_OK;
    auto* fresh = new (std::nothrow) CMemAllocator(nullptr, nullptr, &hr);
    if (fresh == nullptr) return E_OUTOFMEMORY;
    static_cast<IMemAllocator*>(fresh)->AddRef();
    static_cast<IMemAllocator*>(m_pPrivateAllocator)->Release();  // its samples hold it still
    m_pPrivateAllocator = fresh;
    return S_OK;
}

void CStrandel::RecordUpstreamAllocator(IMemAllocator* pAllocator) {
    ALLOCATOR_PROPERTIES props = {0, 0, 0, 0};
    // Asked before our lock: it is another filter's object. Unknown
    // properties count as none.
    if (FAILED(pAllocator->GetProperties(&props))) props = {0, 0, 0, 0};
    CAutoLock lock(&m_csQueue);
    m_UpstreamProps = props;
}

// --- stream hooks ---

HRESULT CStrandel::EndOfStream() {
    DrainHeld();
    return CTransformFilter::EndOfStream();
}

HRESULT CStrandel::BeginFlush() {
    ++m_uFlushes;  // a frame already taken from the line stays undelivered
    {
        CAutoLock lock(&m_csQueue);
        m_Clock.Reset();  // the stream goes on from another position
    }
    // Downstream first: a renderer that blocks our streaming thread lets go.
    const HRESULT hr = CTransformFilter::BeginFlush();
    FlushQueue(DropCause::LineEmptied);
    ReleaseRetired();
    return hr;
}

HRESULT CStrandel::EndFlush() {
    // A Receive that was under way when the flush began may have added a
    // frame since; upstream's streaming thread has stopped by now.
    FlushQueue(DropCause::LineEmptied);
    ReleaseRetired();
    return CTransformFilter::EndFlush();
}

HRESULT CStrandel::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        // The held frames belong to the segment that is ending. Drained on
        // the streaming thread's lock, as Receive delivers; not while
        // stopped or flushing, when the line is empty or about to be.
        CAutoLock lock(&m_csReceive);
        if (m_pInput->CheckStreaming() == S_OK && m_pOutput->IsConnected()) DrainHeld();
        CAutoLock queueLock(&m_csQueue);
        m_Clock.Reset();  // the new segment's stamps start afresh
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CStrandel::StartStreaming() {
    FlushQueue(DropCause::LineEmptied);
    ReleaseRetired();
    ResizeRendererBuffers();  // before the output pin commits them
    CAutoLock lock(&m_csQueue);
    m_Clock.Reset();
    return S_OK;
}

HRESULT CStrandel::StopStreaming() {
    if (m_pOutput != nullptr) {
        // The renderer drops any frame it still holds; a renderer that
        // refuses the flush has nothing to drop.
        m_pOutput->DeliverBeginFlush();
        m_pOutput->DeliverEndFlush();
    }
    FlushQueue(DropCause::LineEmptied);
    ReleaseRetired();
    return S_OK;
}

STDMETHODIMP CStrandel::Stop() {
    CAutoLock filterLock(&m_csFilter);
    if (m_State != State_Stopped && m_pInput != nullptr && m_pInput->IsConnected() &&
        m_pOutput != nullptr && m_pOutput->IsConnected()) {
        // As the base's Stop goes: upstream lets go, the streaming thread
        // leaves Receive; then the held renderer buffers go back, before the
        // base decommits the renderer's allocator.
        m_pInput->Inactive();  // the base's Stop does it again; a decommit is idempotent
        CAutoLock receiveLock(&m_csReceive);
        FlushQueue(DropCause::LineEmptied);
        ReleaseRetired();
        return CTransformFilter::Stop();
    }
    return CTransformFilter::Stop();
}

// --- connection hooks ---

HRESULT CStrandel::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    bool setUp = false;
    {
        CAutoLock queueLock(&m_csQueue);
        if (direction == PINDIR_INPUT) {
            // The formats may have changed since the pin checked the type:
            // the connection is judged by those in force when it is made.
            BITMAPINFOHEADER bih;
            if (!ReadVideoHeader(&m_mtInput, &bih) || !TakesInputFormat(bih)) {
                return VFW_E_TYPE_NOT_ACCEPTED;
            }
            m_bInputConnected = true;
            ApplyPendingSettings();  // loaded with the graph before the pins connected
            ApplyTimeDelayOnConnect();
        }
        CAutoLock allocatorLock(&m_csAllocator);
        // A new input may bring larger frames; a new output needs the line
        // committed again (its disconnection decommitted it).
        setUp = m_lBufferCount > 0 && !PrivateLineReady();
    }
    // A failed setup leaves the line starved; the connection stands, and
    // the next SetStatus reports the failure.
    if (setUp) SetupPrivateAllocator();
    return S_OK;
}

HRESULT CStrandel::BreakConnect(PIN_DIRECTION dir) {
    CAutoLock queueLock(&m_csQueue);
    if (dir == PINDIR_INPUT) {
        m_bInputConnected = false;
        m_UpstreamProps = {0, 0, 0, 0};
        return S_OK;
    }
    m_bOutputConnected = false;
    m_cbOutputBuffer = 0;
    m_lOutputBuffers = 0;
    m_bOutputTypePending = false;
    SetRendererFrameSize(0, 0);  // the pitch was that renderer's
    CAutoLock allocatorLock(&m_csAllocator);
    DecommitPrivate();
    return S_OK;
}
