/*
 * Links an output pin to its peer's IMemInputPin and to the allocator both sides share.
 * CheckConnect must succeed before CompleteConnect, because it fetches the input interface through
 * which the allocator is negotiated. Active then commits that allocator, GetDeliveryBuffer and
 * Deliver move samples through it, and Inactive decommits it. BreakConnect drops both pointers.
 * Samples travel through IMemInputPin, while end of stream, flushes and new segments go to the
 * peer's IPin.
 */
#include "base/outputpin.h"

#include <new>

#include "base/memalloc.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, pFilter, pLock, phr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // The query's result is the answer, so a peer lacking the interface is refused here. On
    // success the reference stays in m_pInputPin until BreakConnect.
    return pPin->QueryInterface(IID_IMemInputPin, m_pInputPin.put_void());
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
    return DecideAllocator(m_pInputPin.get(), m_pAllocator.put());
}

HRESULT CBaseOutputPin::BreakConnect() {
    // There may be no allocator yet, when a connection failed before one was agreed.
    if (m_pAllocator) {
        m_pAllocator->Decommit();  // we are dropping it; nothing to do on failure
        m_pAllocator.reset();
    }
    m_pInputPin.reset();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    HRESULT hr = S_OK;
    auto* alloc = new (std::nothrow) CMemAllocator(L"output allocator", nullptr, &hr);
    if (!alloc) return E_OUTOFMEMORY;
    // A new CMemAllocator holds no reference; this query adds the first, which becomes the
    // caller's. That is why the failure path deletes instead of releasing.
    const HRESULT qi = alloc->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                         reinterpret_cast<void**>(ppAlloc));
    if (FAILED(qi)) {
        delete alloc;  // never referenced
        return qi;
    }
    if (FAILED(hr)) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (!pPin || !ppAlloc) return E_POINTER;
    *ppAlloc = nullptr;

    // What downstream asks for, with at least byte alignment.
    ALLOCATOR_PROPERTIES required = {};
    pPin->GetAllocatorRequirements(&required);  // E_NOTIMPL just means "none"
    // CMemAllocator refuses an alignment that is not a power of two, so a 0 left by a peer with no
    // requirements must become 1.
    if (required.cbAlign == 0) required.cbAlign = 1;

    // Downstream's allocator first.
    ComPtr<IMemAllocator> alloc;
    HRESULT hr = pPin->GetAllocator(alloc.put());
    if (SUCCEEDED(hr) && alloc) {
        // DecideBufferSize may write into its argument, as CPushPin's does, so each attempt gets a
        // fresh copy and the second still starts from the peer's requirements.
        ALLOCATOR_PROPERTIES props = required;
        hr = DecideBufferSize(alloc.get(), &props);
        if (SUCCEEDED(hr)) {
            // FALSE tells the peer that the samples are not read-only.
            hr = pPin->NotifyAllocator(alloc.get(), FALSE);
            if (SUCCEEDED(hr)) {
                *ppAlloc = alloc.detach();
                return S_OK;
            }
        }
    }

    // Then our own.
    alloc.reset();
    // Any failure above only leads here; from now on an error is final and is what the connection
    // reports.
    hr = InitAllocator(alloc.put());
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES props = required;
    hr = DecideBufferSize(alloc.get(), &props);
    if (FAILED(hr)) return hr;
    hr = pPin->NotifyAllocator(alloc.get(), FALSE);
    if (FAILED(hr)) return hr;
    *ppAlloc = alloc.detach();
    return S_OK;
}

HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // CPushPin starts its thread only after this succeeds, since GetBuffer fails on an uncommitted
    // allocator.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    // Read without the filter lock: the allocator only changes while stopped,
    // when no streaming thread is here.
    IMemAllocator* alloc = m_pAllocator.get();
    if (!alloc) return VFW_E_NO_ALLOCATOR;
    // Without AM_GBF_NOWAIT this can block until a sample returns or Inactive decommits. The
    // caller owns the returned reference.
    return alloc->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    IMemInputPin* peer = m_pInputPin.get();  // stable while streaming, as above
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->Receive(pSample);
}

// The stream's control calls may come on any thread (a flush on the seeking
// application's), so the peer is taken with a reference.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    const ComPtr<IPin> peer = Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    const ComPtr<IPin> peer = Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    const ComPtr<IPin> peer = Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    const ComPtr<IPin> peer = Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
