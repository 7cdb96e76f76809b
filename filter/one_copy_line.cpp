// The one-copy delay line: frames held in the renderer's own buffers.
//
// At a delay of D each arriving frame is written once, at the pitch in
// force, into a buffer of the renderer's allocator, and that buffer is held
// until the frame is due; then it goes to the renderer as it is. Only where
// the renderer's buffers cannot serve is a frame copied into a private
// buffer and, when due, copied again into a renderer buffer (delay_line.cpp).
//
// How many renderer buffers the line may hold. The renderer needs R for
// itself: what it asks for (GetAllocatorRequirements), at least two, as a
// renderer may keep one for good (to repaint) and a private copy that is
// due waits for a free one. The output asks for R + D at its connection
// (and again when streaming starts with a longer line) and keeps what is
// granted, G; the line holds at most G - R once a step is done, and the
// rest are the renderer's. A steady line at D holds D, and each step asks
// for the arriving frame's buffer, then hands the oldest to the renderer:
// with R = 2 the renderer has the one it shows, and one is free when asked
// for. It is asked for without waiting (AM_GBF_NOWAIT); when none is free
// (a renderer that queues frames ahead of their time) the frame is held in
// a private copy instead. An allocator that ignores NOWAIT cannot hang the
// line either: one is free whenever the renderer keeps no more than R - 1,
// and a private copy's delivery, which may wait, comes when the line holds
// at most G - R, so the wait is for a buffer the renderer has.
//
// The pitch: each held frame records the pitch it was written at. A
// renderer reads an untyped frame at the layout it last proposed or last
// saw on a delivered frame. A buffer it hands out typed with another layout
// changes the pitch frames are written at from then on, while the frames
// held before it still go out as they are, before it; one that never goes
// out (a flush) leaves the next frame to carry the layout (ShowLayout). A
// proposal (QueryAccept) asks for its pitch from the next frame out: the
// frames held at the old pitch are then laid out again once, into a private
// copy, when each is due, and go out through the ordinary copy. A format
// change from upstream drains the line first, so every held frame keeps
// the geometry it was written with.
//
// Releasing a renderer buffer calls into the renderer's allocator, which
// must not happen under m_csQueue: one let go under the lock is retired and
// released by ReleaseRetired once the lock is left (Receive, the flushes,
// Stop, the settings).
#include <algorithm>

#include "base/comptr.h"
#include "base/mediatype.h"
#include "filter/row_copy.h"
#include "filter/strandel.h"
#include "filter/trace.h"
#include "filter/video_header.h"

namespace {

const char* LineModeText(DWORD mode) {
    switch (mode) {
        case STRANDEL_LINE_RENDERER: return "in the renderer's buffers";
        case STRANDEL_LINE_PRIVATE: return "in private copies";
        default: return "directly (nothing held)";
    }
}

}  // namespace

LONG CStrandel::PitchInForce() const {
    const LONG stride = m_lRendererStride.load();
    if (stride != 0) return stride;
    BITMAPINFOHEADER dst;
    return ReadVideoHeader(&m_mtOutput, &dst) ? dst.biWidth : 0;
}

LONG CStrandel::ViewPitch() const {
    if (m_lViewStride != 0) return m_lViewStride;
    BITMAPINFOHEADER dst;
    return ReadVideoHeader(&m_mtOutput, &dst) ? dst.biWidth : 0;
}

void CStrandel::ShowLayout(IMediaSample* out, bool typed, LONG stride) {
    BITMAPINFOHEADER dst;
    const LONG pitch = stride != 0 ? stride : ReadVideoHeader(&m_mtOutput, &dst) ? dst.biWidth : 0;
    if (!typed && pitch != ViewPitch()) AnnounceOutputType(out, pitch);
    m_lViewStride = stride;
}

LONG CStrandel::HoldCapacity() const {
    // Under a delay in time the line holds at most its private buffers'
    // worth (the frames the delay spans, and one spare).
    return TimeDelayInForce() ? m_lBufferCount : m_lDelay;
}

bool CStrandel::RendererCanHold(bool headGoes) {
    if (m_lOutputBuffers <= m_lRendererShare) {
        NoteLineMode(STRANDEL_LINE_PRIVATE, "the renderer granted too few buffers",
                     m_lOutputBuffers);
        return false;
    }
    const LONG leaving = headGoes && m_SampleQueue.HeadPitch() != 0 ? 1 : 0;
    const LONG after = m_SampleQueue.LaidOutCount() - leaving + 1;
    if (after > m_lOutputBuffers - m_lRendererShare) {
        NoteLineMode(STRANDEL_LINE_PRIVATE, "the line needs more buffers than the renderer granted",
                     m_lOutputBuffers);
        return false;
    }
    return true;
}

