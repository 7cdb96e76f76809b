// The model's stage in Wine's runtime: the filter graph manager holds the
// harness's source, this build's CStrandel, Wine's Sample Grabber and
// Wine's Null Renderer. Frames are checked in the grabber's SampleCB; pins
// are joined with IGraphBuilder::ConnectDirect and parted with
// IFilterGraph::Disconnect, states set through IMediaControl. The graph
// has no clock, so the renderer shows each frame at once.
#include <mutex>

#include <qedit.h>

#include "testfilters/grabber_callback.h"
#include "tests/model/stage.h"
#include "tests/rig/strandel_rig.h"
#include "tests/wine/graph_util.h"

namespace model {
namespace {

// Hands every sample the grabber passes to the model's hook. Lives in the
// stage, which outlives the graph.
class GrabberHook final : public testfilters::CGrabberCallback {
public:
    // The delivering thread, inside the grabber's Receive.
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        std::function<void(IMediaSample*)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook) hook(sample);
        return S_OK;
    }

    void Set(std::function<void(IMediaSample*)> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    std::mutex m_mutex;
    std::function<void(IMediaSample*)> m_hook;  // m_mutex
};

class WineStage final : public Stage {
public:
    WineStage() : m_source(harness::TestSource::Create()) {
        m_status = m_filter.Status();
        m_control = m_filter.Control();
        m_stats = m_filter.Stats();
        harness::SourceConfig config = m_source->Config();
        config.useOwnAllocator = true;
        config.cBuffers = 3;
        m_source->SetConfig(config);
    }
    ~WineStage() override { TearDown(); }

    CStrandel* Filter() const override { return m_filter.get(); }
    IBaseFilter* Base() const override { return m_filter.base(); }
    IVLStatus* Status() const override { return m_status.get(); }
    IStrandel* Control() const override { return m_control.get(); }
    IStrandelStats* Stats() const override { return m_stats.get(); }

    HRESULT Assemble() override {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, m_graph.put_void());
        if (FAILED(hr)) return hr;
        if (FAILED(hr = m_graph->QueryInterface(IID_IMediaControl, m_media.put_void()))) return hr;
        ComPtr<IMediaFilter> clockless;
        if (FAILED(hr = m_graph->QueryInterface(IID_IMediaFilter, clockless.put_void()))) return hr;
        if (FAILED(hr = clockless->SetSyncSource(nullptr))) return hr;
        m_grabber = CreateFilter(kClsidSampleGrabber);
        m_null = CreateFilter(kClsidNullRenderer);
        if (!m_grabber || !m_null) return E_FAIL;
        if (FAILED(hr = m_grabber->QueryInterface(IID_ISampleGrabber, m_grab.put_void()))) return hr;
        if (FAILED(hr = m_grab->SetCallback(&m_hook, 0))) return hr;
        SetRefuse(false);
        if (FAILED(hr = m_graph->AddFilter(m_source.get(), L"source"))) return hr;
        if (FAILED(hr = m_graph->AddFilter(m_filter.base(), L"strandel"))) return hr;
        if (FAILED(hr = m_graph->AddFilter(m_grabber.get(), L"grabber"))) return hr;
        return m_graph->AddFilter(m_null.get(), L"null renderer");
    }

