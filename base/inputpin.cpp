/*
 * Settles which allocator a connection uses and decides whether an arriving sample may be taken.
 * GetAllocator and NotifyAllocator set m_pAllocator under m_pLock, BreakConnect drops it and
 * Inactive decommits it. Receive first asks CheckStreaming, whose answer depends on the stopped
 * state and on the flags set by flushing and by a refused format; it then checks any type the
 * sample carries but does not read its data.
 */
#include "base/inputpin.h"

#include "base/memalloc.h"

CBaseInputPin::CBaseInputPin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, pFilter, pLock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() = default;

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* alloc = new (std::nothrow) CMemAllocator(L"input allocator", nullptr, &hr);
        if (!alloc) return E_OUTOFMEMORY;
        ComPtr<IMemAllocator> created;
        // Queried before hr is examined, so that created holds a reference and releases a badly
        // constructed allocator on the error return.
        const HRESULT qi = alloc->NonDelegatingQueryInterface(IID_IMemAllocator, created.put_void());
        if (FAILED(hr) || FAILED(qi)) {
            if (!created) delete alloc;  // never referenced, so ours to delete
            return FAILED(hr) ? hr : qi;
        }
        m_pAllocator = created;
    }
    *ppAllocator = ComPtr<IMemAllocator>(m_pAllocator).detach();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (!pAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) {
    return E_NOTIMPL;
}

// The order matters: a stopped pin reports VFW_E_WRONG_STATE even while flushing. S_FALSE counts
// as success to FAILED, so callers must compare with S_OK.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    // A sample may announce a new type; it must be one we can take.
    AM_MEDIA_TYPE* changed = nullptr;
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType mt(*changed);
        DeleteMediaType(changed);
        if (CheckMediaType(&mt) != S_OK) {
            // Latches the refusal: later samples get VFW_E_RUNTIME_ERROR from CheckStreaming until
            // EndFlush, Active or Inactive clears the flag.
            m_bRunTimeError = TRUE;
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    // If the second of three samples is refused, the count is 1, the third is not tried and the
    // second's result is returned.
    for (LONG i = 0; i < nSamples; ++i) {
        hr = Receive(pSamples[i]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK answers yes: a Receive call may block.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    m_pAllocator.reset();
    m_bReadOnly = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Active() {
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    // The flags are already reset here, so a missing allocator fails the call without leaving old
    // state for the next run.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}
