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

// The versions of the record, each the one before with fields added at
// the end. A caller gets the largest its record holds.
constexpr DWORD kStatsV1Size = offsetof(STRANDEL_STATS, llDroppedBadLength);
constexpr DWORD kStatsV2Size = offsetof(STRANDEL_STATS, llDelayTime);
constexpr DWORD kStatsV3Size = offsetof(STRANDEL_STATS, llHeldInRenderer);
constexpr DWORD kStatsV4Size = sizeof(STRANDEL_STATS);
static_assert(kStatsV1Size == 104, "STRANDEL_STATS version 1 is 104 bytes");
static_assert(kStatsV2Size == 112, "STRANDEL_STATS version 2 is 112 bytes");
static_assert(kStatsV3Size == 152, "STRANDEL_STATS version 3 is 152 bytes");
static_assert(kStatsV4Size == 184, "STRANDEL_STATS version 4 is 184 bytes");
static_assert(offsetof(STRANDEL_STATS, llReceived) == 8, "STRANDEL_STATS layout");

// 0 x 0 (as the record starts) without a video header.
void FrameSize(const CMediaType& mt, LONG* width, LONG* height) {
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih)) return;
    *width = AbsoluteLong(bih.biWidth);
    *height = AbsoluteLong(bih.biHeight);
}

}  // namespace

void CStrandel::FillDelayStats(STRANDEL_STATS* stats) {
    LONGLONG time = 0;
    stats->dwDelayMode = STRANDEL_DELAY_FRAMES;
    if (GetDelayTime(&time) == S_OK) {
        const bool held = TimeDelayInForce() && !m_bUnplaced;
        stats->dwDelayMode = held ? STRANDEL_DELAY_TIME : STRANDEL_DELAY_TIME_PENDING;
    }
    stats->llDelayTime = time;
    stats->llHeldTime = m_llHeldTime.load(std::memory_order_relaxed);
    stats->lHeldFrames = m_lHeldFrames.load(std::memory_order_relaxed);
    stats->llMemoryBudget = m_llMemoryBudget;
    CAutoLock lock(&m_csAllocator);
    stats->llMemoryHeld = m_pPrivateAllocator != nullptr ? m_pPrivateAllocator->AllocatedBytes() : 0;
}

const char* DropCauseText(DropCause cause) {
    switch (cause) {
        case DropCause::DelayLowered: return "the line was longer than the delay";
        case DropCause::LineEmptied: return "held, then emptied by a setting, a stop or a flush";
        case DropCause::NoBuffer: return "no free private buffer, or none set up";
        case DropCause::DidNotFit: return "too large for the buffer it was to go into";
        case DropCause::CopyRefused: return "no layout to copy with (type, pitch or buffer)";
        case DropCause::BadLength: return "the sample's length is not that of a frame of its type";
    }
    return "unknown";
}

STDMETHODIMP CStrandel::GetStats(STRANDEL_STATS* pStats) {
    if (pStats == nullptr) return E_POINTER;
    DWORD size = 0;
    std::memcpy(&size, pStats, sizeof(size));  // the caller's record need not be aligned
    if (size < kStatsV1Size) return E_INVALIDARG;

    const DWORD filled = size >= kStatsV4Size   ? kStatsV4Size
                         : size >= kStatsV3Size ? kStatsV3Size
                         : size >= kStatsV2Size ? kStatsV2Size
                                                : kStatsV1Size;
    STRANDEL_STATS stats = {};
    stats.cbSize = filled;
    // The outcomes first: every frame they count was received before.
    stats.llDelivered = m_Counters.DeliveredCount();
    stats.llDroppedDelayLowered = m_Counters.DroppedCount(DropCause::DelayLowered);
    stats.llDroppedLineEmptied = m_Counters.DroppedCount(DropCause::LineEmptied);
    stats.llDroppedNoBuffer = m_Counters.DroppedCount(DropCause::NoBuffer);
    stats.llDroppedDidNotFit = m_Counters.DroppedCount(DropCause::DidNotFit);
    stats.llDroppedCopyRefused = m_Counters.DroppedCount(DropCause::CopyRefused);
    stats.llDroppedBadLength = m_Counters.DroppedCount(DropCause::BadLength);
    stats.llHeldInRenderer = m_Counters.HeldInRendererCount();
    stats.llHeldPrivately = m_Counters.HeldPrivatelyCount();
    stats.llRelaid = m_Counters.RelaidCount();
    stats.dwLineMode = m_dwLineMode.load(std::memory_order_relaxed);
    stats.llReceived = m_Counters.ReceivedCount();
    stats.lRendererPitch = m_lRendererStride.load();
    stats.lRendererHeight = m_lRendererHeight.load();
    {
        CAutoLock lock(&m_csQueue);
        stats.lHeld = m_SampleQueue.GetCount();
        stats.lDelay = FrameDelayInForce();
        stats.lBufferCount = m_lBufferCount;
        stats.dwCopyFlags = m_dwCopyFlags;
        stats.lOutputBuffers = m_bOutputConnected ? m_lOutputBuffers : 0;
        if (m_bInputConnected) FrameSize(m_mtInput, &stats.lInputWidth, &stats.lInputHeight);
        if (m_bOutputConnected) {
            FrameSize(m_mtOutput, &stats.lOutputWidth, &stats.lOutputHeight);
        }
        FillDelayStats(&stats);
    }
    std::memcpy(pStats, &stats, filled);
    return S_OK;
}
