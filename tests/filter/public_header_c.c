/*
 * The public header as a C program sees it: it compiles as C, and these
 * calls go through the C vtable layout, so the C++ tests can check that
 * both layouts reach the same methods of a real filter.
 */
#include "include/strandel.h"

HRESULT StrandelCReserved(IVLStatus* status) { return IVLStatus_Reserved(status); }

HRESULT StrandelCQueueSettings(IVLStatus* status, QUEUE_SETTINGS* settings) {
    SIZE_T size = sizeof(*settings);
    return IVLStatus_GetStatus(status, settings, &size, STATUSITEM_QUEUESETTINGS);
}

HRESULT StrandelCFrameSize(IStrandel* strandel, LONG* pitch, LONG* height) {
    return IStrandel_GetRendererFrameSize(strandel, pitch, height);
}

HRESULT StrandelCQueryVLStatus(IStrandel* strandel, IVLStatus** status) {
    return IStrandel_QueryInterface(strandel, &IID_IVLStatus, (void**)status);
}

unsigned StrandelCQueueSettingsSize(void) { return (unsigned)sizeof(QUEUE_SETTINGS); }

unsigned StrandelCStatsSize(void) { return (unsigned)sizeof(STRANDEL_STATS); }

HRESULT StrandelCStats(IStrandelStats* stats, STRANDEL_STATS* record) {
    record->cbSize = sizeof(*record);
    return IStrandelStats_GetStats(stats, record);
}

HRESULT StrandelCDelayTime(IStrandelDelay* delay, LONGLONG set, LONGLONG* got) {
    HRESULT hr = IStrandelDelay_SetDelayTime(delay, set);
    if (FAILED(hr)) return hr;
    return IStrandelDelay_GetDelayTime(delay, got);
}
