/*
 * Implements the part of a DirectShow filter that does not depend on its media: state changes,
 * clock, pin lookup, graph membership and registration. Stop, Pause and Run walk the subclass's
 * pins by index under *m_pLock and store m_State only after the walk. SetSyncSource supplies the
 * clock and Run the start time, which StreamTime combines. JoinFilterGraph supplies the event sink
 * that NotifyEvent later sends through. Code needing both locks takes *m_pLock first and m_csInfo
 * second.
 */
#include "base/basefilter.h"

#include <cwchar>
#include <new>

#include "base/basepin.h"
#include "base/enumerators.h"
#include "base/mapper.h"

CBaseFilter::CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(name, outer), m_pLock(pLock), m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() = default;

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves
    // all three. IAMovieSetup is a separate base and needs its own cast.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (!pClsID) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// ---- state ----

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                // Keep deactivating the others; report the first failure.
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    // Set even when a pin failed to deactivate, so the filter ends up stopped whatever result is
    // returned. Until this store, IsStopped is false and the pins refuse Connect and Disconnect.
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Only leaving the stopped state activates pins. Going from running to paused calls no pin and
    // just changes m_State.
    if (m_State == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    {
        // Stored before any pin runs, so a pin that calls StreamTime from its Run already gets the
        // new start. The inner scope drops m_csInfo before the pins are called.
        CAutoLock info(&m_csInfo);
        m_tStart = tStart;
    }
    if (m_State == State_Stopped) {
        // Takes *m_pLock a second time, which works because CCritSec is re-entrant. On success
        // m_State is paused, so the block below goes on to run the pins.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // A second Run while running only replaces the start time; the pins are not called again.
    if (m_State != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Takes no lock, so a call made during a transition returns at once with the state before it.
STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs: state changes are synchronous*/,
                                   FILTER_STATE* State) {
    if (!State) return E_POINTER;
    *State = m_State.load();
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    ComPtr<IReferenceClock> old;  // released outside the lock
    CAutoLock lock(&m_csInfo);
    // Moving the old clock out leaves m_pClock null, so the assignment below has nothing to
    // release under the lock.
    old = std::move(m_pClock);
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    // The temporary adds a reference and detach passes it to the caller. With no clock set, the
    // caller gets null and S_OK.
    CAutoLock lock(&m_csInfo);
    *pClock = ComPtr<IReferenceClock>(m_pClock).detach();
    return S_OK;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME start = 0;
    {
        // Clock and start time are copied together, and the copy's reference keeps the clock alive
        // while GetTime runs outside the lock.
        CAutoLock lock(&m_csInfo);
        clock = m_pClock;
        start = m_tStart;
    }
    if (!clock) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr)) return hr;
    // In 100 ns units: a clock at 5,000,000 and a start of 3,000,000 give 2,000,000, or 0.2 s.
    // Before the start the result is negative: 2,500,000 gives -500,000. On the failure paths
    // above, rtStream is left unwritten.
    rtStream = now - start;
    return S_OK;
}

BOOL CBaseFilter::IsActive() const { return m_State != State_Stopped; }
BOOL CBaseFilter::IsStopped() const { return m_State == State_Stopped; }

// ---- pins ----

LONG CBaseFilter::GetPinVersion() { return m_PinVersion.load(); }
void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    auto* e = new (std::nothrow) CEnumPins(this);
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        if (!pin) continue;
        LPWSTR pinId = nullptr;
        // A pin that cannot report an identifier is passed over rather than ending the search.
        if (FAILED(pin->QueryId(&pinId)) || !pinId) continue;
        // The match is exact and case-sensitive; if two pins share an identifier, the lower index
        // wins. The string is freed before the result is tested, so both outcomes release it.
        const bool match = std::wcscmp(pinId, Id) == 0;
        CoTaskMemFree(pinId);
        if (match) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// ---- graph ----

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    CAutoLock lock(&m_csInfo);
    static_assert(sizeof(pInfo->achName) == sizeof(m_Name), "FILTER_INFO holds our name");
    CopyName(pInfo->achName, m_Name);
    pInfo->pGraph = m_pGraph;
    // This reference belongs to the caller, who must release pGraph, although the filter itself
    // holds none.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    // Kept without a reference: the sink is part of the graph, which
    // outlives our membership (it calls us again with null before it goes).
    // Asked for outside our lock, as it calls into the graph.
    IMediaEventSink* weakSink = nullptr;
    if (pGraph) {
        ComPtr<IMediaEventSink> sink;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, sink.put_void()))) {
            weakSink = sink.get();
        }
    }
    // Graph, sink and name change under one lock, so a reader never sees the new graph with the
    // old name. A null pGraph clears both pointers and ignores pName.
    CAutoLock lock(&m_csInfo);
    m_pGraph = pGraph;
    m_pSink = weakSink;
    CopyName(m_Name, pGraph ? pName : nullptr);
    return S_OK;
}

ComPtr<IMediaEventSink> CBaseFilter::EventSink() const {
    CAutoLock lock(&m_csInfo);
    return ComPtr<IMediaEventSink>(m_pSink);
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // The reference keeps the sink alive through Notify even if JoinFilterGraph clears m_pSink
    // meanwhile, and Notify runs without m_csInfo held.
    const ComPtr<IMediaEventSink> sink = EventSink();
    if (!sink) return E_NOTIMPL;
    if (EventCode == EC_COMPLETE) {
        // Replaces whatever the caller passed. The cast matters: with several base classes, the
        // IBaseFilter address can differ from this.
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

// ---- setup ----

const AMOVIESETUP_FILTER* CBaseFilter::GetSetupData() { return nullptr; }

namespace {

// Registers or removes the filter with the system's filter mapper.
HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER& setup, REFCLSID clsid, BOOL reg) {
    ComPtr<IFilterMapper2> mapper;
    const HRESULT created = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IFilterMapper2, mapper.put_void());
    // Creation fails if the calling thread has not initialised COM, and that error goes back to
    // the caller.
    if (FAILED(created)) return created;
    const HRESULT hr = UpdateFilterWithMapper2(mapper.get(), setup, clsid, reg);
    // Removing a filter that was never registered is not a failure.
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

}  // namespace

STDMETHODIMP CBaseFilter::Register() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    // A class identifier in the setup data takes precedence over the constructor's. Unregister
    // chooses the same way, so it removes the entry made here.
    return RegisterWithMapper(*setup, setup->clsID ? *setup->clsID : m_clsid, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    return RegisterWithMapper(*setup, setup->clsID ? *setup->clsID : m_clsid, FALSE);
}
