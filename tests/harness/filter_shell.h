// FilterShell: the IBaseFilter part the harness filters share (reference
// count, state, graph membership, clock, one pin to enumerate). TestSource
// and TestRenderer add their pin and their test-facing methods.
//
// The shell does no streaming of its own: Stop/Pause/Run only record the
// state, so a test decides exactly what flows when.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"

namespace harness {

class FilterShell : public IBaseFilter {
public:
    // IUnknown: IBaseFilter, IMediaFilter, IPersist. Pins forward their
    // reference counts here, as DirectShow pins do.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPersist: GUID_NULL, there is no class to create.
    STDMETHODIMP GetClassID(CLSID* pClassID) override;

    // IMediaFilter: records the state (and Run's start time); always S_OK.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph without a reference, as filters do: the graph owns us.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // For tests.
    FILTER_STATE State() const;
    REFERENCE_TIME RunStart() const;
    IFilterGraph* Graph() const;  // no reference added
    std::wstring Name() const;

protected:
    explicit FilterShell(std::wstring name);
    virtual ~FilterShell();

    // The one pin (lives as long as the filter) and its id.
    virtual IPin* OnlyPin() = 0;
    virtual std::wstring PinId() const = 0;

private:
    std::atomic<ULONG> m_cRef{0};

    mutable CCritSec m_lock;  // guards everything below
    std::wstring m_name;
    FILTER_STATE m_state = State_Stopped;
    REFERENCE_TIME m_runStart = 0;
    IFilterGraph* m_graph = nullptr;  // weak: the graph outlives its members
    ComPtr<IReferenceClock> m_clock;
};

}  // namespace harness
