/*
 * Keeps the books of a filter graph for tests and builds no connections by itself. Filters join
 * and leave through their own JoinFilterGraph, connect and disconnect requests go straight to the
 * pins, and events and reconnect requests are appended to lists that tests copy out. One lock,
 * m_lock, covers the member list and the records, and it is never held while a filter or pin is
 * being called. The last Release deletes the graph, and its destructor sends the remaining filters
 * away first.
 */
#include "tests/harness/test_graph.h"

#include <algorithm>
#include <utility>

#include "tests/harness/com_strings.h"

namespace harness {

TestGraph::TestGraph() = default;

TestGraph::~TestGraph() { RemoveAll(); }

ComPtr<TestGraph> TestGraph::Create() { return ComPtr<TestGraph>(new TestGraph()); }

STDMETHODIMP TestGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown, so IUnknown is always answered through IFilterGraph: COM
    // compares IUnknown pointers to tell whether two interfaces belong to one object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph)) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (IsEqualGUID(riid, IID_IMediaEventSink)) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestGraph::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) TestGraph::Release() {
    // The new count is kept in a local because m_cRef is gone after the delete.
    const ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP TestGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    const std::wstring name = ToWString(pName);
    // Called unlocked: the filter may call back into the graph.
    const HRESULT hr = pFilter->JoinFilterGraph(this, pName);
    // A filter that refuses to join is not listed. One added twice gets two entries, and
    // RemoveFilter takes away one at a time.
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_lock);
    m_filters.push_back(Member{ComPtr<IBaseFilter>(pFilter), name});
    return S_OK;
}

STDMETHODIMP TestGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    // Holds the filter past the erase, so it is still alive for the JoinFilterGraph call made
    // after the lock is left.
    ComPtr<IBaseFilter> removed;
    {
        CAutoLock lock(&m_lock);
        auto it = std::find_if(m_filters.begin(), m_filters.end(),
                               [pFilter](const Member& m) { return m.filter.get() == pFilter; });
        if (it == m_filters.end()) return VFW_E_NOT_FOUND;
        removed = it->filter;
        m_filters.erase(it);
    }
    // Leaving a graph cannot be refused in any way we could act on.
    (void)removed->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

STDMETHODIMP TestGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    CAutoLock lock(&m_lock);
    for (const Member& m : m_filters) {
        // Exact, case-sensitive match; with equal names the filter added first wins. The reference
        // is added under the lock, before another thread can remove the filter.
        if (m.name == pName) {
            *ppFilter = m.filter.get();
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP TestGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP TestGraph::Reconnect(IPin* ppin) {
    CAutoLock lock(&m_lock);
    // A null pin is recorded too; nothing is reconnected.
    m_reconnects.push_back(ppin);
    return m_reconnectResult;
}

STDMETHODIMP TestGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    return ppin->Disconnect();
}

STDMETHODIMP TestGraph::SetDefaultSyncSource() { return S_OK; }

STDMETHODIMP TestGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    CAutoLock lock(&m_lock);
    m_events.push_back(GraphEvent{EventCode, EventParam1, EventParam2});
    return S_OK;
}

std::vector<GraphEvent> TestGraph::Events() const {
    CAutoLock lock(&m_lock);
    return m_events;
}

size_t TestGraph::EventCount(LONG code) const {
    CAutoLock lock(&m_lock);
    return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(),
                                             [code](const GraphEvent& e) { return e.code == code; }));
}

void TestGraph::ClearEvents() {
    CAutoLock lock(&m_lock);
    m_events.clear();
}

std::vector<const IPin*> TestGraph::Reconnects() const {
    CAutoLock lock(&m_lock);
    return m_reconnects;
}

void TestGraph::SetReconnectResult(HRESULT hr) {
    CAutoLock lock(&m_lock);
    m_reconnectResult = hr;
}

size_t TestGraph::FilterCount() const {
    CAutoLock lock(&m_lock);
    return m_filters.size();
}

void TestGraph::RemoveAll() {
    std::vector<Member> filters;
    {
        CAutoLock lock(&m_lock);
        // Swapping empties the list under the lock and lets the filters be called without it. A
        // second call finds nothing to do.
        filters.swap(m_filters);
    }
    for (Member& m : filters) {
        (void)m.filter->JoinFilterGraph(nullptr, nullptr);  // see RemoveFilter
    }
}

}  // namespace harness
