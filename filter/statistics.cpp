// IStrandelStats: the frame counters and the state they are read against.
//
// The counters are atomics bumped where each frame's fate is decided; the
// settings and the recorded types are read under m_csQueue, which no thread
// holds across a call out of the filter, so this never waits for long. Every
// frame received is, at any moment, delivered, dropped for one cause, held,
// or on its way (inside the one Receive that is running).
#include <cstddef>
#include <cstring>

#include "filter/strandel.h"
#include "filter/video_header.h"

namespace {

// The first (and so far only) version of the record.
constexpr DWORD kStatsV1Size = sizeof(STRANDEL_STATS);
static_assert(kStatsV1Size == 104, "STRANDEL_STATS version 1 is 104 bytes");
static_assert(offsetof(STRANDEL_STATS, llReceived) == 8, "STRANDEL_STATS layout");

// 0 x 0 (as the record starts) without a video header.
void FrameSize(const CMediaType& mt, LONG* width, LONG* height) {
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih)) return;
    *width = AbsoluteLong(bih.biWidth);
    *height = AbsoluteLong(bih.biHeight);
}

}  // namespace

const char* DropCauseText(DropCause cause) {
    switch (cause) {
        case DropCause::DelayLowered: return "the line was longer than the delay";
        case DropCause::LineEmptied: return "held, then emptied by a setting, a stop or a flush";
        case DropCause::NoBuffer: return "no free private buffer, or none set up";
        case DropCause::DidNotFit: return "too large for the buffer it was to go into";
        case DropCause::CopyRefused: return "no layout to copy with (type, pitch or buffer)";
    }
    return "unknown";
}

STDMETHODIMP CStrandel::GetStats(STRANDEL_STATS* pStats) {
    if (pStats == nullptr) return E_POINTER;
    DWORD size = 0;
    std::memcpy(&size, pStats, sizeof(size));  // the caller's record need not be aligned
    if (size < kStatsV1Size) return E_INVALIDARG;

    STRANDEL_STATS stats = {};
    stats.cbSize = kStatsV1Size;
    stats.llReceived = m_Counters.ReceivedCount();
    stats.llDelivered = m_Counters.DeliveredCount();
    stats.llDroppedDelayLowered = m_Counters.DroppedCount(DropCause::DelayLowered);
    stats.llDroppedLineEmptied = m_Counters.DroppedCount(DropCause::LineEmptied);
    stats.llDroppedNoBuffer = m_Counters.DroppedCount(DropCause::NoBuffer);
    stats.llDroppedDidNotFit = m_Counters.DroppedCount(DropCause::DidNotFit);
    stats.llDroppedCopyRefused = m_Counters.DroppedCount(DropCause::CopyRefused);
    stats.lRendererPitch = m_lRendererStride.load();
    stats.lRendererHeight = m_lRendererHeight.load();
    {
        CAutoLock lock(&m_csQueue);
        stats.lHeld = m_SampleQueue.GetCount();
        stats.lDelay = m_lDelay;
        stats.lBufferCount = m_lBufferCount;
        stats.dwCopyFlags = m_dwCopyFlags;
        if (m_bInputConnected) FrameSize(m_mtInput, &stats.lInputWidth, &stats.lInputHeight);
        if (m_bOutputConnected) {
            FrameSize(m_mtOutput, &stats.lOutputWidth, &stats.lOutputHeight);
        }
    }
    std::memcpy(pStats, &stats, kStatsV1Size);
    return S_OK;
}
