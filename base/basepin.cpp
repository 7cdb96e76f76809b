#include "base/basepin.h"

#include <cstring>
#include <new>

#include "base/enumerators.h"

namespace {

// A CoTaskMem copy of a wide string, for out-parameters the caller frees.
HRESULT CopyWideString(LPCWSTR s, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    size_t n = 0;
    while (s[n]) ++n;
    const size_t bytes = (n + 1) * sizeof(WCHAR);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, s, bytes);
    *out = p;
    return S_OK;
}

// A type with a wildcard (null major, sub or format type) is a pattern, not
// a type to try as it stands.
bool IsPartial(const CMediaType* pmt) {
    return pmt->majortype == GUID_NULL || pmt->subtype == GUID_NULL ||
           pmt->formattype == GUID_NULL;
}

}  // namespace

CBasePin::CBasePin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* /*phr*/,
                   LPCWSTR pinName, PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr),
      m_pFilter(pFilter),
      m_pLock(pLock),
      m_dir(dir) {
    CopyName(m_PinName, pinName);
}

CBasePin::~CBasePin() = default;

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// ---- connection ----

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;

    CMediaType partial;
    if (pmt) partial = *pmt;
    return AgreeMediaType(pReceivePin, pmt ? &partial : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt && !IsPartial(pmt)) {
        return AttemptConnection(pReceivePin, pmt);
    }
    // The receiving pin's types first, then ours.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        ComPtr<IEnumMediaTypes> types;
        const HRESULT hr = pass == 0 ? pReceivePin->EnumMediaTypes(types.put())
                                     : EnumMediaTypes(types.put());
        if (FAILED(hr) || !types) continue;
        const HRESULT tried = TryMediaTypes(pReceivePin, pmt, types.get());
        if (SUCCEEDED(tried)) return S_OK;
        // Keep the most telling failure: a refusal beats "no types".
        if (tried != VFW_E_NO_ACCEPTABLE_TYPES) last = tried;
    }
    return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmtPartial,
                                IEnumMediaTypes* pEnum) {
    if (FAILED(pEnum->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* raw = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &raw, &fetched) != S_OK || fetched != 1 || !raw) break;
        CMediaType candidate(*raw);
        DeleteMediaType(raw);
        if (pmtPartial && !candidate.MatchesPartial(pmtPartial)) continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        last = hr;
    }
    return last;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();  // undoing a failed check has nothing to report
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK) {
        BreakConnect();  // as above
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    SetConnected(pReceivePin);
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer took the connection; tell it that it is off again.
            pReceivePin->Disconnect();  // its answer changes nothing here
        }
    }
    BreakConnect();  // as above
    ClearConnection();
    return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();  // undoing a failed check has nothing to report
        return hr;
    }
    const CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();  // as above
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    SetConnected(pConnector);
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    BreakConnect();  // as above
    ClearConnection();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_Connected) return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    ClearConnection();
    return S_OK;
}

void CBasePin::SetConnected(IPin* pPeer) {
    CAutoLock lock(&m_csConnection);
    m_Connected = pPeer;
    m_bConnected = pPeer != nullptr;
}

void CBasePin::ClearConnection() {
    // Both released after the lock: the peer's Release and the type's pUnk
    // may run another object's code.
    ComPtr<IPin> peer;
    CMediaType type;
    {
        CAutoLock lock(&m_csConnection);
        peer = std::move(m_Connected);
        m_bConnected = false;
        m_mt.Swap(type);
    }
    ++m_TypeVersion;
}

ComPtr<IPin> CBasePin::Peer() const {
    CAutoLock lock(&m_csConnection);
    return m_Connected;
}

CMediaType CBasePin::ConnectionType() const {
    CAutoLock lock(&m_csConnection);
    return m_Connected ? m_mt : CMediaType();
}

// Both read under the leaf lock only: callable from inside a peer's Receive
// while another thread holds the filter lock to stop the graph.
STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    *pPin = Peer().detach();
    return *pPin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CAutoLock lock(&m_csConnection);
    if (!m_Connected) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    pInfo->pFilter->AddRef();
    static_assert(sizeof(pInfo->achName) == sizeof(m_PinName), "PIN_INFO holds our name");
    CopyName(pInfo->achName, m_PinName);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) { return CopyWideString(m_PinName, Id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    const CMediaType mt(*pmt);
    // Any refusal, failure or not, is a plain "no" here.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    auto* e = new (std::nothrow) CEnumMediaTypes(this);
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) {
    return E_NOTIMPL;  // every input reaches every output
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSelf*/, Quality /*q*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(&m_csConnection);
    m_pQSink = piqc;
    return S_OK;
}

ComPtr<IQualityControl> CBasePin::QualitySink() const {
    CAutoLock lock(&m_csConnection);
    return ComPtr<IQualityControl>(m_pQSink);
}

// ---- overridable defaults ----

HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) {
    return E_UNEXPECTED;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    CMediaType copy(*pmt);  // made outside the leaf lock: it allocates
    {
        CAutoLock lock(&m_csConnection);
        m_mt.Swap(copy);
    }
    return S_OK;  // the old type goes with copy, outside the lock
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION peerDir;
    const HRESULT hr = pPin->QueryDirection(&peerDir);
    if (FAILED(hr)) return hr;
    return peerDir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) { return S_OK; }
LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion.load(); }
