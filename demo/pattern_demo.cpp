// The demo's first run: Strandel between the demo's test-pattern source and
// its renderer-like checking sink, in Wine's filter graph manager, with the
// filter created through COM. The source numbers every frame in its pixels
// and the sink checks every byte at the pitch it announced, so the table
// shows exactly what went in, what came out, when and where.
#include <chrono>
#include <cstdio>

#include "demo/checking_sink.h"
#include "demo/demo_runs.h"
#include "demo/demo_steps.h"
#include "demo/hresult_text.h"

namespace demo {
namespace {

std::string PitchLines(const DemoOptions& o, CCheckingSink* sink, IStrandel* control) {
    const LONG pitch = o.AnnouncedPitch();
    char line[256];
    if (pitch == 0) {
        std::snprintf(line, sizeof(line), "  pitch applied       %ld (none announced)\n",
                      static_cast<long>(o.geometry.width));
        return line;
    }
    LONG appliedPitch = 0;
    LONG appliedHeight = 0;
    const HRESULT known = control->GetRendererFrameSize(&appliedPitch, &appliedHeight);
    const std::string reports = known == S_OK ? "it reports " + std::to_string(appliedPitch) + "x" +
                                                    std::to_string(appliedHeight)
                                              : "it reports no renderer size";
    std::snprintf(line, sizeof(line),
                  "  pitch announced     %ld, %s by the filter (%s)\n"
                  "  pitch applied       %ld\n",
                  static_cast<long>(pitch),
                  sink->Pin()->AnnounceResult() == S_OK ? "accepted" : "refused", reports.c_str(),
                  static_cast<long>(sink->Pin()->CheckPitch()));
    return line;
}

}  // namespace

int RunPatternDemo(const DemoOptions& o) {
    const REFERENCE_TIME duration = 10000000 / o.fps;

    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.put_void());
    if (FAILED(hr)) return Refused("cannot create the filter graph manager", hr);
    ComPtr<IBaseFilter> strandel;
    hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          strandel.put_void());
    if (FAILED(hr)) return Refused("cannot create the Strandel filter", hr);
    ComPtr<IVLStatus> status;
    ComPtr<IStrandel> control;
    ComPtr<IStrandelStats> stats;
    if (FAILED(hr = strandel.As(IID_IVLStatus, &status))) return Refused("no IVLStatus", hr);
    if (FAILED(hr = strandel.As(IID_IStrandel, &control))) return Refused("no IStrandel", hr);
    if (FAILED(hr = strandel.As(IID_IStrandelStats, &stats))) return Refused("no IStrandelStats", hr);

    SourceConfig sc;
    sc.geometry = o.geometry;
    sc.vih2 = o.vih2;
    sc.frameCount = o.frames;
    sc.frameDuration = duration;
    sc.paced = o.paced;
    auto* sourceObject = new CPatternSource(sc);
    ComPtr<IBaseFilter> source(sourceObject);
    SinkConfig kc;
    kc.pitch = o.AnnouncedPitch();
    kc.frameDuration = duration;
    auto* sinkObject = new CCheckingSink(kc);
    ComPtr<IBaseFilter> sink(sinkObject);
    sinkObject->SetPushProbe([sourceObject] { return sourceObject->Pin()->Delivering(); });
    const std::shared_ptr<FrameDumper> dumper = MakeDumper(o);
    if (dumper) {
        sinkObject->SetFrameCallback(
            [dumper](const DeliveryRecord& r, const BYTE* d, size_t n) { (*dumper)(r, d, n); });
    }

    if (FAILED(hr = graph->AddFilter(source.get(), L"pattern source"))) return Refused("AddFilter", hr);
    if (FAILED(hr = graph->AddFilter(strandel.get(), L"Strandel"))) return Refused("AddFilter", hr);
    if (FAILED(hr = graph->AddFilter(sink.get(), L"checking sink"))) return Refused("AddFilter", hr);
    hr = graph->ConnectDirect(FirstPin(source.get(), PINDIR_OUTPUT).get(),
                              FirstPin(strandel.get(), PINDIR_INPUT).get(),
                              &sourceObject->MediaType());
    if (FAILED(hr)) return Refused("connecting the source to the filter", hr);
    // The delay line can be set once the input is connected.
    const int settings = ApplySettings(status.get(), o);
    if (settings != kExitOk) return settings;
    hr = graph->ConnectDirect(FirstPin(strandel.get(), PINDIR_OUTPUT).get(),
                              FirstPin(sink.get(), PINDIR_INPUT).get(), nullptr);
    if (FAILED(hr)) return Refused("connecting the filter to the sink", hr);

    std::printf("stream: %s %ldx%ld (%s), %ld frames at %ld fps%s\n", FourccName(o.geometry.fourcc),
                static_cast<long>(o.geometry.width), static_cast<long>(o.geometry.height),
                o.vih2 ? "VIDEOINFOHEADER2" : "VIDEOINFOHEADER", static_cast<long>(o.frames),
                static_cast<long>(o.fps), o.paced ? "" : ", unpaced");
    PrintSettings(status.get());

    ComPtr<IMediaControl> media;
    ComPtr<IMediaEvent> events;
    if (FAILED(hr = graph.As(IID_IMediaControl, &media))) return Refused("no IMediaControl", hr);
    if (FAILED(hr = graph.As(IID_IMediaEvent, &events))) return Refused("no IMediaEvent", hr);
    const auto started = std::chrono::steady_clock::now();
    hr = media->Run();  // S_FALSE: still on its way to running
    if (FAILED(hr)) return Refused("running the graph", hr);
    const long budgetMs = (o.paced ? static_cast<long>(o.frames * duration / 10000) : 0) + 30000;
    long code = 0;
    hr = events->WaitForCompletion(budgetMs, &code);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool completed = hr == S_OK && code == EC_COMPLETE;
    // Before the stop, which empties the line and flushes the renderer.
    const STRANDEL_STATS counts = ReadStats(stats.get());
    const HRESULT stopped = media->Stop();

    const auto records = sinkObject->Records();
    if (o.table) PrintTable(sourceObject->Pin()->Log(), records);
    Observed seen = Observe(records);
    seen.seconds = seconds;
    seen.frameBytes = FrameBytes(o.geometry, o.geometry.width);
    PrintSummary(counts, seen, PitchLines(o, sinkObject, control.get()), dumper.get(), o);

    if (!completed) {
        std::fprintf(stderr, "strandel-demo: the stream did not complete: %s (event %ld)\n",
                     HresultText(hr).c_str(), code);
        return kExitFrames;
    }
    if (FAILED(stopped)) return Refused("stopping the graph", stopped);
    if (seen.failed > 0) {
        std::fprintf(stderr, "strandel-demo: %ld frames failed their check\n", seen.failed);
        return kExitFrames;
    }
    return kExitOk;
}

}  // namespace demo
