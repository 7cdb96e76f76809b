// The demo's second run: a real file through Wine's own parts. The graph
// manager opens it (AddSourceFilter: File Source (Async.) for an AVI file)
// and joins its video to Strandel with Connect, which brings in the
// splitter, and a decoder where Wine has one for the file's video; then
// Strandel -> Wine's Sample Grabber -> Wine's Null Renderer, or VMR-7 with
// --window. The grabber sees exactly what the renderer gets: when the file
// is one of the demo's test files (--make-test-file), every frame's number
// and bytes are checked, as the pattern demo's sink does; for any AVI file,
// as many frames must come out as the file holds whole, and at least one.
#include <cstdio>

#include "base/mediatype.h"
#include "demo/avi_probe.h"
#include "demo/decoder_packages.h"
#include "demo/demo_runs.h"
#include "demo/demo_steps.h"
#include "demo/hresult_text.h"
#include "testfilters/avi_writer.h"
#include "testfilters/grab_recorder.h"
#include "testfilters/video_type.h"

namespace demo {

using testfilters::CGrabRecorder;
using testfilters::DeliveryRecord;
using testfilters::FourccName;
using testfilters::FrameBytes;
using testfilters::FrameLayout;
using testfilters::Geometry;
using testfilters::LayoutOf;
using testfilters::PushRecord;
using testfilters::VideoHeader;
using testfilters::kFourccYUY2;
using testfilters::kFourccYV12;

namespace {

// Wine's Sample Grabber and Null Renderer; not in the import libraries.
const GUID kClsidSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3,
                                  {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3,
                                 {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

std::wstring Widen(const std::string& s) {
    std::wstring w(s.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

// The frame time a video type announces; 0 when it has none.
REFERENCE_TIME FrameTimeOf(const AM_MEDIA_TYPE& mt) {
    if (!VideoHeader(mt)) return 0;
    if (mt.formattype == FORMAT_VideoInfo) {
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    }
    return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
}

// Frees a type's block on the way out.
struct OwnedType {
    AM_MEDIA_TYPE mt{};
    ~OwnedType() { FreeMediaType(mt); }
};

// The pushes the table rows stand for: the frames Strandel received, at
// the times a constant-rate file gives them.
std::vector<PushRecord> ReceivedFrames(LONGLONG received, REFERENCE_TIME frameTime) {
    std::vector<PushRecord> pushes;
    for (LONG n = 0; n < received; ++n) {
        pushes.push_back({n, n * frameTime, (n + 1) * frameTime, S_OK, Geometry{}});
    }
    return pushes;
}

// Another file's frames are numbered by their order and left unchecked.
void NumberByOrder(std::vector<DeliveryRecord>* records) {
    LONG n = 0;
    for (DeliveryRecord& r : *records) {
        r.number = n++;
        r.ok = false;
        r.problem = "not checked";
    }
}

// The probe tells the frame last received; once the stream has ended,
// that stays the last frame while the line empties: those deliveries are
// the end of the stream's, not of a push.
void MarkEndOfStream(std::vector<DeliveryRecord>* records) {
    for (size_t i = records->size(); i-- > 1;) {
        if ((*records)[i].pushing == (*records)[i - 1].pushing) (*records)[i].pushing = -1;
    }
}

// Frames of our file must come out all, once, in order, at its size.
bool AllInOrder(const std::vector<DeliveryRecord>& records, const testfiles::AviClip& clip) {
    if (static_cast<LONG>(records.size()) != clip.frames) return false;
    for (size_t i = 0; i < records.size(); ++i) {
        const Geometry& g = records[i].geometry;
        if (records[i].number != static_cast<LONG>(i) || g.width != clip.geometry.width ||
            g.height != clip.geometry.height || g.fourcc != clip.geometry.fourcc) {
            return false;
        }
    }
    return true;
}

std::string NameOf(IBaseFilter* filter) {
    FILTER_INFO info = {};
    if (!filter || FAILED(filter->QueryFilterInfo(&info))) return "?";
    if (info.pGraph) info.pGraph->Release();
    char name[256];
    WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, sizeof(name), nullptr, nullptr);
    return name;
}

// The filter Strandel's input is joined to: the splitter or decoder the
// graph manager chose.
std::string UpstreamOf(IBaseFilter* strandel) {
    ComPtr<IPin> peer;
    if (FAILED(FirstPin(strandel, PINDIR_INPUT)->ConnectedTo(peer.put()))) return "?";
    PIN_INFO info = {};
    if (FAILED(peer->QueryPinInfo(&info))) return "?";
    const ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Attach(info.pFilter);
    return NameOf(owner.get());
}

}  // namespace

int MakeTestFile(const DemoOptions& o) {
    const testfiles::AviClip clip{o.geometry, o.fps, o.frames};
    std::string error;
    if (!testfiles::WriteTestAvi(o.makeTestFile, clip, &error)) {
        std::fprintf(stderr, "strandel-demo: %s\n", error.c_str());
        return kExitFile;
    }
    std::printf("wrote %s: %s %ldx%ld, %ld frames at %ld fps, %llu bytes\n", o.makeTestFile.c_str(),
                FourccName(o.geometry.fourcc), static_cast<long>(o.geometry.width),
                static_cast<long>(o.geometry.height), static_cast<long>(o.frames),
                static_cast<long>(o.fps),
                static_cast<unsigned long long>(testfiles::AviFileBytes(clip)));
    return kExitOk;
}

namespace {

// After a refused join: what the file's video is, and what would decode it.
void ExplainVideo(const std::string& path) {
    AviVideo video;
    if (!ProbeAvi(path, &video)) {
        std::fprintf(stderr, "strandel-demo: %s is no AVI file with a video stream the demo can "
                             "read, so its video type is not known here\n", path.c_str());
        return;
    }
    const std::string type = VideoTypeName(video);
    std::fprintf(stderr, "strandel-demo: the file's video is %s %ldx%ld; ", type.c_str(),
                 static_cast<long>(video.width), static_cast<long>(video.height));
    if (video.compression == kFourccYUY2 || video.compression == kFourccYV12) {
        std::fprintf(stderr, "Strandel takes that format, so it refused this type itself; its "
                             "trace (STRANDEL_TRACE=1, under Wine with WINEDEBUG=+debugstr) says "
                             "why\n");
        return;
    }
    if (video.compression == 0) {
        std::fprintf(stderr, "Strandel takes YUY2 or YV12 and converts nothing, and Wine found "
                             "no part that converts this video to them\n");
        return;
    }
    std::fprintf(stderr, "%s\n", DecoderAdvice(video.compression, sizeof(void*) == 4).c_str());
}

// "1 frame", "7 whole frames".
std::string Frames(unsigned long n, const char* kind = "") {
    return std::to_string(n) + " " + kind + (n == 1 ? "frame" : "frames");
}

// "7 whole frames (its header announces 16)": what the file holds.
std::string HoldsText(const AviVideo* file) {
    if (!file) return "frames the demo cannot count (it reads AVI files only)";
    std::string text = Frames(file->whole, "whole ");
    if (file->announced != file->whole) {
        text += " (its header announces " + std::to_string(file->announced) + ")";
    }
    return text;
}

// A file that yields no frame, or fewer than it holds, did not play whole.
int CheckFramesOut(const AviVideo* file, long cameOut) {
    if (cameOut > 0 && (!file || static_cast<unsigned long>(cameOut) >= file->whole)) {
        return kExitOk;
    }
    std::fprintf(stderr, "strandel-demo: %s came out; the file holds %s\n",
                 Frames(static_cast<unsigned long>(cameOut)).c_str(), HoldsText(file).c_str());
    return kExitFrames;
}

// The file's source, joined to Strandel by the graph manager's Connect
// (which brings the splitter and any decoder), then the filter's settings.
int OpenFile(const DemoOptions& o, const DemoGraph& g) {
    // One of our test files plays in its own format, which may need turning
    // on; any other file gets the formats a filter has by default.
    testfiles::AviClip clip;
    if (testfiles::ReadTestAvi(o.filePath, &clip)) {
        const int status = TurnOnFormat(g, clip.geometry.fourcc);
        if (status != kExitOk) return status;
    }
    ComPtr<IBaseFilter> source;
    HRESULT hr = g.graph->AddSourceFilter(Widen(o.filePath).c_str(), L"file source", source.put());
    if (FAILED(hr)) {
        std::fprintf(stderr, "strandel-demo: cannot open %s: %s\n", o.filePath.c_str(),
                     HresultText(hr).c_str());
        return kExitFile;
    }
    if (FAILED(hr = g.graph->AddFilter(g.strandel.get(), L"Strandel"))) return Refused("AddFilter", hr);
    hr = g.graph->Connect(FirstPin(source.get(), PINDIR_OUTPUT).get(),
                          FirstPin(g.strandel.get(), PINDIR_INPUT).get());
    if (FAILED(hr)) {
        const int status = Refused("joining the file's video to the filter (it takes YUY2 or YV12 "
                                   "video, from the file or from a decoder Wine has)", hr);
        ExplainVideo(o.filePath);
        return status;
    }
    return ApplySettings(g.status.get(), o);
}

// Strandel -> Sample Grabber -> the Null Renderer (VMR-7 with --window);
// the grabber in *grabber.
int AddGrabberAndRenderer(const DemoOptions& o, const DemoGraph& g, ComPtr<ISampleGrabber>* grabber) {
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, grabberFilter.put_void());
    if (FAILED(hr)) return Refused("cannot create Wine's Sample Grabber", hr);
    hr = CoCreateInstance(o.window ? CLSID_VideoMixingRenderer : kClsidNullRenderer, nullptr,
                          CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void());
    if (FAILED(hr)) {
        return Refused(o.window ? "cannot create VMR-7 (it needs an X server: DISPLAY)"
                                : "cannot create Wine's Null Renderer",
                       hr);
    }
    if (FAILED(hr = grabberFilter.As(IID_ISampleGrabber, grabber))) return Refused("no ISampleGrabber", hr);
    if (FAILED(hr = g.graph->AddFilter(grabberFilter.get(), L"grabber"))) return Refused("AddFilter", hr);
    if (FAILED(hr = g.graph->AddFilter(renderer.get(), L"renderer"))) return Refused("AddFilter", hr);
    hr = g.graph->ConnectDirect(FirstPin(g.strandel.get(), PINDIR_OUTPUT).get(),
                                FirstPin(grabberFilter.get(), PINDIR_INPUT).get(), nullptr);
    if (FAILED(hr)) return Refused("connecting the filter to the Sample Grabber", hr);
    hr = g.graph->ConnectDirect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(),
                                FirstPin(renderer.get(), PINDIR_INPUT).get(), nullptr);
    if (FAILED(hr)) return Refused("connecting the Sample Grabber to the renderer", hr);
    return kExitOk;
}

// The recorder for what comes out of the filter, read at the connection's
// layout, told the frame last received, and writing pictures when asked.
std::unique_ptr<CGrabRecorder> MakeRecorder(const FrameLayout& layout, REFERENCE_TIME frameTime,
                                            IStrandelStats* counts,
                                            const std::shared_ptr<FrameDumper>& dumper) {
    auto recorder = std::make_unique<CGrabRecorder>(layout.picture, frameTime, layout.pitch);
    recorder->SetPushProbe([counts] { return static_cast<LONG>(ReadStats(counts).llReceived - 1); });
    if (dumper) {
        // Frames of someone else's file are named by their order.
        recorder->SetFrameCallback([dumper, order = LONG{0}](const DeliveryRecord& r, const BYTE* d,
                                                             size_t n) mutable {
            DeliveryRecord named = r;
            if (named.number < 0) named.number = order;
            ++order;
            (*dumper)(named, d, n);
        });
    }
    return recorder;
}

// The table and summary of a finished run; the exit status. `file` is what
// the file holds, when it could be read.
int Report(const DemoOptions& o, const RunResult& run, std::vector<DeliveryRecord> records,
           const FrameLayout& layout, REFERENCE_TIME frameTime, const testfiles::AviClip* ours,
           const AviVideo* file, const FrameDumper* dumper) {
    if (!ours) NumberByOrder(&records);
    MarkEndOfStream(&records);
    if (o.table) PrintTable(ReceivedFrames(run.stats.llReceived, frameTime), records);
    Observed seen = Observe(records);
    seen.checked = ours != nullptr;
    if (!ours) seen.failed = 0;
    seen.seconds = run.seconds;
    seen.frameBytes = FrameBytes(layout.picture, layout.picture.width);
    const std::string pitch =
        "  pitch applied       " + std::to_string(layout.pitch) + " (the renderer's type)\n";
    PrintSummary(run.stats, seen, pitch, dumper, o);

    const int status = ExitStatus(run, seen.failed);
    if (status != kExitOk) return status;
    if (!ours) return CheckFramesOut(file, seen.delivered);
    if (AllInOrder(records, *ours)) return kExitOk;
    std::fprintf(stderr, "strandel-demo: the file has %ld frames of %s %ldx%ld; not every one came "
                         "out once, in order, at that size\n",
                 static_cast<long>(ours->frames), FourccName(ours->geometry.fourcc),
                 static_cast<long>(ours->geometry.width), static_cast<long>(ours->geometry.height));
    return kExitFrames;
}

}  // namespace

int PlayFile(const DemoOptions& o) {
    // The grabber keeps the recorder until the graph goes: it goes last.
    std::unique_ptr<CGrabRecorder> recorder;
    DemoGraph g;
    ComPtr<ISampleGrabber> grabber;
    int status = CreateDemoGraph(&g);
    if (status == kExitOk) status = OpenFile(o, g);
    if (status == kExitOk) status = AddGrabberAndRenderer(o, g, &grabber);
    if (status != kExitOk) return status;

    // What comes out of the filter, as the renderer is to read it.
    OwnedType connected;
    HRESULT hr = grabber->GetConnectedMediaType(&connected.mt);
    if (FAILED(hr)) return Refused("no connected type", hr);
    const FrameLayout layout = LayoutOf(connected.mt);
    const REFERENCE_TIME frameTime = FrameTimeOf(connected.mt);
    const std::shared_ptr<FrameDumper> dumper = MakeDumper(o);
    recorder = MakeRecorder(layout, frameTime, g.stats.get(), dumper);
    if (FAILED(hr = grabber->SetCallback(recorder.get(), 0))) return Refused("SetCallback", hr);

    ComPtr<IMediaSeeking> seeking;
    LONGLONG length = 0;  // unknown: the run's budget is the fixed part
    if (FAILED(g.graph.As(IID_IMediaSeeking, &seeking)) || FAILED(seeking->GetDuration(&length))) {
        length = 0;
    }
    testfiles::AviClip clip;
    const bool ours = testfiles::ReadTestAvi(o.filePath, &clip);
    AviVideo file;
    const bool probed = ProbeAvi(o.filePath, &file);
    std::printf("file: %s%s\nstream: %s %ldx%ld, %.2f s at %.2f fps, through %s, to %s\n",
                o.filePath.c_str(), ours ? " (a test file: every frame is checked)" : "",
                FourccName(layout.picture.fourcc), static_cast<long>(layout.picture.width),
                static_cast<long>(layout.picture.height), length / 1e7,
                frameTime > 0 ? 1e7 / frameTime : 0.0, UpstreamOf(g.strandel.get()).c_str(),
                o.window ? "VMR-7" : "the Null Renderer");
    if (probed) std::printf("file holds: %s\n", HoldsText(&file).c_str());
    PrintSettings(g.status.get());

    RunResult run;
    status = RunToEnd(g, static_cast<long>(length / 10000) + 30000, &run);
    if (status != kExitOk) return status;
    return Report(o, run, recorder->Records(), layout, frameTime, ours ? &clip : nullptr,
                  probed ? &file : nullptr, dumper.get());
}

}  // namespace demo