HRESULT CStrandel::HoldInRenderer(IMediaSample* pIn, REFERENCE_TIME key, uint32_t flushes) {
    DWORD flags = AM_GBF_NOWAIT | (m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0);
    if (pIn->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
    // Declared before the lock: a buffer not kept goes back after it.
    ComPtr<IMediaSample> out;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out.put(), nullptr, nullptr, flags);
    if (SUCCEEDED(hr) && !out) hr = E_UNEXPECTED;
    // The layout the renderer put on the buffer, asked outside our locks.
    AM_MEDIA_TYPE* layout = nullptr;
    if (SUCCEEDED(hr) && out->GetMediaType(&layout) != S_OK) layout = nullptr;
    bool held = false;
    {
        CAutoLock lock(&m_csQueue);
        // Followed even for a frame that goes unwritten: a renderer types
        // only the first buffer after a change.
        if (SUCCEEDED(hr) && layout != nullptr) hr = FollowSampleLayout(*layout);
        DeleteMediaType(layout);
        if (m_uFlushes.load() != flushes) {
            // A flush began meanwhile: the frame is from before it.
            m_Counters.Dropped(DropCause::LineEmptied);
            return S_OK;
        }
        const LONG pitch = PitchInForce();
        if (SUCCEEDED(hr)) hr = pitch > 0 ? CopyFrame(pIn, out.get(), pitch) : E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            CopyOwnProperties(pIn, out.get(), LaidOutLengthIn(out.get(), pitch));
            if (m_SampleQueue.AddTail(out.get(), key, pitch)) {
                out.detach();  // the line holds its reference now
                held = true;
                m_Counters.HeldInRenderer();
                NoteLineMode(STRANDEL_LINE_RENDERER, "the renderer's buffers serve",
                             m_lOutputBuffers);
            }
        } else {
            NoteLineMode(STRANDEL_LINE_PRIVATE,
                         hr == VFW_E_TIMEOUT ? "the renderer had no free buffer"
                                             : "the renderer's buffer cannot take the frame",
                         hr);
        }
        if (!held) held = HoldPrivately(pIn, key);
    }
    if (!held) NoteSkipped();
    return S_OK;
}

HRESULT CStrandel::DeliverTaken(const TakenFrame& due, IMediaSample* arriving, uint32_t flushes) {
    if (due.pitch == 0) return DeliverFrame(due.sample.get(), arriving, flushes);
    return DeliverInPlace(due.sample.get(), due.pitch, arriving, flushes);
}

HRESULT CStrandel::DeliverInPlace(IMediaSample* due, LONG pitch, IMediaSample* arriving,
                                  uint32_t flushes) {
    ComPtr<IMediaSample> relaid;
    bool lost = false;
    {
        CAutoLock lock(&m_csQueue);
        if (m_uFlushes.load() != flushes) {
            m_Counters.Dropped(DropCause::LineEmptied);  // from before the flush
            return S_OK;
        }
        AM_MEDIA_TYPE* typed = nullptr;
        if (due->GetMediaType(&typed) != S_OK) typed = nullptr;
        const bool rendererTyped = typed != nullptr;
        DeleteMediaType(typed);
        // As it is: at the pitch the renderer reads (it was held before a
        // buffer the renderer typed), with its own layout on it, or at the
        // pitch frames are written at now (ShowLayout tells the renderer).
        const bool asItIs = pitch == ViewPitch() || rendererTyped || pitch == PitchInForce();
        if (!asItIs) {
            // Written at a pitch the renderer has since asked to change:
            // once more, through a private copy and the ordinary copy.
            STRANDEL_TRACE("filter", this, "frame path",
                           "a frame held at pitch %ld is laid out again for pitch %ld",
                           static_cast<long>(pitch), static_cast<long>(PitchInForce()));
            relaid = RelaidCopyOf(due, pitch);
            lost = !relaid;
            if (lost) m_Counters.Dropped(DropCause::NoBuffer);
        } else {
            // Its own properties were written with it; what the copy flags
            // say now is applied as the ordinary delivery does.
            if ((m_dwCopyFlags & STRANDEL_COPY_PIXELS_ONLY) != 0) {
                if (arriving != nullptr) {
                    StampArriving(arriving, due);
                } else {
                    // As a fresh buffer goes out when nothing arrived.
                    due->SetTime(nullptr, nullptr);
                    due->SetMediaTime(nullptr, nullptr);
                    due->SetSyncPoint(FALSE);
                    due->SetDiscontinuity(m_bSampleSkipped);
                }
            } else if ((m_dwCopyFlags & STRANDEL_COPY_CLEAR_TIMES) != 0) {
                due->SetTime(nullptr, nullptr);
            }
            // A buffer the renderer typed already says what it holds.
            const bool announce = m_bOutputTypePending && !rendererTyped;
            if (announce) AnnounceOutputType(due, pitch);
            m_bOutputTypePending = false;
            const LONG written = m_lRendererStride.load();
            ShowLayout(due, rendererTyped || announce, pitch == PitchInForce() ? written : pitch);
        }
    }
    if (lost) {
        NoteSkipped();
        return S_OK;  // a lost frame is not an error upstream
    }
    if (relaid) return DeliverFrame(relaid.get(), arriving, flushes);
    m_Counters.Delivered();
    const HRESULT hr = m_pOutput->Deliver(due);
    m_bSampleSkipped = FALSE;
    return hr;
}

