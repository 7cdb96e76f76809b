// IVLStatus: read and change the delay line's settings and the copy flags.
//
// An item is chosen by a selector bit and the exact size of the caller's
// buffer; a call whose pair selects nothing succeeds and does nothing.
// Writes need the input connected, keep the pair valid (0 <= delay, and
// delay < buffer count unless the delay is 0, so a free buffer always
// remains for the arriving frame) and restore both values on any failure.
//
// Both calls take m_csQueue (and a write m_csAllocator), never the filter
// lock: what they need of the connections the connection hooks recorded.
// So they may come from any thread, inside a renderer's Receive too, while
// another thread stops, flushes or reconnects the filter. A write that
// answers S_OK with a positive count leaves a line that delivers: the
// private allocator committed with that many buffers that fit the input's
// frames: a new count is had in place, keeping the frames held; the
// buffers are set up again (the line emptied) only when none fit.
#include <cstring>

#include "filter/strandel.h"
#include "filter/trace.h"

namespace {

constexpr SIZE_T kQueueSettingsSize = sizeof(QUEUE_SETTINGS);
constexpr SIZE_T kCopyFlagsSize = sizeof(DWORD);
static_assert(kQueueSettingsSize == 12, "QUEUE_SETTINGS is exchanged as 12 bytes");

bool SelectsQueueSettings(DWORD items, SIZE_T size) {
    return size == kQueueSettingsSize && (items == 0 || (items & STATUSITEM_QUEUESETTINGS) != 0);
}

bool SelectsCopyFlags(DWORD items, SIZE_T size) {
    return size == kCopyFlagsSize && (items & STATUSITEM_COPYFLAGS) != 0;
}

}  // namespace

STDMETHODIMP CStrandel::GetStatus(void* pData, SIZE_T* pcbData, DWORD dwItems) {
    CAutoLock lock(&m_csQueue);
    if (pData == nullptr || pcbData == nullptr) return E_POINTER;
    const SIZE_T size = *pcbData;
    if (SelectsCopyFlags(dwItems, size)) {
        const DWORD flags = m_dwCopyFlags;
        std::memcpy(pData, &flags, sizeof(flags));
    }
    if (SelectsQueueSettings(dwItems, size)) {
        // With a delay in time in force: its buffers, and the frames it spans.
        const QUEUE_SETTINGS settings = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY,
                                         m_lBufferCount, FrameDelayInForce()};
        std::memcpy(pData, &settings, sizeof(settings));
    }
    return S_OK;
}

STDMETHODIMP CStrandel::SetStatus(const void* pData, SIZE_T cbData, DWORD dwItems) {
    const RetiredRelease release(this);  // renderer buffers of a line set up afresh, after the lock
    CAutoLock queueLock(&m_csQueue);
    if (pData == nullptr) return E_POINTER;
    if (!m_bInputConnected) {
        STRANDEL_TRACE("filter", this, "SetStatus", "refused: the input is not connected");
        return VFW_E_NOT_CONNECTED;
    }

    if (SelectsCopyFlags(dwItems, cbData)) std::memcpy(&m_dwCopyFlags, pData, sizeof(DWORD));
    if (!SelectsQueueSettings(dwItems, cbData)) return S_OK;
    QUEUE_SETTINGS record;
    std::memcpy(&record, pData, sizeof(record));  // the caller's data need not be aligned
    return WriteQueueSettings(record);
}

HRESULT CStrandel::WriteQueueSettings(const QUEUE_SETTINGS& record) {
    CAutoLock queueLock(&m_csQueue);
    const DWORD fields = record.dwMask & (QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY);
    // A record that names no field leaves a delay in time as it is.
    if (fields == 0 && TimeDelayInForce()) return S_OK;
    const LONG oldCount = m_lBufferCount;
    const LONG oldDelay = m_lDelay;
    const REFERENCE_TIME oldTime = m_rtDelay;
    const bool oldPending = m_bTimePending;
    // A field the record leaves out keeps the value in force (a delay in
    // time seen in frames); from here on the delay is in frames.
    m_lDelay = FrameDelayInForce();
    if ((fields & QUEUESETTINGS_BUFFERCOUNT) != 0) m_lBufferCount = record.lBufferCount;
    if ((fields & QUEUESETTINGS_DELAY) != 0) m_lDelay = record.lDelay;
    auto restore = [&] {
        m_lBufferCount = oldCount;
        m_lDelay = oldDelay;
        m_rtDelay = oldTime;
        m_bTimePending = oldPending;
    };
    if (!ValidQueuePair(m_lBufferCount, m_lDelay)) {
        STRANDEL_TRACE("filter", this, "SetStatus",
                       "refused: delay %ld with %ld buffers (the delay must be below the count)",
                       static_cast<long>(m_lDelay), static_cast<long>(m_lBufferCount));
        restore();
        return E_INVALIDARG;
    }
    m_rtDelay = 0;
    m_bTimePending = false;

    CAutoLock allocatorLock(&m_csAllocator);
    if (m_lBufferCount == 0) {
        // No private buffers: the held frames (at delay 0 now) are dropped
        // by the next frame.
        if (m_lPrivateBuffers != 0) DecommitPrivate();
        return S_OK;
    }
    if (PrivateLineReady()) return S_OK;  // set up as asked already: held frames stay
    if (LineResizesInPlace()) {
        // Buffers added or freed in place: the frames held stay (one held
        // beyond a lower count goes out as the line shrinks). A growth that
        // cannot be had leaves the old line as it was.
        if (SUCCEEDED(ResizeLine(m_lBufferCount))) return S_OK;
        STRANDEL_TRACE("filter", this, "SetStatus",
                       "refused: %ld private buffers cannot be had",
                       static_cast<long>(m_lBufferCount));
        restore();
        return E_INVALIDARG;
    }
    if (SUCCEEDED(SetupPrivateAllocator())) return S_OK;
    STRANDEL_TRACE("filter", this, "SetStatus",
                   "refused: %ld private buffers for the input's frames cannot be had",
                   static_cast<long>(m_lBufferCount));
    // Refused: the old settings come back, with the line they ran with (set
    // up afresh, as the failed attempt emptied and decommitted it).
    restore();
    if (oldCount > 0) SetupPrivateAllocator();  // it ran before; if not now, the line starves
    return E_INVALIDARG;
}

STDMETHODIMP CStrandel::Reserved() { return E_NOTIMPL; }
