// strandel-demo: what an application does with Strandel, end to end.
//
// Creates the filter graph manager and the Strandel filter through COM, puts
// the filter between a test-pattern source and a renderer-like checking
// sink (both the demo's own, demo/), sets the delay line and the copy flags
// through IVLStatus, runs the stream to its end and reports, frame by frame,
// what went in, what came out, at which pitch and with which time stamps.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "demo/bmp_writer.h"
#include "demo/checking_sink.h"
#include "demo/demo_options.h"
#include "demo/hresult_text.h"
#include "demo/pattern_source.h"
#include "include/strandel.h"

namespace {

using demo::DeliveryRecord;
using demo::DemoOptions;
using demo::HresultText;

constexpr int kExitOk = 0;
constexpr int kExitFrames = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

// Prints what failed and answers the exit status for a refusal.
int Refused(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "strandel-demo: %s: %s\n", what.c_str(), HresultText(hr).c_str());
    return kExitRefused;
}

// The first pin of a filter in a direction, or null.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return {};
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK) return {};
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
    }
}

std::string TimeOrNone(bool has, REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (!has) return "none";
    return demo::TimeText(start) + "-" + demo::TimeText(stop);
}

// Writes each delivered frame as a picture; called on the streaming thread.
class FrameDumper {
public:
    FrameDumper(std::string dir, const demo::Geometry& g) : m_dir(std::move(dir)), m_g(g) {}

    void operator()(const DeliveryRecord& r, const BYTE* data, size_t size) {
        // "frame 0, delivered while frame 3 was pushed": the delay, visible
        // in the file names.
        char name[64];
        std::snprintf(name, sizeof(name), "\\frame-%06ld-at-%06ld.bmp", static_cast<long>(r.number),
                      static_cast<long>(r.pushing));
        std::string error;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (r.number < 0) {
            std::snprintf(name, sizeof(name), "\\unreadable-%04ld.bmp", static_cast<long>(m_unreadable++));
        }
        if (!demo::WriteBmp(m_dir + name, m_g, data, size, r.pitch, &error)) {
            if (m_errors++ == 0) std::fprintf(stderr, "strandel-demo: %s\n", error.c_str());
        } else {
            ++m_written;
        }
    }
    long Written() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    const std::string m_dir;
    const demo::Geometry m_g;
    std::mutex m_mutex;
    long m_written = 0;
    long m_errors = 0;
    long m_unreadable = 0;
};

struct Counts {
    long pushed = 0, delivered = 0, held = 0, dropped = 0, failed = 0;
    long minDelay = -1, maxDelay = -1;
};

Counts Count(const std::vector<demo::PushRecord>& pushes,
             const std::vector<DeliveryRecord>& records) {
    Counts c;
    c.pushed = static_cast<long>(pushes.size());
    c.delivered = static_cast<long>(records.size());
    LONG last = -1;
    std::vector<bool> seen(pushes.size() + 1, false);
    for (const DeliveryRecord& r : records) {
        if (!r.ok) ++c.failed;
        if (r.number >= 0 && static_cast<size_t>(r.number) < seen.size()) seen[r.number] = true;
        if (r.number > last) last = r.number;
        if (r.pushing >= 0 && r.number >= 0) {
            const long d = r.pushing - r.number;
            if (c.minDelay < 0 || d < c.minDelay) c.minDelay = d;
            if (d > c.maxDelay) c.maxDelay = d;
        }
    }
    for (const demo::PushRecord& p : pushes) {
        if (p.number >= 0 && static_cast<size_t>(p.number) < seen.size() && seen[p.number]) continue;
        if (p.number < last) ++c.dropped;
        else ++c.held;
    }
    return c;
}

