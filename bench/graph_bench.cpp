// What inserting Strandel before a renderer costs, in Wine's filter graph
// manager: the Windows build's bench_graph, run under Wine by
// scripts/bench.sh with strandel.ax registered.
//
// For 1080p and 4K frames of each of the six formats, three graphs with no clock
// (IMediaFilter::SetSyncSource(NULL), so nothing is paced):
//   none     source -> Null Renderer
//   delay 0  source -> Strandel -> Null Renderer
//   delay 3  source -> Strandel (4 buffers, 3 frames held) -> Null Renderer
// The source is frame_source.h's: unpaced, every buffer filled once. Each
// case gives frames per second and the process's CPU time per frame
// (GetProcessTimes, all threads; under Wine it moves in 10 ms steps, hence
// windows of a second). The baseline is one memcpy of a frame in
// the same process, timed the same way, from two source buffers in turn
// into one destination, as the source's two buffers go to one renderer
// buffer. The filter's cost is its graph's CPU time per frame minus that
// of the graph without it, in memcpys of a frame. Targets: at most 1.1 at
// delay 0, 2.2 at delay 3 (the held frame is copied in and out).
//
// A round runs the four cases of every geometry once, in a fresh random
// order per geometry; each figure is the median over the rounds.
//
//   bench_graph [--rounds N] [--seconds S] [--seed S] [--csv]
//
// Exit status: 0, 1 when a graph failed to build or stream, 2 for a bad
// option, 3 when strandel.ax is not registered.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "bench/frame_source.h"
#include "bench/options.h"
#include "bench/page_buffer.h"
#include "bench/stats.h"
#include "demo/pattern_source.h"
#include "include/strandel.h"

