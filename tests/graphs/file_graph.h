// What the graph tests share: the test files of a program, and a graph that
// plays one with Wine's own parts (File Source (Async.) and the AVI
// Splitter, or whatever RenderFile chooses), Strandel reached only through
// COM, and Wine's Sample Grabber in front of a renderer of Wine's.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "include/strandel.h"
#include "testfilters/avi_writer.h"
#include "tests/e2e/e2e_support.h"
#include "tests/wine/graph_util.h"

namespace graphs {

// {E436EBB5-524F-11CE-9F53-0020AF0BA770} and {1B544C20-FD0B-11CE-8C63-00AA0044B51E}.
extern const GUID kClsidFileSource;
extern const GUID kClsidAviSplitter;

// The path of a test file for clip, written into the temporary directory
// on the first call for it and removed when the program ends. Empty, with
// the test failed, when it cannot be written.
std::string TestFile(const testfiles::AviClip& clip);

// How a test joins two pins: the graph manager's Connect (which may try
// other filters in between; the tests check it did not) or ConnectDirect.
enum class Join { kConnect, kConnectDirect };
const char* JoinName(Join join);

// Joins out to in as `join` says, with no media type given.
HRESULT JoinPins(IGraphBuilder* graph, Join join, IPin* out, IPin* in);

// The pin a pin is connected to, or null.
ComPtr<IPin> PeerOf(IPin* pin);

// The graph's renderer: a filter with a connected input pin and no output
// pin, or null.
ComPtr<IBaseFilter> FindRenderer(IGraphBuilder* graph);

// One graph; each step fails the test (fatally) when it fails.
class FileGraph {
public:
    // A new graph with File Source (Async.) on path and the AVI Splitter
    // after it.
    void Open(const std::string& path);
    // A new graph built by IGraphBuilder::RenderFile, as an application
    // plays a file; the renderer it chose becomes Renderer().
    void RenderFile(const std::string& path);
    // Strandel with the STRANDEL_FORMAT_* `formats` on, joined to the
    // splitter's video pin.
    void AddStrandel(Join join, DWORD formats = 0);
    // Strandel put immediately upstream of Renderer(), as an application
    // does: the renderer's peer is disconnected and joined to Strandel,
    // the queue set, then Strandel joined to a renderer of the class the
    // graph chose. A fresh one: Wine 8's VMR-7 connected a second time
    // never frees the Direct3D device of its first connection, whose
    // thread then lives until the program exits and may crash it there
    // (libGLX frees that thread's state twice, "double free or corruption").
    void InsertStrandelBeforeRenderer(Join join, LONG buffers, LONG delay);
    // The FOURCCs (biCompression) of the types the splitter's video pin
    // offers, as text ("YUY2", or "0x...").
    std::vector<std::string> SplitterOffers() const;
    // The delay line's settings (the input must be connected).
    void SetQueue(LONG buffers, LONG delay);
    // Strandel (or the splitter, when the graph has no Strandel) -> Sample
    // Grabber -> the renderer of class `renderer` (Wine's Null Renderer by
    // default), the grabber's frames checked as the clip's pattern.
    void AddGrabberAndRenderer(Join join, const testfiles::AviClip& clip,
                               REFCLSID renderer = kClsidNullRenderer);
    void AddGrabberAndNull(Join join, const testfiles::AviClip& clip) {
        AddGrabberAndRenderer(join, clip);
    }

    // Runs to EC_COMPLETE (at most timeoutMs), then stops.
    void RunToCompletion(DWORD timeoutMs = 20000);

    // Stops the graph and releases everything, downstream filters first (a
    // splitter frees its output pins once its input goes).
    void Release();

    IGraphBuilder* Graph() const { return m_graph.get(); }
    IMediaControl* Control() const { return m_control.get(); }
    IMediaEventEx* Events() const { return m_events.get(); }
    IMediaSeeking* Seeking() const { return m_seeking.get(); }
    IBaseFilter* Strandel() const { return m_strandel.get(); }
    // The splitter's video pin; Release() drops it before the splitter.
    IPin* SplitterVideo() const { return m_video.get(); }
    e2e::GrabRecorder* Grabbed() const { return m_grab.get(); }
    // The filter's counters now.
    STRANDEL_STATS Stats() const;
    // Whether the graph had Strandel at some time.
    bool HadStrandel() const { return m_hadStrandel; }

private:
    void CreateGraph();
    void CreateStrandel(DWORD formats = 0);
    // Renderer() leaves the graph (unconnected) for a new filter of its class.
    void ReplaceRendererWithFreshOne();

    // First, so it goes last: the grabber holds it until the graph is gone.
    std::unique_ptr<e2e::GrabRecorder> m_grab;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEventEx> m_events;
    ComPtr<IMediaSeeking> m_seeking;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IBaseFilter> m_splitter;
    ComPtr<IPin> m_video;
    ComPtr<IBaseFilter> m_strandel;
    ComPtr<IVLStatus> m_status;
    ComPtr<IStrandelStats> m_stats;
    ComPtr<IBaseFilter> m_grabber;
    ComPtr<IBaseFilter> m_renderer;
    bool m_hadStrandel = false;
};

// COM for the test's thread; on the way out the graph goes and, when it
// had Strandel, the module must unload (every sample and allocator of the
// filter released).
class FileGraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FileGraph file;
};

// The frame numbers the grabber saw, in order.
std::vector<LONG> GrabbedNumbers(const e2e::GrabRecorder& grab, size_t from = 0);

}  // namespace graphs
