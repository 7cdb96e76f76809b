#include "base/sample_props.h"

#include <cstddef>

#include "base/comptr.h"

namespace {

// The properties up to and including the times: what SetProperties needs at
// least, and nothing that points into the sample (its type or buffer).
constexpr DWORD kUpToTimes = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);

}  // namespace

void TransferTimes(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT hr = from->GetTime(&start, &stop);
    // The Set calls on a sample we hold are not checked: one that refuses a
    // property goes without it.
    if (hr == S_OK) {
        to->SetTime(&start, &stop);
    } else if (hr == VFW_S_NO_STOP_TIME) {
        to->SetTime(&start, nullptr);
    } else {
        to->SetTime(nullptr, nullptr);
    }
}

void TransferMediaTimes(IMediaSample* from, IMediaSample* to) {
    LONGLONG start = 0;
    LONGLONG stop = 0;
    if (from->GetMediaTime(&start, &stop) == S_OK) {
        to->SetMediaTime(&start, &stop);
    } else {
        to->SetMediaTime(nullptr, nullptr);
    }
}

DWORD TypeSpecificFlags(IMediaSample* sample) {
    ComPtr<IMediaSample2> sample2;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, sample2.put_void()))) return 0;
    AM_SAMPLE2_PROPERTIES props = {};
    const DWORD size = offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD);
    if (FAILED(sample2->GetProperties(size, reinterpret_cast<BYTE*>(&props)))) return 0;
    return props.dwTypeSpecificFlags;
}

void SetTypeSpecificFlags(IMediaSample* sample, DWORD flags) {
    ComPtr<IMediaSample2> sample2;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, sample2.put_void()))) return;
    AM_SAMPLE2_PROPERTIES props = {};
    if (FAILED(sample2->GetProperties(kUpToTimes, reinterpret_cast<BYTE*>(&props)))) return;
    if (props.dwTypeSpecificFlags == flags) return;
    props.cbData = kUpToTimes;
    props.dwTypeSpecificFlags = flags;
    // Best effort, as for the other properties.
    sample2->SetProperties(kUpToTimes, reinterpret_cast<const BYTE*>(&props));
}

bool IsMediaStream(IMediaSample* sample) {
    ComPtr<IMediaSample2> sample2;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, sample2.put_void()))) return true;
    AM_SAMPLE2_PROPERTIES props = {};
    // Only the fields up to the stream id are wanted.
    const DWORD size = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(props.dwStreamId);
    if (FAILED(sample2->GetProperties(size, reinterpret_cast<BYTE*>(&props)))) return true;
    return props.dwStreamId == AM_STREAM_MEDIA;
}
