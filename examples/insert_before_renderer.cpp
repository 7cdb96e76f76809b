// Insert Strandel just before a video renderer and hold frames back.
//
// The graph: a video source -> Strandel -> Null Renderer. Strandel is
// created by its class identifier (the module must be registered with
// regsvr32); the delay line is set through IVLStatus once its input pin is
// connected. Here the source is the demo's test-pattern source; in an
// application it is whatever produces YUY2 or YV12 (a capture filter, a
// decoder). Swap CLSID_NullRenderer for CLSID_VideoRenderer to see the
// frames on a real display.
#include <cstdio>

#include "base/comptr.h"
#include "include/strandel.h"
#include "testfilters/pattern_source.h"

// The Null Renderer's class, {C1F400A4-3F08-11D3-9F0B-006008039E37}.
static const GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3,
                                        {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

static ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* id) {
    ComPtr<IPin> pin;
    filter->FindPin(id, pin.put());  // null when there is none
    return pin;
}

static int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

static int Run() {
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.put_void());
    if (FAILED(hr)) return Fail("creating the filter graph", hr);

    // 1. The filter, by its class identifier, and the renderer it feeds.
    ComPtr<IBaseFilter> strandel, renderer;
    hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          strandel.put_void());
    if (FAILED(hr)) return Fail("creating Strandel (is strandel.ax registered?)", hr);
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          renderer.put_void());
    if (FAILED(hr)) return Fail("creating the renderer", hr);

    // A source of 50 YUY2 frames, 320x240.
    testfilters::SourceConfig config;
    config.geometry = {testfilters::kFourccYUY2, 320, 240};
    config.frameCount = 50;
    ComPtr<IBaseFilter> source(new testfilters::CPatternSource(config));

    graph->AddFilter(source.get(), L"Source");
    graph->AddFilter(strandel.get(), L"Strandel");
    graph->AddFilter(renderer.get(), L"Renderer");

    // 2. Source -> Strandel. Strandel takes YUY2 or YV12 only.
    hr = graph->Connect(FindPin(source.get(), L"Out").get(), FindPin(strandel.get(), L"In").get());
    if (FAILED(hr)) return Fail("connecting the source to Strandel", hr);

    // 3. The delay line: 3 frames late, 4 private buffers (delay 0, or a
    //    delay below the buffer count). Needs the input pin connected.
    ComPtr<IVLStatus> status;
    hr = strandel.As(IID_IVLStatus, &status);
    if (FAILED(hr)) return Fail("IVLStatus", hr);
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, 4, 3};
    hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
    if (FAILED(hr)) return Fail("setting the delay", hr);

    // 4. Strandel -> renderer, then run to the end of the stream.
    hr = graph->Connect(FindPin(strandel.get(), L"Out").get(), FindPin(renderer.get(), L"In").get());
    if (FAILED(hr)) return Fail("connecting Strandel to the renderer", hr);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEvent, &events);
    if (!control || !events) return Fail("IMediaControl/IMediaEvent", E_NOINTERFACE);
    hr = control->Run();
    if (FAILED(hr)) return Fail("running the graph", hr);
    long code = 0;
    hr = events->WaitForCompletion(30000, &code);
    control->Stop();
    if (hr != S_OK || code != EC_COMPLETE) return Fail("waiting for the end of the stream", hr);

    QUEUE_SETTINGS now = {};
    SIZE_T size = sizeof(now);
    status->GetStatus(&now, &size, STATUSITEM_QUEUESETTINGS);
    std::printf("done: delay %ld with %ld buffers; the last %ld frames stayed held\n",
                static_cast<long>(now.lDelay), static_cast<long>(now.lBufferCount),
                static_cast<long>(now.lDelay));
    return 0;
}

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    const int rc = Run();
    CoUninitialize();
    return rc;
}
