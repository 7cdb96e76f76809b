// The filter object: identity, creation, destruction, interface lookup, the
// pins, and the hooks with a fixed answer.
#include "filter/strandel.h"
#include "filter/trace.h"

#include <new>

// --- the pins ---

CStrandelInputPin::CStrandelInputPin(CStrandel* pOwner, HRESULT* phr)
    : CTransformInputPin(L"", pOwner, phr, L"XForm In"), m_pOwner(pOwner) {
    CAutoLock lock(&m_csPin);
}

CStrandelInputPin::~CStrandelInputPin() = default;

STDMETHODIMP CStrandelInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    const HRESULT hr = CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
    // Recorded only once the base pin has accepted the allocator; a refused one leaves the earlier
    // record as it was.
    if (SUCCEEDED(hr)) m_pOwner->RecordUpstreamAllocator(pAllocator);
    return hr;
}

STDMETHODIMP CStrandelInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    return CTransformInputPin::GetAllocatorRequirements(pProps);
}

STDMETHODIMP CStrandelInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    // Held until the filter's Receive returns, so frames pass through one at a time.
    CAutoLock lock(&m_pOwner->m_csReceive);
    // Not the base pin's type check: a sample's new type is a format change,
    // which the filter follows or refuses without failing the stream.
    const HRESULT hr = CheckStreaming();
    // Compared with S_OK, not tested with FAILED: during a flush CheckStreaming answers S_FALSE, a
    // success code, and the sample must still stop here.
    if (hr != S_OK) return hr;
    return m_pOwner->Receive(pSample);
}

STDMETHODIMP CStrandelInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    const CMediaType mt(*pmt);
    if (m_pOwner->AcceptsInputType(mt)) return S_OK;
    STRANDEL_TRACE("input pin", this, "QueryAccept", "refused: %s",
                   strandel_trace::Describe(pmt).c_str());
    return S_FALSE;
}

CStrandelOutputPin::CStrandelOutputPin(CStrandel* pOwner, HRESULT* phr)
    : CTransformOutputPin(L"", pOwner, phr, L"XForm Out"), m_pOwner(nullptr) {
    // The owner is null until this body runs. CheckMediaType and QueryAccept test for that,
    // answering E_FAIL and S_FALSE.
    CAutoLock lock(&m_csPin);
    m_pOwner = pOwner;
}

CStrandelOutputPin::~CStrandelOutputPin() = default;

HRESULT CStrandelOutputPin::CompleteConnect(IPin* pReceivePin) {
    // A pitch from before this connection is no renderer's; one the
    // renderer proposes while the allocator is agreed (below) is its own.
    m_pOwner->BeginOutputConnection();
    const HRESULT hr = CTransformOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr)) m_pOwner->RecordOutputConnection(m_mt);
    return hr;
}

// --- creation and destruction ---

CStrandel::CStrandel(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"", outer, CLSID_Strandel), m_Counters(this) {
    CAutoLock queueLock(&m_csQueue);
    CAutoLock allocatorLock(&m_csAllocator);
    m_lRendererStride = 0;
    m_lRendererHeight = 0;
    m_dwTypeFlags = 0;
    m_dwQueueMask = 0;
    m_lBufferCount = 0;
    m_lDelay = 0;
    HRESULT hr = S_OK;
    m_pPrivateAllocator = new (std::nothrow) CMemAllocator(nullptr, nullptr, &hr);
    if (m_pPrivateAllocator != nullptr) {
        static_cast<IMemAllocator*>(m_pPrivateAllocator)->AddRef();
        if (FAILED(hr) && phr != nullptr) *phr = hr;
    } else if (phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    m_dwCopyFlags = 1;
}

CUnknown* CStrandel::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    HRESULT hr = S_OK;
    CStrandel* filter = new (std::nothrow) CStrandel(outer, &hr);
    // A filter without its private allocator is never handed out.
    if (filter != nullptr && (FAILED(hr) || filter->m_pPrivateAllocator == nullptr)) {
        // No one holds a reference yet, so a plain delete is right; the destructor copes with a
        // null allocator.
        delete filter;
        filter = nullptr;
    }
    // Any constructor failure is reported as E_OUTOFMEMORY, whatever hr held; on success *phr is
    // left untouched.
    if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

CStrandel::~CStrandel() {
    // The held frames are let go first, before the allocator is decommitted and released.
    FlushQueue();
    CAutoLock lock(&m_csAllocator);
    if (m_pPrivateAllocator != nullptr) {
        IMemAllocator* allocator = m_pPrivateAllocator;
        allocator->Decommit();  // always S_OK; the memory goes with the last sample
        allocator->Release();
        m_pPrivateAllocator = nullptr;
    }
}

// --- identity ---

STDMETHODIMP CStrandel::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IStrandel) return GetInterface(static_cast<IStrandel*>(this), ppv);
    if (riid == IID_IVLStatus) return GetInterface(static_cast<IVLStatus*>(this), ppv);
    if (riid == IID_IStrandelStats) {
        return GetInterface(static_cast<IStrandelStats*>(this), ppv);
    }
    if (riid == IID_IStrandelFormats) {
        return GetInterface(static_cast<IStrandelFormats*>(this), ppv);
    }
    if (riid == IID_IStrandelDelay) return GetInterface(static_cast<IStrandelDelay*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) {
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    }
    if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Leaves both pins or neither: if the output pin cannot be had, the input pin is deleted and its
// pointer cleared. DecideBufferSize relies on this, using m_pOutput without a test.
HRESULT CStrandel::CreatePins() {
    HRESULT hr = S_OK;  // the pin constructors cannot fail through it
    m_pInput = new (std::nothrow) CStrandelInputPin(this, &hr);
    if (m_pInput == nullptr) return E_OUTOFMEMORY;
    // The output pin passes seeking through the input, so it comes second.
    m_pOutput = new (std::nothrow) CStrandelOutputPin(this, &hr);
    if (m_pOutput == nullptr) {
        delete m_pInput;
        m_pInput = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// With null, the base class's own registration finds nothing to register.
const AMOVIESETUP_FILTER* CStrandel::GetSetupData() { return nullptr; }

// --- fixed answers ---

HRESULT CStrandel::AlterQuality(Quality) { return S_FALSE; }

// Any peer pin will do in either direction; connections are decided by the media type checks.
HRESULT CStrandel::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