namespace bench {
namespace {

// The Null Renderer's class, {C1F400A4-3F08-11D3-9F0B-006008039E37}.
const GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3,
                                 {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

constexpr LONG kWarmupFrames = 8;  // holds the delay line's start and the pre-roll
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotRegistered = 3;

struct Options {
    int rounds = 3;
    double seconds = 1.0;  // each case's measured window
    uint32_t seed = 1;
    bool csv = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        if (ParseSharedOption(argc, argv, &i, o)) continue;
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            o->seconds = std::max(0.05, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--seed S] [--csv]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

enum class Case { kMemcpy, kNone, kDelay0, kDelay3 };
constexpr Case kCases[] = {Case::kMemcpy, Case::kNone, Case::kDelay0, Case::kDelay3};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

const char* CaseName(Case c) {
    switch (c) {
        case Case::kMemcpy: return "memcpy";
        case Case::kNone: return "none";
        case Case::kDelay0: return "delay0";
        case Case::kDelay3: return "delay3";
    }
    return "?";
}

// One measured window, per frame.
struct Sample {
    double fps = 0;
    double cpuUs = 0;  // CPU microseconds per frame
};

Sample PerFrame(LONG frames, double wallSeconds, double cpuSeconds) {
    Sample s;
    if (frames <= 0 || wallSeconds <= 0) return s;
    s.fps = frames / wallSeconds;
    s.cpuUs = cpuSeconds * 1e6 / frames;
    return s;
}

// Prints a failed step with its HRESULT; answers the exit status.
int Failed(const char* what, HRESULT hr) {
    std::fprintf(stderr, "bench_graph: %s: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return kExitFailed;
}

ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* id) {
    ComPtr<IPin> pin;
    filter->FindPin(id, pin.put());  // null when there is none
    return pin;
}

// One memcpy of a frame per iteration, the source's two buffers in turn.
Sample TimeMemcpy(size_t frameBytes, double seconds) {
    PageBuffer src[2] = {PageBuffer(frameBytes, 0x5a), PageBuffer(frameBytes, 0xa5)};
    PageBuffer dst(frameBytes, 0);
    if (!src[0].data() || !src[1].data() || !dst.data()) return {};
    for (int i = 0; i < 4; ++i) std::memcpy(dst.data(), src[i & 1].data(), frameBytes);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    LONG frames = 0;
    std::chrono::duration<double> wall{};
    do {
        std::memcpy(dst.data(), src[frames & 1].data(), frameBytes);
        ++frames;
        wall = Clock::now() - start;
    } while (wall.count() < seconds);
    return PerFrame(frames, wall.count(), ProcessCpuSeconds() - cpuStart);
}

// Builds the case's graph, streams it to its end and answers the source's
// window; the exit status on failure.
int TimeGraph(const demo::Geometry& g, Case c, double seconds, Sample* out) {
    demo::SourceConfig config;
    config.geometry = g;
    ComPtr<CFrameSource> source(new CFrameSource(demo::MakePatternType(config), kWarmupFrames,
                                                 seconds));
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.put_void());
    if (FAILED(hr)) return Failed("creating the filter graph manager", hr);
    ComPtr<IBaseFilter> renderer;
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          renderer.put_void());
    if (FAILED(hr)) return Failed("creating the Null Renderer", hr);
    if (FAILED(hr = graph->AddFilter(source.get(), L"Source"))) {
        return Failed("adding the source", hr);
    }
    if (FAILED(hr = graph->AddFilter(renderer.get(), L"Renderer"))) {
        return Failed("adding the renderer", hr);
    }
    ComPtr<IPin> upstream = FindPin(source.get(), L"Out");
    if (c != Case::kNone) {
        ComPtr<IBaseFilter> strandel;
        hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              strandel.put_void());
        if (FAILED(hr)) {
            Failed("creating Strandel (is strandel.ax registered?)", hr);
            return kExitNotRegistered;
        }
        if (FAILED(hr = graph->AddFilter(strandel.get(), L"Strandel"))) {
            return Failed("adding Strandel", hr);
        }
        // Every format on: YUY2 and YV12 need nothing, the others this.
        ComPtr<IStrandelFormats> formats;
        if (FAILED(hr = strandel.As(IID_IStrandelFormats, &formats))) {
            return Failed("IStrandelFormats", hr);
        }
        hr = formats->SetInputFormats(STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_UYVY |
                                      STRANDEL_FORMAT_I420 | STRANDEL_FORMAT_RGB32);
        if (FAILED(hr)) return Failed("turning the formats on", hr);
        hr = graph->ConnectDirect(upstream.get(), FindPin(strandel.get(), L"In").get(), nullptr);
        if (FAILED(hr)) return Failed("connecting the source to Strandel", hr);
        if (c == Case::kDelay3) {
            ComPtr<IVLStatus> status;
            if (FAILED(hr = strandel.As(IID_IVLStatus, &status))) return Failed("IVLStatus", hr);
            QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, 4, 3};
            hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
            if (FAILED(hr)) return Failed("setting delay 3 with 4 buffers", hr);
        }
        upstream = FindPin(strandel.get(), L"Out");
    }
    hr = graph->ConnectDirect(upstream.get(), FindPin(renderer.get(), L"In").get(), nullptr);
    if (FAILED(hr)) return Failed("connecting to the renderer", hr);

    ComPtr<IMediaFilter> timing;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (FAILED(hr = graph.As(IID_IMediaFilter, &timing))) return Failed("IMediaFilter", hr);
    if (FAILED(hr = graph.As(IID_IMediaControl, &control))) return Failed("IMediaControl", hr);
    if (FAILED(hr = graph.As(IID_IMediaEvent, &events))) return Failed("IMediaEvent", hr);
    if (FAILED(hr = timing->SetSyncSource(nullptr))) return Failed("removing the clock", hr);
    if (FAILED(hr = control->Run())) return Failed("running the graph", hr);
    long code = 0;
    hr = events->WaitForCompletion(static_cast<long>(seconds * 1000) + 60000, &code);
    const HRESULT stopped = control->Stop();
    if (hr != S_OK || code != EC_COMPLETE) return Failed("waiting for the end of the stream", hr);
    if (FAILED(stopped)) return Failed("stopping the graph", stopped);
    const SourceTiming t = source->Pin()->Timing();
    if (FAILED(t.hr)) return Failed("delivering a frame", t.hr);
    if (!t.done) return Failed("the source's window did not end", E_FAIL);
    *out = PerFrame(t.frames, t.wallSeconds, t.cpuSeconds);
    return 0;
}

struct Row {
    demo::Geometry g;
    std::vector<Sample> samples[kCaseCount];  // per case, one per round
};

