// The demo's first run: Strandel between the demo's test-pattern source and
// its renderer-like checking sink, in Wine's filter graph manager, with the
// filter created through COM. The source numbers every frame in its pixels
// and the sink checks every byte at the pitch it announced, so the table
// shows exactly what went in, what came out, when and where.
#include <cstdio>

#include "demo/demo_runs.h"
#include "demo/demo_steps.h"
#include "testfilters/checking_sink.h"

namespace demo {

using testfilters::CCheckingSink;
using testfilters::CPatternSource;
using testfilters::DeliveryRecord;
using testfilters::FourccName;
using testfilters::FrameBytes;
using testfilters::SinkConfig;
using testfilters::SourceConfig;

namespace {

// Words the pitch part of the summary from two sides: the sink says whether its announcement was
// accepted and which pitch it checks with, and the filter's control interface says which frame
// size it believes the renderer has.
std::string PitchLines(const DemoOptions& o, CCheckingSink* sink, IStrandel* control) {
    const LONG pitch = o.AnnouncedPitch();
    char line[256];
    // 0 means that no pitch was announced. The frame width then counts as the pitch, so a frame
    // 640 wide is reported with 640.
    if (pitch == 0) {
        std::snprintf(line, sizeof(line), "  pitch applied       %ld (none announced)\n",
                      static_cast<long>(o.geometry.width));
        return line;
    }
    LONG appliedPitch = 0;
    LONG appliedHeight = 0;
    // Compared with S_OK and not with SUCCEEDED, so another success code also reads as "no
    // renderer size" and the zeros above are not printed as a size.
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

// The order of the steps matters: the filters join the graph before their pins are connected, the
// settings go in between the input and the output connection, and the records are read after the
// run. A step that fails ends the function with its exit code.
int RunPatternDemo(const DemoOptions& o) {
    // In units of 100 ns, with the fraction dropped: 30 fps gives 10000000 / 30 = 333333. o.fps
    // must not be 0 here.
    const REFERENCE_TIME duration = 10000000 / o.fps;
    DemoGraph g;
    int created = CreateDemoGraph(&g);
    if (created == kExitOk) created = TurnOnFormat(g, o.geometry.fourcc);
    if (created != kExitOk) return created;

    SourceConfig sc;
    sc.geometry = o.geometry;
    sc.vih2 = o.vih2;
    sc.frameCount = o.frames;
    sc.frameDuration = duration;
    sc.paced = o.paced;
    // The raw pointer reaches members that IBaseFilter does not have, such as Pin(); the ComPtr
    // below holds the reference that keeps it valid.
    auto* sourceObject = new CPatternSource(sc);
    ComPtr<IBaseFilter> source(sourceObject);
    SinkConfig kc;
    kc.pitch = o.AnnouncedPitch();
    kc.frameDuration = duration;
    auto* sinkObject = new CCheckingSink(kc);
    ComPtr<IBaseFilter> sink(sinkObject);
    // The probe captures the raw source pointer, so the sink may call it only while the source
    // exists.
    sinkObject->SetPushProbe([sourceObject] { return sourceObject->Pin()->Delivering(); });
    const std::shared_ptr<FrameDumper> dumper = MakeDumper(o);
    if (dumper) {
        // The callback captures its own shared_ptr, so the dumper lives as long as the sink keeps
        // the callback. Without a dumper no callback is set and the summary gets a null pointer.
        sinkObject->SetFrameCallback(
            [dumper](const DeliveryRecord& r, const BYTE* d, size_t n) { (*dumper)(r, d, n); });
    }

    HRESULT hr = S_OK;
    if (FAILED(hr = g.graph->AddFilter(source.get(), L"pattern source"))) return Refused("AddFilter", hr);
    if (FAILED(hr = g.graph->AddFilter(g.strandel.get(), L"Strandel"))) return Refused("AddFilter", hr);
    if (FAILED(hr = g.graph->AddFilter(sink.get(), L"checking sink"))) return Refused("AddFilter", hr);
    hr = g.graph->ConnectDirect(FirstPin(source.get(), PINDIR_OUTPUT).get(),
                                FirstPin(g.strandel.get(), PINDIR_INPUT).get(),
                                &sourceObject->MediaType());
    if (FAILED(hr)) return Refused("connecting the source to the filter", hr);
    // The delay line can be set once the input is connected.
    const int settings = ApplySettings(g.status.get(), o);
    if (settings != kExitOk) return settings;
    // No media type is passed, so the two pins settle on one themselves, with the delay line
    // already set.
    hr = g.graph->ConnectDirect(FirstPin(g.strandel.get(), PINDIR_OUTPUT).get(),
                                FirstPin(sink.get(), PINDIR_INPUT).get(), nullptr);
    if (FAILED(hr)) return Refused("connecting the filter to the sink", hr);

    std::printf("stream: %s %ldx%ld (%s), %ld frames at %ld fps%s\n", FourccName(o.geometry.fourcc),
                static_cast<long>(o.geometry.width), static_cast<long>(o.geometry.height),
                o.vih2 ? "VIDEOINFOHEADER2" : "VIDEOINFOHEADER", static_cast<long>(o.frames),
                static_cast<long>(o.fps), o.paced ? "" : ", unpaced");
    PrintSettings(g.status.get());

    RunResult run;
    // Dividing 100 ns units by 10000 gives milliseconds: 100 paced frames of 333333 units last
    // 3333 ms, which makes a budget of 33333 ms. An unpaced run gets the fixed 30000 ms alone.
    const long budgetMs = (o.paced ? static_cast<long>(o.frames * duration / 10000) : 0) + 30000;
    const int ran = RunToEnd(g, budgetMs, &run);
    if (ran != kExitOk) return ran;

    const auto records = sinkObject->Records();
    if (o.table) PrintTable(sourceObject->Pin()->Log(), records);
    Observed seen = Observe(records);
    seen.seconds = run.seconds;
    // Taken at a pitch equal to the width, so this is the size of a frame without padding,
    // whatever pitch the sink announced.
    seen.frameBytes = FrameBytes(o.geometry, o.geometry.width);
    PrintSummary(run.stats, seen, PitchLines(o, sinkObject, g.control.get()), dumper.get(), o);
    return ExitStatus(run, seen.failed);
}

}  // namespace demo
