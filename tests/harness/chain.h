// Chain: TestSource -> filter under test -> TestRenderer, all in a TestGraph.
//
// For a filter with one input and one output pin (the first of each that
// EnumPins lists). The chain drives state changes downstream first, as a
// graph does, and on destruction stops, disconnects and removes everything,
// so no connection cycle outlives a test.
#pragma once

#include <string>

#include "base/comptr.h"
#include "base/platform.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"

namespace harness {

class Chain {
public:
    // Adds the three filters to a new graph; Status() tells whether the
    // filter's pins were found and all joined.
    explicit Chain(IBaseFilter* filter, const std::wstring& filterName = L"Filter");
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    HRESULT Status() const { return m_status; }

    // TestSource's pin into the filter's input pin.
    HRESULT ConnectInput(const AM_MEDIA_TYPE* mt);
    // The filter's output pin into TestRenderer, through the graph
    // (IFilterGraph::ConnectDirect). mt may be null: the filter picks.
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt);
    // Both, input first; stops at the first failure.
    HRESULT Connect(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out);

    // Renderer, filter, source in that order; the first failure is returned
    // after all three were asked.
    HRESULT Pause();
    HRESULT Run(REFERENCE_TIME start = 0);
    HRESULT Stop();

    // Both connections, both sides each.
    void Disconnect();

    TestSource& Source() { return *m_source.get(); }
    TestRenderer& Renderer() { return *m_renderer.get(); }
    TestGraph& Graph() { return *m_graph.get(); }
    IBaseFilter* Filter() const { return m_filter.get(); }
    IPin* FilterInput() const { return m_input.get(); }
    IPin* FilterOutput() const { return m_output.get(); }

private:
    template <class Fn>
    HRESULT ForAll(Fn fn);

    HRESULT m_status = S_OK;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IPin> m_input;
    ComPtr<IPin> m_output;
    ComPtr<TestGraph> m_graph;
    ComPtr<TestSource> m_source;
    ComPtr<TestRenderer> m_renderer;
};

}  // namespace harness