ComPtr<IMediaSample> CStrandel::RelaidCopyOf(IMediaSample* held, LONG pitch) {
    BITMAPINFOHEADER in;
    if (!ReadVideoHeader(&m_mtInput, &in)) return nullptr;
    const int64_t rows = AbsoluteValue(in.biHeight);
    FrameExtent from;
    FrameExtent to;
    if (!MeasureFrame(in.biCompression, in.biWidth, rows, pitch, &from) ||
        !MeasureFrame(in.biCompression, in.biWidth, rows, in.biWidth, &to)) {
        return nullptr;
    }
    BYTE* src = nullptr;
    held->GetPointer(&src);  // a failure shows as null
    const LONG heldSize = held->GetSize();
    if (src == nullptr || heldSize < 0 || from.cbWrite > static_cast<uint64_t>(heldSize)) {
        return nullptr;
    }
    CAutoLock lock(&m_csAllocator);
    if (m_pPrivateAllocator == nullptr) return nullptr;
    ComPtr<IMediaSample> copy;
    // Never waits: every private buffer may be held by this very line.
    if (FAILED(m_pPrivateAllocator->GetBuffer(copy.put(), nullptr, nullptr, AM_GBF_NOWAIT)) ||
        !copy) {
        return nullptr;
    }
    BYTE* dst = nullptr;
    copy->GetPointer(&dst);
    const LONG copySize = copy->GetSize();
    if (dst == nullptr || copySize < 0 || to.cbWrite > static_cast<uint64_t>(copySize)) {
        return nullptr;
    }
    // rows fits a LONG: MeasureFrame took it, and the frame was copied once.
    RelayFrameRows(in.biCompression, in.biWidth, static_cast<LONG>(rows), src, pitch, dst,
                   in.biWidth);
    CopyOwnProperties(held, copy.get(), static_cast<LONG>(to.cbRead));
    m_Counters.Relaid();
    return copy;
}

void CStrandel::NoteLineMode(DWORD mode, const char* why, long detail) {
    if (m_dwLineMode.exchange(mode, std::memory_order_relaxed) == mode) return;
    STRANDEL_TRACE("filter", this, "frame path", "holds frames %s: %s (%ld; 0x%08lx)",
                   LineModeText(mode), why, detail, static_cast<unsigned long>(detail));
}

void CStrandel::Retire(IMediaSample* sample) {
    // No memory to keep it for later: let go now rather than leak it.
    if (!m_Retired.AddTail(sample, 0)) sample->Release();
}

void CStrandel::ReleaseRetired() {
    for (;;) {
        IMediaSample* sample = nullptr;
        {
            CAutoLock lock(&m_csQueue);
            sample = m_Retired.RemoveHead();
        }
        if (sample == nullptr) return;
        sample->Release();  // into the renderer's allocator, no lock of ours held
    }
}

void CStrandel::ResizeRendererBuffers() {
    LONG want = 0;
    LONG line = 0;
    {
        CAutoLock lock(&m_csQueue);
        if (!m_bOutputConnected || m_lOutputBuffers <= 0) return;
        line = HoldCapacity();
        want = line + m_lRendererShare;
        if (want <= m_lOutputBuffers || HoldCapacity() == 0) return;
    }
    // The filter lock keeps the allocator; it is not committed before the
    // output pin goes active, and one with buffers still out refuses.
    IMemAllocator* allocator = m_pOutput->Allocator();
    if (allocator == nullptr) return;
    ALLOCATOR_PROPERTIES agreed = {0, 0, 0, 0};
    if (FAILED(allocator->GetProperties(&agreed))) return;
    ALLOCATOR_PROPERTIES request = agreed;
    request.cBuffers = want;
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    HRESULT hr = allocator->SetProperties(&request, &actual);
    if (SUCCEEDED(hr) && (actual.cBuffers < agreed.cBuffers || actual.cbBuffer < agreed.cbBuffer)) {
        // Less than the connection had: back to that.
        hr = E_FAIL;
        ALLOCATOR_PROPERTIES again = {0, 0, 0, 0};
        (void)allocator->SetProperties(&agreed, &again);  // it granted this before
    }
    if (FAILED(hr)) {
        STRANDEL_TRACE("filter", this, "Pause",
                       "the renderer's allocator kept %ld buffers, the line would hold %ld: 0x%08lx",
                       static_cast<long>(agreed.cBuffers), static_cast<long>(line),
                       static_cast<unsigned long>(hr));
        return;
    }
    CAutoLock lock(&m_csQueue);
    m_lOutputBuffers = actual.cBuffers;
}
