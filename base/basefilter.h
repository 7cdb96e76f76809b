// CBaseFilter: IBaseFilter (with IMediaFilter and IPersist) and IAMovieSetup
// for a filter whose pins are CBasePin objects.
//
// State changes are serialised by the lock the subclass passes in
// (*m_pLock), which is also the lock of its pins. What other threads only
// read (the state, the graph and its event sink, the name, the clock) is
// readable without it: the state is atomic and the rest sits under the leaf
// lock m_csInfo, so a renderer inside Receive can ask for any of it while
// another thread holds the filter lock to stop the graph. A subclass
// supplies its pins through GetPinCount/GetPin.
#pragma once

#include <atomic>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/name.h"
#include "base/setup.h"
#include "base/unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // pLock: the filter lock, owned by the subclass; must outlive the filter.
    CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* pLock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // Answers IBaseFilter, IMediaFilter, IPersist (one pointer), IAMovieSetup,
    // then CUnknown's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter. Stop, Pause and Run come from the graph on its thread and
    // take *m_pLock: Stop deactivates every connected pin; Pause activates
    // them when leaving the stopped state; Run pauses first when stopped,
    // then runs the pins. GetState and the clock calls take only m_csInfo.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // Finds a pin by the identifier its QueryId reports.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // The graph is not referenced: it owns the filter, and a reference back
    // would make a cycle.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: S_FALSE and nothing registered without setup data.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // --- for subclasses and pins ---

    // Number of pins; may create them. Any thread, under no lock of ours.
    virtual int GetPinCount() = 0;
    // Pin n, or null; no reference added. Same caller rules.
    virtual CBasePin* GetPin(int n) = 0;
    // Bumped when the set of pins changes, so enumerators notice.
    virtual LONG GetPinVersion();
    // The stream time now: the clock's time minus the run's start time.
    // VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
    // Registration data for IAMovieSetup; null by default.
    virtual const AMOVIESETUP_FILTER* GetSetupData();

    // Sends an event to the graph's IMediaEventSink, if the graph has one.
    // EC_COMPLETE carries this filter as its second parameter.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    // Weak, as JoinFilterGraph left it.
    IFilterGraph* GetFilterGraph() const {
        CAutoLock lock(&m_csInfo);
        return m_pGraph;
    }
    BOOL IsActive() const;   // paused or running; any thread
    BOOL IsStopped() const;  // any thread
    CCritSec* FilterLock() const { return m_pLock; }

protected:
    void IncrementPinVersion();

    // The graph's event sink, referenced for the call; null outside a graph.
    ComPtr<IMediaEventSink> EventSink() const;

    CCritSec* const m_pLock;           // the filter lock; also the pins' lock
    // Written under *m_pLock; atomic because a streaming thread reads it
    // (IsStopped) without the lock.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    // Leaf lock for the fields below: taken last, nothing called under it.
    mutable CCritSec m_csInfo;
    ComPtr<IReferenceClock> m_pClock;        // m_csInfo
    REFERENCE_TIME m_tStart = 0;             // m_csInfo (written by Run under *m_pLock too)
    IFilterGraph* m_pGraph = nullptr;        // weak; m_csInfo
    IMediaEventSink* m_pSink = nullptr;      // weak, part of m_pGraph; m_csInfo
    WCHAR m_Name[kMaxNameChars] = {};        // name given by JoinFilterGraph; m_csInfo

private:
    const CLSID m_clsid;
    std::atomic<LONG> m_PinVersion{1};
};