void PrintTable(const std::vector<demo::PushRecord>& pushes,
                const std::vector<DeliveryRecord>& records) {
    std::printf("%8s  %-19s  %9s  %5s  %-19s  %s\n", "pushed", "pushed time", "delivered", "pitch",
                "delivered time", "check");
    size_t next = 0;
    for (const demo::PushRecord& p : pushes) {
        bool any = false;
        while (next < records.size() && records[next].pushing == p.number) {
            const DeliveryRecord& r = records[next++];
            std::printf("%8ld  %-19s  %9ld  %5ld  %-19s  %s\n", static_cast<long>(p.number),
                        TimeOrNone(true, p.start, p.stop).c_str(), static_cast<long>(r.number),
                        static_cast<long>(r.pitch), TimeOrNone(r.hasTime, r.start, r.stop).c_str(),
                        r.ok ? "ok" : r.problem.c_str());
            any = true;
        }
        if (!any) {
            std::printf("%8ld  %-19s  %9s  %5s  %-19s  %s\n", static_cast<long>(p.number),
                        TimeOrNone(true, p.start, p.stop).c_str(), "-", "", "",
                        FAILED(p.hr) ? HresultText(p.hr).c_str() : "held");
        }
    }
    // Deliveries the source did not see coming (the probe had no frame).
    for (; next < records.size(); ++next) {
        const DeliveryRecord& r = records[next];
        std::printf("%8s  %-19s  %9ld  %5ld  %-19s  %s\n", "?", "", static_cast<long>(r.number),
                    static_cast<long>(r.pitch), TimeOrNone(r.hasTime, r.start, r.stop).c_str(),
                    r.ok ? "ok" : r.problem.c_str());
    }
}

// Sets the delay line and the copy flags; the filter's own answer is
// reported when it refuses.
int ApplySettings(IVLStatus* status, const DemoOptions& o) {
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, o.buffers, o.delay};
    HRESULT hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
    if (FAILED(hr)) {
        return Refused("the filter refused " + std::to_string(o.buffers) + " buffers with delay " +
                           std::to_string(o.delay) +
                           " (it takes delay 0, or a delay below the buffer count)",
                       hr);
    }
    DWORD flags = o.copyFlags;
    hr = status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
    if (FAILED(hr)) return Refused("the filter refused the copy flags", hr);
    return kExitOk;
}

void PrintSettings(IVLStatus* status) {
    QUEUE_SETTINGS qs = {};
    SIZE_T size = sizeof(qs);
    DWORD flags = 0;
    SIZE_T flagsSize = sizeof(flags);
    // Reads work in every state; a failure only leaves zeros to print.
    status->GetStatus(&qs, &size, STATUSITEM_QUEUESETTINGS);
    status->GetStatus(&flags, &flagsSize, STATUSITEM_COPYFLAGS);
    std::printf("filter settings: %ld buffers, delay %ld, copy flags 0x%lX\n",
                static_cast<long>(qs.lBufferCount), static_cast<long>(qs.lDelay),
                static_cast<unsigned long>(flags));
}

