#include "tests/graphs/file_graph.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "testfilters/test_files.h"
#include "tests/wine/graph_util.h"

namespace graphs {

const GUID kClsidFileSource = {0xe436ebb5, 0x524f, 0x11ce,
                               {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kClsidAviSplitter = {0x1b544c20, 0xfd0b, 0x11ce,
                                {0x8c, 0x63, 0x00, 0xaa, 0x00, 0x44, 0xb5, 0x1e}};

namespace {

// The files one program wrote, removed when it ends.
class TestFiles : public ::testing::Environment {
public:
    // The first call creates the object and registers it with GoogleTest, which later calls its
    // TearDown. A function-local static is initialized once even when threads race to it, so it is
    // registered only once.
    static TestFiles& Instance() {
        // Owned by GoogleTest once added; never deleted before the end.
        static TestFiles* const files = [] {
            auto* f = new TestFiles;
            ::testing::AddGlobalTestEnvironment(f);
            return f;
        }();
        return *files;
    }

    std::string PathFor(const testfiles::AviClip& clip) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string name = testfiles::ClipName(clip);
        auto found = m_paths.find(name);
        if (found != m_paths.end()) return found->second;
        // The process id keeps two programs that run at once apart.
        const std::string path = testfiles::TempPath(
            "strandel-" + std::to_string(GetCurrentProcessId()) + "-" + name + ".avi");
        if (path.empty()) {
            ADD_FAILURE() << "no temporary directory";
            return {};
        }
        std::string error;
        if (!testfiles::WriteTestAvi(path, clip, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        m_paths[name] = path;
        return path;
    }

    void TearDown() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_paths) std::remove(entry.second.c_str());
        // Forgetting the paths makes a later request write its file again instead of returning one
        // that was just deleted.
        m_paths.clear();
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_paths;  // guarded by m_mutex
};

// Widens character by character with no code page conversion, so the path must be plain ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::string TestFile(const testfiles::AviClip& clip) { return TestFiles::Instance().PathFor(clip); }

const char* JoinName(Join join) { return join == Join::kConnect ? "Connect" : "ConnectDirect"; }

// A missing pin becomes an ordinary error code that the caller's assertion reports. Connect may
// put further filters between the pins and still succeed, while ConnectDirect joins just these
// two; that is why callers compare the peer afterwards.
HRESULT JoinPins(IGraphBuilder* graph, Join join, IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    return join == Join::kConnect ? graph->Connect(out, in) : graph->ConnectDirect(out, in, nullptr);
}

// Takes as renderer the first filter that has no output pin and whose input is connected. The
// splitter drops out for its output pin, and a filter that was added but not joined drops out for
// its missing peer. Returns null when the enumeration ends or fails.
ComPtr<IBaseFilter> FindRenderer(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put()))) return {};
    for (;;) {
        ComPtr<IBaseFilter> filter;
        if (filters->Next(1, filter.put(), nullptr) != S_OK) return {};
        const ComPtr<IPin> in = FirstPin(filter.get(), PINDIR_INPUT);
        if (!FirstPin(filter.get(), PINDIR_OUTPUT) && in && PeerOf(in.get())) return filter;
    }
}

// Null for a null pin and for one that is not connected, since ConnectedTo fails then.
ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (!pin || FAILED(pin->ConnectedTo(peer.put()))) return {};
    return peer;
}

// ---- the graph ----

void FileGraph::CreateGraph() {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, m_graph.put_void()));
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, &m_control));
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEventEx, &m_events));
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaSeeking, &m_seeking));
}

void FileGraph::Open(const std::string& path) {
    ASSERT_FALSE(path.empty()) << "no test file";
    ASSERT_NO_FATAL_FAILURE(CreateGraph());

    m_source = CreateFilter(kClsidFileSource);
    m_splitter = CreateFilter(kClsidAviSplitter);
    ASSERT_TRUE(m_source && m_splitter) << "Wine's File Source (Async.) and AVI Splitter";
    ComPtr<IFileSourceFilter> load;
    ASSERT_EQ(S_OK, m_source.As(IID_IFileSourceFilter, &load));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_source.get(), L"file source"));
    // The order matters from here on: the file source has an output pin only once a file is
    // loaded, and the splitter makes its output pins only once its input is connected and it has
    // read the headers.
    ASSERT_EQ(S_OK, load->Load(Widen(path).c_str(), nullptr)) << path;
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_splitter.get(), L"avi splitter"));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(m_source.get(), PINDIR_OUTPUT).get(),
                                           FirstPin(m_splitter.get(), PINDIR_INPUT).get(),
                                           nullptr))
        << "the splitter does not read " << path;
    m_video = FirstPin(m_splitter.get(), PINDIR_OUTPUT);
    ASSERT_TRUE(m_video) << "the splitter has no video pin";
}

