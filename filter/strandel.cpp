// The filter object: identity, creation, destruction, interface lookup, the
// pins, and the hooks with a fixed answer.
#include "filter/strandel.h"

#include <new>

// --- the pins ---

CStrandelInputPin::CStrandelInputPin(CStrandel* pOwner, HRESULT* phr)
    : CTransformInputPin(L"", pOwner, phr, L"XForm In"), m_pOwner(pOwner) {
    CAutoLock lock(&m_csPin);
}

CStrandelInputPin::~CStrandelInputPin() = default;

STDMETHODIMP CStrandelInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CStrandelInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    return CTransformInputPin::GetAllocatorRequirements(pProps);
}

STDMETHODIMP CStrandelInputPin::Receive(IMediaSample* pSample) {
    return CTransformInputPin::Receive(pSample);
}

CStrandelOutputPin::CStrandelOutputPin(CStrandel* pOwner, HRESULT* phr)
    : CTransformOutputPin(L"", pOwner, phr, L"XForm Out"), m_pOwner(nullptr) {
    CAutoLock lock(&m_csPin);
    m_pOwner = pOwner;
}

CStrandelOutputPin::~CStrandelOutputPin() = default;

// --- creation and destruction ---

CStrandel::CStrandel(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"", outer, CLSID_Strandel), m_SampleQueue(L"") {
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
        delete filter;
        filter = nullptr;
    }
    if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

CStrandel::~CStrandel() {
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
    if (riid == IID_IStrandelStats) return GetInterface(static_cast<IStrandelStats*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) {
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    }
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CStrandel::GetPin(int n) {
    if (m_pInput == nullptr) {
        HRESULT hr = S_OK;  // the pin constructors cannot fail through it
        m_pInput = new (std::nothrow) CStrandelInputPin(this, &hr);
        if (m_pInput == nullptr) return nullptr;
        m_pOutput = new (std::nothrow) CStrandelOutputPin(this, &hr);
        if (m_pOutput == nullptr) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

const AMOVIESETUP_FILTER* CStrandel::GetSetupData() { return nullptr; }

// --- fixed answers ---

HRESULT CStrandel::AlterQuality(Quality) { return S_FALSE; }

HRESULT CStrandel::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CStrandel::BeginFlush() { return CTransformFilter::BeginFlush(); }

bool CStrandel::InputConnected() const { return m_pInput != nullptr && m_pInput->IsConnected(); }
