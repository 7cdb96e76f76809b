/*
 * Answers the IPin queries that need no data flow and keeps the record of one connection.
 * SetConnection fills or clears that record, and the queries read it. A non-null peer is what
 * counts as connected. QueryAccept logs each type before passing it to Accepts, which runs the
 * test's predicate. State that can change is touched under m_lock, while the direction, id and
 * filter pointer are fixed at construction and read without it.
 */
#include "tests/harness/pin_shell.h"

#include <cstring>
#include <utility>

#include "tests/harness/com_strings.h"
#include "tests/harness/enumerators.h"

namespace harness {

PinShell::PinShell(IBaseFilter* filter, PIN_DIRECTION dir, std::wstring id)
    : m_filter(filter), m_dir(dir), m_id(std::move(id)) {}

PinShell::~PinShell() = default;

STDMETHODIMP PinShell::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPin)) {
        *ppv = static_cast<IPin*>(this);
    } else {
        *ppv = QueryMore(riid);
    }
    // QueryMore adds no reference, so the one AddRef below serves both branches, and a null result
    // must leave before it.
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) PinShell::AddRef() { return m_filter->AddRef(); }

STDMETHODIMP_(ULONG) PinShell::Release() { return m_filter->Release(); }

STDMETHODIMP PinShell::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pPin = m_peer.get();
    if (!*pPin) return VFW_E_NOT_CONNECTED;
    (*pPin)->AddRef();
    return S_OK;
}

STDMETHODIMP PinShell::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Without a connection the caller still gets a zeroed structure, so freeing its format block
    // afterwards does no harm.
    if (!m_peer) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaTypeTo(pmt, *m_connectedType.get());
}

STDMETHODIMP PinShell::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_filter;
    // The caller owns this reference and has to release pFilter when done with the info.
    m_filter->AddRef();
    pInfo->dir = m_dir;
    CopyName(pInfo->achName, sizeof(pInfo->achName) / sizeof(pInfo->achName[0]), m_id);
    return S_OK;
}

STDMETHODIMP PinShell::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP PinShell::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    *Id = CoTaskMemString(m_id);
    return *Id ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP PinShell::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    {
        // The lock ends with this block so that Accepts can run the predicate with m_lock free.
        // The type is logged even if it is then refused.
        CAutoLock lock(&m_lock);
        m_queryAcceptCalls.emplace_back(*pmt);
    }
    return Accepts(*pmt);
}

STDMETHODIMP PinShell::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    CAutoLock lock(&m_lock);
    *ppEnum = MakeTypeEnum(m_types).detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP PinShell::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
    (void)apPin;
    (void)nPin;
    return E_NOTIMPL;  // every pin connects to every other: the documented answer
}

void PinShell::SetAccept(AcceptFn accept) {
    CAutoLock lock(&m_lock);
    m_accept = std::move(accept);
}

void PinShell::SetTypes(std::vector<TestMediaType> types) {
    CAutoLock lock(&m_lock);
    m_types = std::move(types);
}

bool PinShell::IsConnected() const {
    CAutoLock lock(&m_lock);
    return static_cast<bool>(m_peer);
}

ComPtr<IPin> PinShell::Peer() const {
    CAutoLock lock(&m_lock);
    return m_peer;
}

TestMediaType PinShell::ConnectedType() const {
    CAutoLock lock(&m_lock);
    return m_connectedType;
}

std::vector<TestMediaType> PinShell::QueryAcceptCalls() const {
    CAutoLock lock(&m_lock);
    return m_queryAcceptCalls;
}

std::vector<TestMediaType> PinShell::Types() const {
    CAutoLock lock(&m_lock);
    return m_types;
}

HRESULT PinShell::Accepts(const AM_MEDIA_TYPE& mt) const {
    AcceptFn accept;
    {
        CAutoLock lock(&m_lock);
        // Working on a copy lets SetAccept replace the predicate from another thread while this
        // one is still running.
        accept = m_accept;
    }
    return accept ? accept(mt) : S_OK;  // called unlocked: it is test code
}

void PinShell::SetConnection(IPin* peer, const AM_MEDIA_TYPE* mt) {
    CAutoLock lock(&m_lock);
    m_peer = peer;
    // A peer passed without a type still counts as connected, with an all-zero type; a null peer
    // drops the type even if mt is given.
    m_connectedType = (peer && mt) ? TestMediaType(*mt) : TestMediaType();
}

}  // namespace harness