std::vector<std::string> FileGraph::SplitterOffers() const {
    std::vector<std::string> offered;
    ComPtr<IEnumMediaTypes> types;
    if (!m_video || FAILED(m_video->EnumMediaTypes(types.put()))) return offered;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        const BITMAPINFOHEADER* bih = nullptr;
        if (mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
        } else if (mt->formattype == FORMAT_VideoInfo2 &&
                   mt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader;
        }
        if (bih != nullptr) {
            const DWORD c = bih->biCompression;
            offered.push_back(c == 0 ? "RGB" + std::to_string(bih->biBitCount)
                                     : std::string(reinterpret_cast<const char*>(&c), 4));
        } else {
            offered.push_back("no video header");
        }
        CoTaskMemFree(mt->pbFormat);
        if (mt->pUnk != nullptr) mt->pUnk->Release();
        CoTaskMemFree(mt);
    }
    return offered;
}

// Leaves m_source, m_splitter and m_video unset, because the graph manager owns the filters it
// chose; only the renderer is looked up. Success is tested with SUCCEEDED, as RenderFile also has
// success codes other than S_OK.
void FileGraph::RenderFile(const std::string& path) {
    ASSERT_FALSE(path.empty()) << "no test file";
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    const HRESULT hr = m_graph->RenderFile(Widen(path).c_str(), nullptr);
    ASSERT_TRUE(SUCCEEDED(hr)) << "RenderFile: 0x" << std::hex << hr
                               << " (VFW_E_CANNOT_RENDER without an X server)";
    m_renderer = FindRenderer(m_graph.get());
    ASSERT_TRUE(m_renderer) << "RenderFile chose no renderer";
}

void FileGraph::CreateStrandel(DWORD formats) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, m_strandel.put_void()))
        << "is strandel.ax registered?";
    m_hadStrandel = true;
    ComPtr<IStrandelFormats> inputFormats;
    ASSERT_EQ(S_OK, m_strandel.As(IID_IStrandelFormats, &inputFormats));
    ASSERT_EQ(S_OK, inputFormats->SetInputFormats(formats));
    ASSERT_EQ(S_OK, m_strandel.As(IID_IVLStatus, &m_status));
    ASSERT_EQ(S_OK, m_strandel.As(IID_IStrandelStats, &m_stats));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_strandel.get(), L"strandel"));
}

void FileGraph::ReplaceRendererWithFreshOne() {
    CLSID clsid = {};
    ASSERT_EQ(S_OK, m_renderer->GetClassID(&clsid));
    ASSERT_EQ(S_OK, m_graph->RemoveFilter(m_renderer.get()));
    m_renderer = CreateFilter(clsid);
    ASSERT_TRUE(m_renderer) << "a second renderer of the chosen class";
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_renderer.get(), L"renderer"));
}

void FileGraph::InsertStrandelBeforeRenderer(Join join, LONG buffers, LONG delay) {
    ComPtr<IPin> rendererIn = FirstPin(m_renderer.get(), PINDIR_INPUT);
    const ComPtr<IPin> upstream = PeerOf(rendererIn.get());
    ASSERT_TRUE(upstream) << "the renderer is not connected";
    ASSERT_EQ(S_OK, m_graph->Disconnect(upstream.get()));
    ASSERT_EQ(S_OK, m_graph->Disconnect(rendererIn.get()));
    rendererIn.reset();  // the chosen renderer's pin: that renderer goes now
    ASSERT_NO_FATAL_FAILURE(ReplaceRendererWithFreshOne());
    rendererIn = FirstPin(m_renderer.get(), PINDIR_INPUT);
    ASSERT_NO_FATAL_FAILURE(CreateStrandel());
    const ComPtr<IPin> in = FirstPin(m_strandel.get(), PINDIR_INPUT);
    const ComPtr<IPin> out = FirstPin(m_strandel.get(), PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, JoinPins(m_graph.get(), join, upstream.get(), in.get()))
        << JoinName(join) << " from the renderer's old peer to Strandel";
    EXPECT_EQ(upstream.get(), PeerOf(in.get()).get()) << "something came between them";
    if (delay > 0) {
        ASSERT_NO_FATAL_FAILURE(SetQueue(buffers, delay));
    }
    ASSERT_EQ(S_OK, JoinPins(m_graph.get(), join, out.get(), rendererIn.get()))
        << JoinName(join) << " from Strandel to the renderer";
    EXPECT_EQ(out.get(), PeerOf(rendererIn.get()).get()) << "something came between them";
}

void FileGraph::AddStrandel(Join join, DWORD formats) {
    ASSERT_NO_FATAL_FAILURE(CreateStrandel(formats));
    const ComPtr<IPin> in = FirstPin(m_strandel.get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, JoinPins(m_graph.get(), join, m_video.get(), in.get()))
        << JoinName(join) << " from the splitter to Strandel";
    EXPECT_EQ(m_video.get(), PeerOf(in.get()).get()) << "something came between them";
}

