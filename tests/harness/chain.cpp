/*
 * Wires one filter between a fresh source and a fresh renderer and drives the three as a unit. The
 * constructor looks up the pins and joins the graph, leaving any failure in m_status, so a caller
 * checks Status() before connecting. State changes go through ForAll, which asks each filter even
 * when an earlier one failed. The destructor runs Stop, Disconnect and RemoveAll in that order, so
 * pins are taken apart only after the filters were told to stop.
 */
#include "tests/harness/chain.h"

#include "tests/harness/enumerators.h"

namespace harness {

Chain::Chain(IBaseFilter* filter, const std::wstring& filterName)
    : m_filter(filter),
      m_graph(TestGraph::Create()),
      m_source(TestSource::Create()),
      m_renderer(TestRenderer::Create()) {
    // Returning here leaves both pins null, which the connect methods, ForAll and Disconnect check
    // for, so the destructor still works.
    if (!m_filter) {
        m_status = E_POINTER;
        return;
    }
    HRESULT hr = S_OK;
    for (const ComPtr<IPin>& pin : ListPins(m_filter.get(), &hr)) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (FAILED(pin->QueryDirection(&dir))) continue;  // a pin we cannot place is no use
        if (dir == PINDIR_INPUT && !m_input) m_input = pin;
        if (dir == PINDIR_OUTPUT && !m_output) m_output = pin;
    }
    // A failed walk outranks a missing pin: VFW_E_NOT_FOUND is reported only when the list was
    // read to its end.
    if (FAILED(hr)) {
        m_status = hr;
    } else if (!m_input || !m_output) {
        m_status = VFW_E_NOT_FOUND;
    }
    // All three are added whatever m_status already says; the loop below keeps the earliest
    // failure.
    const HRESULT added[] = {
        m_graph->AddFilter(m_source.get(), L"TestSource"),
        m_graph->AddFilter(m_filter.get(), filterName.c_str()),
        m_graph->AddFilter(m_renderer.get(), L"TestRenderer"),
    };
    for (HRESULT a : added) {
        if (SUCCEEDED(m_status) && FAILED(a)) m_status = a;
    }
}

Chain::~Chain() {
    (void)Stop();  // teardown: nothing to do about a filter that refuses
    Disconnect();
    m_graph->RemoveAll();
}

HRESULT Chain::ConnectInput(const AM_MEDIA_TYPE* mt) {
    if (!m_input) return VFW_E_NOT_FOUND;
    return m_source->ConnectTo(m_input.get(), mt);
}

HRESULT Chain::ConnectOutput(const AM_MEDIA_TYPE* mt) {
    if (!m_output) return VFW_E_NOT_FOUND;
    return m_graph->ConnectDirect(m_output.get(), m_renderer->Pin(), mt);
}

// If the output side fails, the input stays connected until Disconnect or the destructor.
HRESULT Chain::Connect(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
    const HRESULT hr = ConnectInput(in);
    if (FAILED(hr)) return hr;
    return ConnectOutput(out);
}

template <class Fn>
HRESULT Chain::ForAll(Fn fn) {
    IBaseFilter* const order[] = {m_renderer.get(), m_filter.get(), m_source.get()};
    HRESULT first = S_OK;
    for (IBaseFilter* f : order) {
        if (!f) continue;
        const HRESULT hr = fn(f);
        // Success codes are not passed on: an S_FALSE from Pause comes back as S_OK.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT Chain::Pause() {
    return ForAll([](IBaseFilter* f) { return f->Pause(); });
}

HRESULT Chain::Run(REFERENCE_TIME start) {
    return ForAll([start](IBaseFilter* f) { return f->Run(start); });
}

HRESULT Chain::Stop() {
    return ForAll([](IBaseFilter* f) { return f->Stop(); });
}

void Chain::Disconnect() {
    // Each side is told on its own, as the graph does; a side that was not
    // connected answers S_FALSE, which is fine here.
    if (m_output) {
        (void)m_graph->Disconnect(m_output.get());
        (void)m_graph->Disconnect(m_renderer->Pin());
    }
    (void)m_source->Disconnect();
    if (m_input) (void)m_input->Disconnect();
}

}  // namespace harness
