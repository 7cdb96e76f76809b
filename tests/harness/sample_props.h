// SampleProps: what a test sets on a sample before delivering it, and the
// helpers that apply it to any IMediaSample.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/comptr.h"
#include "base/platform.h"
#include "tests/harness/test_allocator.h"

namespace harness {

// Anything left empty is not touched, so the sample keeps what its
// allocator gave it.
struct SampleProps {
    std::optional<REFERENCE_TIME> start;  // SetTime(&start, stop ? &stop : NULL)
    std::optional<REFERENCE_TIME> stop;   // ignored without start
    bool clearTime = false;               // SetTime(NULL, NULL) instead
    std::optional<LONGLONG> mediaStart;   // SetMediaTime, when both are set
    std::optional<LONGLONG> mediaStop;
    std::optional<bool> sync;
    std::optional<bool> preroll;
    std::optional<bool> discontinuity;
    const AM_MEDIA_TYPE* mediaType = nullptr;  // SetMediaType when non-null
    std::optional<LONG> actualLength;          // default: the number of bytes
    // dwStreamId through IMediaSample2 (E_NOINTERFACE from FillSample if the
    // sample has none), e.g. AM_STREAM_CONTROL.
    std::optional<DWORD> streamId;
    // dwTypeSpecificFlags through IMediaSample2 (field order, repeat field).
    std::optional<DWORD> typeSpecificFlags;
    std::optional<SampleFaults> faults;        // only on our own TestSamples
};

// Copies size bytes to the start of the sample's buffer, then applies props.
// VFW_E_BUFFER_OVERFLOW if the bytes do not fit; otherwise the first failing
// IMediaSample call's HRESULT, or S_OK.
HRESULT FillSample(IMediaSample* sample, const BYTE* data, size_t size, const SampleProps& props);

// A standalone TestSample (no allocator) of size bytes, all zero, for feeding a
// pin directly with PushSample or IMemInputPin::Receive.
ComPtr<TestSample> MakeSample(LONG size);
// A standalone TestSample of exactly bytes.size() bytes, filled; null if
// FillSample fails.
ComPtr<TestSample> MakeSample(const std::vector<BYTE>& bytes, const SampleProps& props = SampleProps());

}  // namespace harness