int RunDemo(const DemoOptions& o) {
    const REFERENCE_TIME duration = 10000000 / o.fps;
    const LONG pitch = o.AnnouncedPitch();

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
    if (FAILED(hr = strandel.As(IID_IVLStatus, &status))) return Refused("no IVLStatus", hr);
    if (FAILED(hr = strandel.As(IID_IStrandel, &control))) return Refused("no IStrandel", hr);

    demo::SourceConfig sc;
    sc.geometry = o.geometry;
    sc.vih2 = o.vih2;
    sc.frameCount = o.frames;
    sc.frameDuration = duration;
    sc.paced = o.paced;
    auto* sourceObject = new demo::CPatternSource(sc);
    ComPtr<IBaseFilter> source(sourceObject);
    demo::SinkConfig kc;
    kc.pitch = pitch;
    kc.frameDuration = duration;
    auto* sinkObject = new demo::CCheckingSink(kc);
    ComPtr<IBaseFilter> sink(sinkObject);
    sinkObject->SetPushProbe([sourceObject] { return sourceObject->Pin()->Delivering(); });
    std::shared_ptr<FrameDumper> dumper;
    if (!o.dumpDir.empty()) {
        // An existing directory is fine; a missing parent shows when writing.
        CreateDirectoryA(o.dumpDir.c_str(), nullptr);
        dumper = std::make_shared<FrameDumper>(o.dumpDir, o.geometry);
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

    std::printf("stream: %s %ldx%ld (%s), %ld frames at %ld fps%s\n",
                demo::FourccName(o.geometry.fourcc), static_cast<long>(o.geometry.width),
                static_cast<long>(o.geometry.height), o.vih2 ? "VIDEOINFOHEADER2" : "VIDEOINFOHEADER",
                static_cast<long>(o.frames), static_cast<long>(o.fps), o.paced ? "" : ", unpaced");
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
    // Stopping flushes the renderer and drops the frames still held.
    const HRESULT stopped = media->Stop();

    LONG appliedPitch = 0;
    LONG appliedHeight = 0;
    const HRESULT sizeKnown = control->GetRendererFrameSize(&appliedPitch, &appliedHeight);
    const auto pushes = sourceObject->Pin()->Log();
    const auto records = sinkObject->Records();
    if (o.table) PrintTable(pushes, records);

    const Counts c = Count(pushes, records);
    const size_t frameBytes = demo::FrameBytes(o.geometry, o.geometry.width);
    std::printf("\nsummary\n");
    std::printf("  frames in           %ld\n", c.pushed);
    std::printf("  delivered           %ld (%ld failed the check)\n", c.delivered, c.failed);
    std::printf("  held back at end    %ld\n", c.held);
    std::printf("  dropped             %ld\n", c.dropped);
    if (c.minDelay < 0) {
        std::printf("  delay observed      -\n");
    } else if (c.minDelay == c.maxDelay) {
        std::printf("  delay observed      %ld frames\n", c.minDelay);
    } else {
        std::printf("  delay observed      %ld .. %ld frames\n", c.minDelay, c.maxDelay);
    }
    if (pitch == 0) {
        std::printf("  pitch applied       %ld (none announced)\n", static_cast<long>(o.geometry.width));
    } else {
        std::printf("  pitch announced     %ld, %s by the filter (%s)\n", static_cast<long>(pitch),
                    sinkObject->Pin()->AnnounceResult() == S_OK ? "accepted" : "refused",
                    sizeKnown == S_OK ? ("it reports " + std::to_string(appliedPitch) + "x" +
                                         std::to_string(appliedHeight))
                                            .c_str()
                                      : "it reports no renderer size");
        std::printf("  pitch applied       %ld\n", static_cast<long>(sinkObject->Pin()->CheckPitch()));
    }
    std::printf("  bytes copied        %llu into the renderer's buffers",
                static_cast<unsigned long long>(frameBytes) * c.delivered);
    if (o.delay > 0) {
        std::printf(", %llu into private buffers",
                    static_cast<unsigned long long>(frameBytes) * c.pushed);
    }
    std::printf("\n  frames per second   %.1f in, %.1f delivered (%.2f s)\n",
                seconds > 0 ? c.pushed / seconds : 0.0, seconds > 0 ? c.delivered / seconds : 0.0,
                seconds);
    if (dumper) {
        std::printf("  pictures            %ld in %s\n", dumper->Written(), o.dumpDir.c_str());
    }

    if (!completed) {
        std::fprintf(stderr, "strandel-demo: the stream did not complete: %s (event %ld)\n",
                     HresultText(hr).c_str(), code);
        return kExitFrames;
    }
    if (FAILED(stopped)) return Refused("stopping the graph", stopped);
    if (c.failed > 0) {
        std::fprintf(stderr, "strandel-demo: %ld frames failed their check\n", c.failed);
        return kExitFrames;
    }
    return kExitOk;
}

// COM for this thread, for the life of the program.
class ComScope {
public:
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    const HRESULT m_hr;
};

}  // namespace

int main(int argc, char** argv) {
    DemoOptions options;
    std::string error;
    if (!demo::ParseDemoOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "strandel-demo: %s\n(try --help)\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(demo::DemoUsage(), stdout);
        return kExitOk;
    }
    ComScope com;
    if (FAILED(com.Result())) return Refused("CoInitializeEx", com.Result());
    const int status = RunDemo(options);
    std::fflush(stdout);
    return status;
}