std::string GeometryName(const demo::Geometry& g) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %ldx%ld", demo::FourccName(g.fourcc),
                  static_cast<long>(g.width), static_cast<long>(g.height));
    return buf;
}

double MedianOf(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    return Median(v);
}

// The filter's CPU time per frame beyond the graph without it, in memcpys.
double Excess(const Row& r, Case c) {
    const double copy = MedianOf(r.samples[static_cast<size_t>(Case::kMemcpy)], &Sample::cpuUs);
    const double none = MedianOf(r.samples[static_cast<size_t>(Case::kNone)], &Sample::cpuUs);
    const double with = MedianOf(r.samples[static_cast<size_t>(c)], &Sample::cpuUs);
    return copy > 0 ? (with - none) / copy : 0;
}

void Print(const std::vector<Row>& rows, const Options& o) {
    std::printf("%-16s %-7s %9s %12s %16s\n", "geometry", "case", "frames/s", "CPU us/frame",
                "extra / memcpy");
    for (const Row& r : rows) {
        for (Case c : kCases) {
            const std::vector<Sample>& s = r.samples[static_cast<size_t>(c)];
            std::printf("%-16s %-7s %9.1f %12.1f", GeometryName(r.g).c_str(), CaseName(c),
                        MedianOf(s, &Sample::fps), MedianOf(s, &Sample::cpuUs));
            if (c == Case::kDelay0 || c == Case::kDelay3) std::printf(" %16.3f", Excess(r, c));
            std::printf("\n");
        }
    }
    std::printf("\ntargets: the filter's extra CPU time per frame, in memcpys of a frame\n");
    for (const Row& r : rows) {
        const double d0 = Excess(r, Case::kDelay0), d3 = Excess(r, Case::kDelay3);
        std::printf("  %-16s delay 0 <= 1.1: %s (%.3f); delay 3 <= 2.2: %s (%.3f)\n",
                    GeometryName(r.g).c_str(), d0 <= 1.1 ? "met" : "NOT met", d0,
                    d3 <= 2.2 ? "met" : "NOT met", d3);
    }
    if (!o.csv) return;
    std::printf("\n");
    for (const Row& r : rows) {
        for (Case c : kCases) {
            const std::vector<Sample>& s = r.samples[static_cast<size_t>(c)];
            std::printf("csv,graph,%s,%ld,%ld,%s,%.2f,%.3f,%.4f\n", demo::FourccName(r.g.fourcc),
                        static_cast<long>(r.g.width), static_cast<long>(r.g.height), CaseName(c),
                        MedianOf(s, &Sample::fps), MedianOf(s, &Sample::cpuUs),
                        c == Case::kDelay0 || c == Case::kDelay3 ? Excess(r, c) : 0.0);
        }
    }
}

int Run(const Options& o) {
    std::vector<Row> rows;
    for (DWORD fourcc : {demo::kFourccYUY2, demo::kFourccYV12, demo::kFourccNV12,
                         demo::kFourccUYVY, demo::kFourccI420, demo::kCompressionRGB32}) {
        for (LONG w : {1920, 3840}) rows.push_back({{fourcc, w, w == 1920 ? 1080 : 2160}, {}});
    }
    std::printf("graph cost: %d rounds, windows of %.2f s, seed %u\n\n", o.rounds, o.seconds,
                o.seed);
    std::mt19937 rng(o.seed);
    for (int round = 0; round < o.rounds; ++round) {
        for (Row& r : rows) {
            std::vector<Case> order(kCases, kCases + kCaseCount);
            std::shuffle(order.begin(), order.end(), rng);
            for (Case c : order) {
                Sample s;
                if (c == Case::kMemcpy) {
                    s = TimeMemcpy(demo::FrameBytes(r.g, r.g.width), o.seconds);
                    if (s.fps == 0) return Failed("allocating the memcpy buffers", E_OUTOFMEMORY);
                } else if (const int rc = TimeGraph(r.g, c, o.seconds, &s)) {
                    return rc;
                }
                r.samples[static_cast<size_t>(c)].push_back(s);
            }
        }
    }
    Print(rows, o);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Options o;
    if (!bench::ParseOptions(argc, argv, &o)) return bench::kExitUsage;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return bench::kExitFailed;
    const int rc = bench::Run(o);
    CoUninitialize();
    return rc;
}