void FileGraph::SetQueue(LONG buffers, LONG delay) {
    // The flags name the two fields that are filled in.
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, buffers, delay};
    ASSERT_EQ(S_OK, m_status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS));
}

void FileGraph::AddGrabberAndRenderer(Join join, const testfiles::AviClip& clip,
                                      REFCLSID renderer) {
    m_grabber = CreateFilter(kClsidSampleGrabber);
    m_renderer = CreateFilter(renderer);
    ASSERT_TRUE(m_grabber) << "Wine's Sample Grabber";
    ASSERT_TRUE(m_renderer) << "the renderer (is there an X server for a video renderer?)";
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, m_grabber.As(IID_ISampleGrabber, &grabber));
    // The recorder is created before SetCallback gets its raw pointer, and m_grab must outlive the
    // grabber. Callback method 0 is SampleCB, which receives the sample itself.
    m_grab = std::make_unique<e2e::GrabRecorder>(clip.geometry, testfiles::FrameDuration(clip));
    ASSERT_EQ(S_OK, grabber->SetCallback(m_grab.get(), 0));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_grabber.get(), L"grabber"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_renderer.get(), L"renderer"));
    // Without Strandel the grabber hangs directly on the splitter, so the same method also builds
    // the plain graph.
    const ComPtr<IPin> out = m_strandel ? FirstPin(m_strandel.get(), PINDIR_OUTPUT) : m_video;
    const ComPtr<IPin> grabIn = FirstPin(m_grabber.get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, JoinPins(m_graph.get(), join, out.get(), grabIn.get()))
        << JoinName(join) << " to the Sample Grabber";
    EXPECT_EQ(out.get(), PeerOf(grabIn.get()).get()) << "something came between them";
    ASSERT_EQ(S_OK, JoinPins(m_graph.get(), join, FirstPin(m_grabber.get(), PINDIR_OUTPUT).get(),
                             FirstPin(m_renderer.get(), PINDIR_INPUT).get()));
}

// The watchdog gets 30 seconds more than the wait, so with a timeout of 10000 ms it stands at
// 40000 and a late end is reported by the wait first. S_OK from the wait also covers playback
// aborted by an error, hence the separate check for EC_COMPLETE. These checks are not fatal, so
// the graph is stopped in either case.
void FileGraph::RunToCompletion(DWORD timeoutMs) {
    e2e::Watchdog watchdog(timeoutMs + 30000, "a file played to its end");
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    long code = 0;
    const HRESULT hr = m_events->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    EXPECT_EQ(S_OK, hr) << "no end of stream within " << timeoutMs << " ms";
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(S_OK, m_control->Stop());
}

// cbSize is filled in before the call to tell the filter which structure size it gets. Without
// Strandel a failure is recorded and the other fields stay zero; a fatal assertion is not possible
// in a function that returns a value.
STRANDEL_STATS FileGraph::Stats() const {
    STRANDEL_STATS stats = {};
    stats.cbSize = sizeof(stats);
    EXPECT_EQ(S_OK, m_stats ? m_stats->GetStats(&stats) : E_POINTER);
    return stats;
}

// Copes with a graph that was only partly built, as each pointer is tested before use. The graph
// is stopped first because filters should not be removed while it streams, and the extra
// interfaces go early so that they do not keep their filters alive.
void FileGraph::Release() {
    if (m_control) m_control->Stop();  // may already be stopped; the answer adds nothing
    m_status.reset();
    m_stats.reset();
    m_video.reset();
    // Downstream first: the splitter's pins go with its input's connection.
    for (ComPtr<IBaseFilter>* f : {&m_renderer, &m_grabber, &m_strandel, &m_splitter, &m_source}) {
        if (*f && m_graph) m_graph->RemoveFilter(f->get());  // gone either way after this
        f->reset();
    }
    m_seeking.reset();
    m_events.reset();
    m_control.reset();
    m_graph.reset();
    // The grabber held its callback until it went; now it may go.
    m_grab.reset();
}

void FileGraphTest::SetUp() {
    // S_FALSE, meaning COM was already initialized on this thread, passes too, and like S_OK it
    // needs its own CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

void FileGraphTest::TearDown() {
    const bool hadStrandel = file.HadStrandel();
    // Every COM reference has to go before the two steps that follow: one still held would keep
    // the module loaded and would outlive CoUninitialize.
    file.Release();
    if (hadStrandel) e2e::ExpectModuleUnloads();
    CoUninitialize();
}

// Skips the first from records, not the frames numbered below from: records numbered 5, 6, 7 with
// from = 1 give 6, 7. A from at or past the end gives an empty list.
std::vector<LONG> GrabbedNumbers(const e2e::GrabRecorder& grab, size_t from) {
    std::vector<LONG> numbers;
    const auto frames = grab.Records();
    for (size_t i = from; i < frames.size(); ++i) numbers.push_back(frames[i].number);
    return numbers;
}

}  // namespace graphs