    HRESULT ConnectInput(const AM_MEDIA_TYPE* mt) override {
        return m_graph->ConnectDirect(m_source->Pin(), In(), mt);
    }
    HRESULT DisconnectInput() override {
        // Results ignored: S_FALSE for a pin that was not connected.
        (void)m_graph->Disconnect(In());
        return m_graph->Disconnect(m_source->Pin());
    }
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt) override {
        HRESULT hr = m_graph->ConnectDirect(Out(), Pin(m_grabber, PINDIR_INPUT).get(), mt);
        if (FAILED(hr)) return hr;
        hr = m_graph->ConnectDirect(Pin(m_grabber, PINDIR_OUTPUT).get(),
                                    Pin(m_null, PINDIR_INPUT).get(), nullptr);
        if (FAILED(hr)) (void)DisconnectOutput();  // all or nothing
        return hr;
    }
    HRESULT DisconnectOutput() override {
        // Results ignored: S_FALSE for a pin that was not connected.
        (void)m_graph->Disconnect(Pin(m_null, PINDIR_INPUT).get());
        (void)m_graph->Disconnect(Pin(m_grabber, PINDIR_OUTPUT).get());
        (void)m_graph->Disconnect(Pin(m_grabber, PINDIR_INPUT).get());
        return m_graph->Disconnect(Out());
    }
    HRESULT Stop() override { return m_media->Stop(); }
    HRESULT Pause() override { return m_media->Pause(); }
    HRESULT Run() override { return m_media->Run(); }

    HRESULT BeginFlush() override { return m_source->BeginFlush(); }
    HRESULT EndFlush() override { return m_source->EndFlush(); }
    HRESULT EndOfStream() override { return m_source->EndOfStream(); }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        return m_source->NewSegment(start, stop, rate);
    }

    // The grabber takes only the major type it was given: an RGB subtype
    // turns every YUY2 and YV12 type down.
    void SetRefuse(bool refuse) override {
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Video;
        // RGB24: a subtype none of the filter's formats has, RGB32 included.
        mt.subtype = refuse ? MEDIASUBTYPE_RGB24 : GUID_NULL;
        // Result ignored: the grabber stores any type; a refusal shows in the connection.
        (void)m_grab->SetMediaType(&mt);
    }
    void SetReceiveHook(std::function<void(IMediaSample*)> hook) override { m_hook.Set(std::move(hook)); }
    // Wine's renderers propose no pitch; the model proposes for them.
    HRESULT Announce(const AM_MEDIA_TYPE* mt) override { return Out()->QueryAccept(mt); }
    // Wine's Null Renderer puts no type on the buffers it hands out.
    void SetHandOutHook(std::function<void(IMediaSample*)>) override {}
    bool RendererTyped(IMediaSample*) const override { return false; }
    LONG RendererBufferFloor() const override { return 0; }
    int EndOfStreamCount() const override { return -1; }
    int QualityChangeCount() const override { return -1; }

    HRESULT Push(const std::vector<BYTE>& bytes, const harness::SampleProps& props) override {
        return m_source->Push(bytes, props);
    }
    void ForgetRecords() override {}

    bool SamplesBack(std::string* why) const override {
        if (m_source->OwnAllocator()->Outstanding() != 0) {
            *why = "upstream samples not given back";
            return false;
        }
        if (m_source->OwnAllocator()->OverReleases() != 0) {
            *why = "upstream samples released too often";
            return false;
        }
        return true;  // the renderer's allocator is Wine's own
    }

    void TearDown() override {
        m_hook.Set(nullptr);
        if (!m_graph) return;
        // Results ignored: each step only undoes what a sequence left.
        (void)m_media->Stop();
        (void)DisconnectOutput();
        (void)DisconnectInput();
        for (IBaseFilter* f : {m_null.get(), m_grabber.get(), m_filter.base(),
                               static_cast<IBaseFilter*>(m_source.get())}) {
            (void)m_graph->RemoveFilter(f);
        }
        if (m_grab) (void)m_grab->SetCallback(nullptr, 0);
        m_grab = nullptr;
        m_grabber = nullptr;
        m_null = nullptr;
        m_media = nullptr;
        m_graph = nullptr;
    }

private:
    IPin* In() const { return m_filter->GetPin(0); }
    IPin* Out() const { return m_filter->GetPin(1); }
    static ComPtr<IPin> Pin(const ComPtr<IBaseFilter>& f, PIN_DIRECTION dir) {
        return FirstPin(f.get(), dir);
    }

    rig::FilterHandle m_filter;
    ComPtr<IVLStatus> m_status;
    ComPtr<IStrandel> m_control;
    ComPtr<IStrandelStats> m_stats;
    ComPtr<harness::TestSource> m_source;
    GrabberHook m_hook;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_media;
    ComPtr<IBaseFilter> m_grabber;
    ComPtr<IBaseFilter> m_null;
    ComPtr<ISampleGrabber> m_grab;
};

}  // namespace

std::unique_ptr<Stage> MakeWineStage() { return std::make_unique<WineStage>(); }

}  // namespace model
