/*
 * Answers the IBaseFilter calls for a filter with a single pin, which the derived class supplies
 * through OnlyPin and PinId. The recorded state, start time, clock, graph and name share m_lock,
 * and the test-facing getters read them under it too. Pointers handed out by the COM methods carry
 * a reference the caller must release; Graph() gives a bare one.
 */
#include "tests/harness/filter_shell.h"

#include <utility>

#include "tests/harness/com_strings.h"
#include "tests/harness/enumerators.h"

namespace harness {

FilterShell::FilterShell(std::wstring name) : m_name(std::move(name)) {}

FilterShell::~FilterShell() = default;

STDMETHODIMP FilterShell::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // These interfaces form one inheritance chain, so a single IBaseFilter pointer serves all
    // four.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist) ||
        IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IBaseFilter)) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FilterShell::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) FilterShell::Release() {
    const ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP FilterShell::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
}

// No order of transitions is enforced: Run works straight from the stopped state. Neither Stop nor
// Pause clears m_runStart, so RunStart() keeps the last value given to Run.
STDMETHODIMP FilterShell::Stop() {
    CAutoLock lock(&m_lock);
    m_state = State_Stopped;
    return S_OK;
}

STDMETHODIMP FilterShell::Pause() {
    CAutoLock lock(&m_lock);
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP FilterShell::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_lock);
    m_state = State_Running;
    m_runStart = tStart;
    return S_OK;
}

STDMETHODIMP FilterShell::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    (void)dwMilliSecsTimeout;  // transitions are immediate, nothing to wait for
    if (!State) return E_POINTER;
    CAutoLock lock(&m_lock);
    *State = m_state;
    return S_OK;
}

STDMETHODIMP FilterShell::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(&m_lock);
    m_clock = pClock;
    return S_OK;
}

STDMETHODIMP FilterShell::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pClock = m_clock.get();
    // The reference is added under the lock, so a concurrent SetSyncSource cannot drop the clock
    // between the read and the AddRef.
    if (*pClock) (*pClock)->AddRef();
    return S_OK;
}

STDMETHODIMP FilterShell::EnumPins(IEnumPins** ppEnum) {
    // detach passes the enumerator's reference to the caller instead of releasing it here.
    if (!ppEnum) return E_POINTER;
    *ppEnum = MakePinEnum({ComPtr<IPin>(OnlyPin())}).detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FilterShell::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    // This compares the text, not the pointers, because PinId returns a std::wstring.
    if (PinId() != Id) return VFW_E_NOT_FOUND;
    *ppPin = OnlyPin();
    (*ppPin)->AddRef();
    return S_OK;
}

STDMETHODIMP FilterShell::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    CAutoLock lock(&m_lock);
    // The capacity is in characters, not bytes; a longer name is cut to fit.
    CopyName(pInfo->achName, sizeof(pInfo->achName) / sizeof(pInfo->achName[0]), m_name);
    pInfo->pGraph = m_graph;
    // m_graph itself holds no reference, but the caller will release pGraph, so one is added for
    // it.
    if (m_graph) m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP FilterShell::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(&m_lock);
    // A null pGraph means leaving the graph and clears the pointer. A null pName keeps the current
    // name.
    m_graph = pGraph;
    if (pName) m_name = pName;
    return S_OK;
}

STDMETHODIMP FilterShell::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

FILTER_STATE FilterShell::State() const {
    CAutoLock lock(&m_lock);
    return m_state;
}

REFERENCE_TIME FilterShell::RunStart() const {
    CAutoLock lock(&m_lock);
    return m_runStart;
}

IFilterGraph* FilterShell::Graph() const {
    CAutoLock lock(&m_lock);
    return m_graph;
}

std::wstring FilterShell::Name() const {
    CAutoLock lock(&m_lock);
    return m_name;
}

}  // namespace harness
