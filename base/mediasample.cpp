/*
 * Keeps the reference count and data properties of one pooled buffer. PrepareForUse starts a
 * hand-out with one reference, and the Release that reaches zero calls the allocator's
 * ReturnSample, which wipes the properties through ResetProperties. In between, the holder can use
 * the single-property methods or the GetProperties and SetProperties pair, and both work on the
 * same fields. Media times are the exception, as the structure does not carry them. A valid stop
 * time implies a valid start time, and each setter keeps to that.
 */
#include "base/mediasample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/mediatype.h"
#include "base/memalloc.h"

// The count starts at zero and no reference is taken on the allocator. GetBuffer takes one for
// each hand-out instead, since a lasting one from every pooled sample would keep the allocator
// alive forever.
CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // A failed exchange reloads cur, so the zero test runs again on the fresh value. With a count
    // of 2 and two threads releasing, one swaps 2 for 1 and returns 1; the other then sees 1,
    // swaps it for 0 and alone returns the sample.
    LONG cur = m_cRef.load();
    do {
        // An extra Release must not send the sample back a second time.
        if (cur <= 0) return 0;
    } while (!m_cRef.compare_exchange_weak(cur, cur - 1));
    if (cur > 1) return static_cast<ULONG>(cur - 1);
    // May delete this (a decommitted allocator freeing its memory, or the
    // allocator's own last reference going away): touch nothing after.
    m_pAllocator->ReturnSample(this);
    return 0;
}

// GetBuffer calls this after leaving its lock, when the sample is already off the free list and no
// other GetBuffer can pick it.
void CMediaSample::PrepareForUse() {
    m_cbActual = m_cbBuffer;
    m_cRef.store(1);
}

AM_MEDIA_TYPE* CMediaSample::ResetProperties() {
    m_cbActual = 0;
    m_syncPoint = m_preroll = m_discontinuity = false;
    m_startValid = m_stopValid = false;
    m_start = m_stop = 0;
    m_mediaTimeValid = false;
    m_mediaStart = m_mediaStop = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = 0;
    AM_MEDIA_TYPE* mt = m_pMediaType;
    // The destructor also deletes this pointer, and the allocator may destroy the sample right
    // after this call, so it must be cleared here to avoid a double free.
    m_pMediaType = nullptr;
    return mt;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) return E_POINTER;
    if (!m_startValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    // VFW_S_NO_STOP_TIME below is a success code, so a caller that tests only SUCCEEDED takes the
    // made-up end as real: a start of 1000 alone gives an end of 1001.
    if (m_stopValid) {
        if (pTimeEnd) *pTimeEnd = m_stop;
        return S_OK;
    }
    // Unsigned arithmetic so a start at the top of the range cannot overflow.
    if (pTimeEnd) {
        *pTimeEnd = static_cast<REFERENCE_TIME>(static_cast<unsigned long long>(m_start) + 1u);
    }
    return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    m_startValid = pTimeStart != nullptr;
    // An end passed without a start is dropped, and unset times are stored as zero.
    m_stopValid = m_startValid && pTimeEnd != nullptr;
    m_start = m_startValid ? *pTimeStart : 0;
    m_stop = m_stopValid ? *pTimeEnd : 0;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return m_syncPoint ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_syncPoint = bIsSyncPoint != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    m_preroll = bIsPreroll != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_cbActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0) return E_INVALIDARG;
    if (length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_cbActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE passes a SUCCEEDED test, so callers must check for S_OK or a non-null pointer before
    // using the type.
    if (!m_pMediaType) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    AM_MEDIA_TYPE* copy = nullptr;
    if (pMediaType) {
        copy = CreateMediaType(pMediaType);
        if (!copy) return E_OUTOFMEMORY;
    }
    // The old type goes only once the copy exists. That keeps it on failure, and it lets
    // pMediaType be the sample's own type, which GetProperties exposes.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = copy;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaStop;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart && !pTimeEnd) {
        m_mediaTimeValid = false;
        m_mediaStart = m_mediaStop = 0;
        return S_OK;
    }
    // Unlike SetTime, a start alone is refused, and the stored media times stay as they were.
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    m_mediaTimeValid = true;
    m_mediaStart = *pTimeStart;
    m_mediaStop = *pTimeEnd;
    return S_OK;
}

// ---- IMediaSample2 ----

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props = {};
    // The structure is filled in full locally and only its leading bytes are copied out. With
    // cbProperties 16 the caller gets cbData 16, both flag fields and lActual, and nothing is
    // written past that.
    const DWORD size = std::min<DWORD>(cbProperties, sizeof(props));
    props.cbData = size;
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    if (m_syncPoint) props.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (m_preroll) props.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (m_discontinuity) props.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    if (m_pMediaType) props.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    if (m_startValid) props.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
    if (m_stopValid) props.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    props.lActual = m_cbActual;
    props.tStart = m_start;
    props.tStop = m_stop;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = m_pMediaType;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, size);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (!pbProperties) return E_POINTER;
    // The fields before dwStreamId take 32 bytes, so 32 is accepted and 31 is refused. The
    // caller's own cbData is not consulted; cbProperties alone decides which fields were supplied.
    constexpr DWORD kTimes = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
    if (cbProperties < kTimes) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props = {};
    const DWORD size = std::min<DWORD>(cbProperties, sizeof(props));
    std::memcpy(&props, pbProperties, size);  // the caller's bytes need not be aligned
    if (props.lActual < 0) return E_INVALIDARG;
    if (props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;

    // The type comes first because copying it is the one remaining step that can fail. A pointer
    // equal to the sample's own, as GetProperties returned it, needs no copy. A structure too
    // short to reach pMediaType leaves the type alone.
    constexpr DWORD kType = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(props.pMediaType);
    if (size >= kType && props.pMediaType != m_pMediaType) {
        const bool typed = (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
        const HRESULT hr = SetMediaType(typed ? props.pMediaType : nullptr);
        if (FAILED(hr)) return hr;  // nothing else changed yet
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    m_syncPoint = (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
    m_preroll = (props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
    m_discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    m_startValid = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    // A stop flag without the time flag is ignored, so both times then become zero.
    m_stopValid = m_startValid && (props.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    m_start = m_startValid ? props.tStart : 0;
    m_stop = m_stopValid ? props.tStop : 0;
    m_cbActual = props.lActual;
    // A 32-byte structure ends before this field, and the sample then keeps its previous stream
    // id.
    if (size >= offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(props.dwStreamId)) {
        m_dwStreamId = props.dwStreamId;
    }
    return S_OK;
}
