// TestGraph: a stand-in filter graph (IFilterGraph + IMediaEventSink) that
// lets filters join it and records every event they send.
//
// AddFilter holds the filter and calls its JoinFilterGraph; ConnectDirect is
// the output pin's Connect; Notify is recorded, nothing more. The graph
// removes its filters (JoinFilterGraph(NULL, NULL)) when it goes away, so a
// filter never keeps a dangling graph pointer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"

namespace harness {

struct GraphEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class TestGraph final : public IFilterGraph, public IMediaEventSink {
public:
    static ComPtr<TestGraph> Create();

    // IUnknown, shared by both interfaces.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph. Any thread.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;  // E_NOTIMPL
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    // Recorded; answers SetReconnectResult's value (default E_NOTIMPL).
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;  // ppin->Disconnect()
    STDMETHODIMP SetDefaultSyncSource() override;  // S_OK, no clock

    // IMediaEventSink: recorded, S_OK.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // For tests. Thread-safe.
    std::vector<GraphEvent> Events() const;
    size_t EventCount(LONG code) const;
    void ClearEvents();
    std::vector<const IPin*> Reconnects() const;  // identities only
    void SetReconnectResult(HRESULT hr);
    size_t FilterCount() const;
    // Removes every filter, as the graph's destruction does.
    void RemoveAll();

private:
    struct Member {
        ComPtr<IBaseFilter> filter;
        std::wstring name;
    };

    TestGraph();
    ~TestGraph();

    std::atomic<ULONG> m_cRef{0};

    mutable CCritSec m_lock;  // guards everything below
    std::vector<Member> m_filters;
    std::vector<GraphEvent> m_events;
    std::vector<const IPin*> m_reconnects;
    HRESULT m_reconnectResult = E_NOTIMPL;
};

}  // namespace harness
