/*
 * Fills a sample's buffer and applies the optional properties through the sample's own COM
 * setters, so it works on foreign samples too. FillSample runs in a fixed order: bytes, length,
 * times, flags, type, IMediaSample2 fields, then faults. The first failure ends the sequence, and
 * whatever was set before it stays set. MakeSample builds a standalone TestSample and sends it
 * through the same path.
 */
#include "tests/harness/sample_props.h"

#include <cstring>
#include <limits>

namespace harness {
namespace {

// Each setter runs only if its property has a value and the ones before it succeeded; an empty
// property leaves the sample's flag alone.
HRESULT SetFlags(IMediaSample* sample, const SampleProps& props) {
    HRESULT hr = S_OK;
    if (props.sync) hr = sample->SetSyncPoint(*props.sync ? TRUE : FALSE);
    if (SUCCEEDED(hr) && props.preroll) hr = sample->SetPreroll(*props.preroll ? TRUE : FALSE);
    if (SUCCEEDED(hr) && props.discontinuity) hr = sample->SetDiscontinuity(*props.discontinuity ? TRUE : FALSE);
    return hr;
}

HRESULT SetTimes(IMediaSample* sample, const SampleProps& props) {
    HRESULT hr = S_OK;
    // clearTime wins over start: with both set, the sample ends up with no time at all.
    if (props.clearTime) {
        hr = sample->SetTime(nullptr, nullptr);
    } else if (props.start) {
        REFERENCE_TIME start = *props.start;
        REFERENCE_TIME stop = props.stop.value_or(0);
        // A missing stop is passed as null, not as the 0 held in the local, so the sample has a
        // start but no stop time.
        hr = sample->SetTime(&start, props.stop ? &stop : nullptr);
    }
    if (SUCCEEDED(hr) && props.mediaStart && props.mediaStop) {
        LONGLONG start = *props.mediaStart;
        LONGLONG stop = *props.mediaStop;
        hr = sample->SetMediaTime(&start, &stop);
    }
    return hr;
}

// Changes IMediaSample2 properties through a read, edit, write round trip.
template <class Edit>
HRESULT EditProperties(IMediaSample* sample, Edit edit) {
    ComPtr<IMediaSample2> sample2;
    HRESULT hr = sample->QueryInterface(IID_IMediaSample2, sample2.put_void());
    if (FAILED(hr)) return hr;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    hr = sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
    if (FAILED(hr)) return hr;
    edit(&props);
    return sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props));
}

}  // namespace

HRESULT FillSample(IMediaSample* sample, const BYTE* data, size_t size, const SampleProps& props) {
    // Null data is accepted with size 0, which is what an empty vector may hand over.
    if (!sample || (size > 0 && !data)) return E_POINTER;
    const LONG capacity = sample->GetSize();
    // The sign is tested first because a negative LONG cast to size_t would become huge and let
    // any size through.
    if (capacity < 0 || size > static_cast<size_t>(capacity)) return VFW_E_BUFFER_OVERFLOW;
    if (size > 0) {
        BYTE* p = nullptr;
        const HRESULT hr = sample->GetPointer(&p);
        if (FAILED(hr)) return hr;
        // A sample can report success and still give no buffer, as a TestSample with the
        // nullPointer fault may, so the pointer is tested separately.
        if (!p) return E_POINTER;
        std::memcpy(p, data, size);
    }
    // size fits in capacity, a LONG.
    HRESULT hr = sample->SetActualDataLength(props.actualLength.value_or(static_cast<LONG>(size)));
    if (SUCCEEDED(hr)) hr = SetTimes(sample, props);
    if (SUCCEEDED(hr)) hr = SetFlags(sample, props);
    if (SUCCEEDED(hr) && props.mediaType) hr = sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(props.mediaType));
    if (SUCCEEDED(hr) && props.streamId) {
        hr = EditProperties(sample, [&](AM_SAMPLE2_PROPERTIES* p) { p->dwStreamId = *props.streamId; });
    }
    if (SUCCEEDED(hr) && props.typeSpecificFlags) {
        hr = EditProperties(sample, [&](AM_SAMPLE2_PROPERTIES* p) {
            p->dwTypeSpecificFlags = *props.typeSpecificFlags;
        });
    }
    if (FAILED(hr)) return hr;
    if (props.faults) {
        // Faults go on last, so they cannot get in the way of the filling.
        if (ComPtr<TestSample> ours = TestSample::From(sample)) ours->SetFaults(*props.faults);
    }
    return S_OK;
}

ComPtr<TestSample> MakeSample(LONG size) { return TestSample::MakeStandalone(size); }

ComPtr<TestSample> MakeSample(const std::vector<BYTE>& bytes, const SampleProps& props) {
    // Sample sizes are LONG, so a longer vector is turned away before the cast below could change
    // its value.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return nullptr;
    ComPtr<TestSample> sample = TestSample::MakeStandalone(static_cast<LONG>(bytes.size()));
    if (!sample) return nullptr;
    if (FAILED(FillSample(sample.get(), bytes.data(), bytes.size(), props))) return nullptr;
    return sample;
}

}  // namespace harness
