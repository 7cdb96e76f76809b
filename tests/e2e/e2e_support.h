// What the end-to-end tests share: the registered module, a watchdog, and a
// rig that builds source -> Strandel -> downstream in Wine's filter graph
// manager, with Strandel reached only through COM, as applications do.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/comptr.h"
#include "include/strandel.h"
#include "testfilters/checking_sink.h"
#include "testfilters/grab_recorder.h"
#include "testfilters/pattern_source.h"

#include <qedit.h>

namespace e2e {

// Fails the whole program (it cannot hang) when not disarmed in time: a
// test that waits for the filter must never wait forever.
class Watchdog {
public:
    Watchdog(DWORD timeoutMs, std::string what);
    ~Watchdog();  // disarms

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;  // guarded by m_mutex
    std::thread m_thread;
};

// What Wine's Sample Grabber passes on, checked against the pattern.
using GrabRecorder = testfilters::CGrabRecorder;

enum class Downstream {
    kCheckingSink,    // the demo's renderer-like sink, which announces the pitch
    kGrabberAndNull,  // Wine's Sample Grabber, then Wine's Null Renderer
    kRenderer,        // RigConfig::renderer, straight after Strandel; its answer
                      // to the connection is RendererConnection(), not a failure
};

struct RigConfig {
    testfilters::SourceConfig source;
    Downstream downstream = Downstream::kCheckingSink;
    LONG pitch = 0;       // the sink announces it; 0 = none
    bool sinkAcceptsSizeChanges = true;
    size_t sinkBufferBytes = 0;  // the sink's least buffer size; 0: a frame
    bool sinkBuffersHoldPitch = true;
    LONG buffers = 0;     // the filter's queue settings, set after the input connects
    LONG delay = 0;
    bool setCopyFlags = false;
    DWORD copyFlags = 1;
    DWORD inputFormats = 0;  // STRANDEL_FORMAT_* turned on before the input connects
    const GUID* renderer = nullptr;  // for Downstream::kRenderer
};

// One graph; Build() fails the test (fatally) when a step fails.
class GraphRig {
public:
    void Build(const RigConfig& config);
    // Releases every interface and the graph; afterwards nothing of the
    // module is referenced by the rig.
    void Release();

    // Waits for EC_COMPLETE at most timeoutMs; the event code seen.
    long WaitForCompletion(long timeoutMs, HRESULT* hr);

    IMediaControl* Control() const { return m_control.get(); }
    IMediaEvent* Events() const { return m_events.get(); }
    IVLStatus* Status() const { return m_status.get(); }
    IStrandel* Strandel() const { return m_strandelControl.get(); }
    IBaseFilter* StrandelFilter() const { return m_strandel.get(); }
    testfilters::CPatternSource* Source() const { return m_sourceObject; }
    testfilters::CCheckingSink* Sink() const { return m_sinkObject; }
    GrabRecorder* Grabbed() const { return m_grab.get(); }
    // Downstream::kRenderer: how the connection to the renderer went
    // (REGDB_E_CLASSNOTREG: the renderer could not be created).
    HRESULT RendererConnection() const { return m_rendererConnection; }

private:
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    ComPtr<IBaseFilter> m_strandel;
    ComPtr<IVLStatus> m_status;
    ComPtr<IStrandel> m_strandelControl;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IBaseFilter> m_sink;
    ComPtr<IBaseFilter> m_grabber;
    ComPtr<IBaseFilter> m_null;
    ComPtr<IBaseFilter> m_renderer;  // Downstream::kRenderer
    HRESULT m_rendererConnection = E_UNEXPECTED;
    testfilters::CPatternSource* m_sourceObject = nullptr;  // owned through m_source
    testfilters::CCheckingSink* m_sinkObject = nullptr;     // owned through m_sink
    std::unique_ptr<GrabRecorder> m_grab;
};

// COM for the test's thread, and on the way out the module's unload: with
// the graph and every interface released, DllCanUnloadNow answers S_OK and
// COM frees the library.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    GraphRig rig;
};

// Runs the rig's graph to EC_COMPLETE (20 s at most, under a watchdog) and
// stops it; each step that fails fails the test.
void RunToCompletion(GraphRig& rig);

// "strandel.ax" is loaded, it answers S_OK to DllCanUnloadNow, and
// CoFreeUnusedLibrariesEx unloads it.
void ExpectModuleUnloads();

// Polls `condition` until it holds, at most timeoutMs; whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// The numbers of the frames a checking sink received, in order.
std::vector<LONG> Numbers(const std::vector<testfilters::DeliveryRecord>& records);
// first, first+1, ..., last.
std::vector<LONG> Range(LONG first, LONG last);

}  // namespace e2e
