// What inserting Strandel before a renderer costs, in Wine's filter graph
// manager: the Windows build's bench_graph, run under Wine by
// scripts/bench.sh with strandel.ax registered.
//
// For 1080p and 4K frames of each of the six formats, graphs with no clock
// (IMediaFilter::SetSyncSource(NULL), so nothing is paced):
//   none     source -> Null Renderer
//   delay D  source -> Strandel (D + 1 buffers, D frames held) -> Null
//            Renderer, for D = 0, 1, 3 and 8
// The source is frame_source.h's: unpaced, every buffer filled once. Each
// case gives frames per second and the process's CPU time per frame
// (GetProcessTimes, all threads; under Wine it moves in 10 ms steps, hence
// windows of a second). The filter's cost is its graph's CPU time per
// frame minus that of the graph without it, given in two units timed in
// the same process the same way:
//   copy     the filter's own copy of one frame of the graph's format
//            (filter/row_copy.h), from one source buffer into one
//            destination: like for like, as the graph's source gets the
//            same buffer back every frame and the Null Renderer announces
//            no pitch (packed frames)
//   memcpy   the C runtime's memcpy (here Wine's msvcrt) of the same frame
//            between the same two buffers, beside it
// Target: at most 1.1 copies at every delay (the delay line writes each
// frame once, into the renderer buffer it is held in; a line that copied
// it twice, into a private buffer and out again, would cost about two).
// Beside them, the line's own copy without the graph:
//   line D   the filter's copy of a frame as the line writes a held one,
//            from one source buffer into D + 1 destinations in turn (the
//            renderer buffers a line of D cycles through: Wine's allocator
//            hands out the one freed last), by wall time in windows of a
//            quarter, in copies (its extra/copy); a delay's extra/line is
//            its extra/copy over that: what the filter costs beyond the
//            copy its footprint takes.
//
// A round runs every case of every geometry once, in a fresh random order
// per geometry; each figure is the median over the rounds.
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
#include "filter/row_copy.h"
#include "include/strandel.h"
#include "testfilters/pattern_source.h"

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

// A case: one of the two units, or a graph (none: without Strandel).
struct Case {
    enum Kind { kMemcpy, kCopy, kLine, kNone, kDelay } kind;
    LONG delay;  // kLine and kDelay
};
constexpr Case kCases[] = {{Case::kMemcpy, 0}, {Case::kCopy, 0},  {Case::kNone, 0},
                           {Case::kDelay, 0},  {Case::kDelay, 1}, {Case::kDelay, 3},
                           {Case::kDelay, 8},  {Case::kLine, 1},  {Case::kLine, 3},
                           {Case::kLine, 8}};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);
constexpr size_t kMemcpyCase = 0, kCopyCase = 1, kNoneCase = 2;

std::string CaseName(const Case& c) {
    switch (c.kind) {
        case Case::kMemcpy: return "memcpy";
        case Case::kCopy: return "copy";
        case Case::kLine: return "line" + std::to_string(c.delay);
        case Case::kNone: return "none";
        case Case::kDelay: return "delay" + std::to_string(c.delay);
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

// One copy of a frame per iteration from one source buffer: the C
// runtime's memcpy or the filter's copy (of a packed frame of the format,
// as the graph's delay 0 makes it) into one destination, or the filter's
// copy of a held frame into the line's D + 1 destinations in turn.
Sample TimeUnit(const testfilters::Geometry& g, const Case& c, double seconds) {
    const size_t frameBytes = testfilters::FrameBytes(g, g.width);
    const size_t slot = RoundUpToPage(frameBytes);
    const size_t ring = c.kind == Case::kLine ? static_cast<size_t>(c.delay) + 1 : 1;
    PageBuffer src(frameBytes, 0x5a);
    PageBuffer dst(slot * ring, 0);
    if (!src.data() || !dst.data()) return {};
    size_t next = 0;
    const auto copy = [&] {
        BYTE* to = dst.data() + next * slot;
        next = (next + 1) % ring;
        if (c.kind == Case::kMemcpy) {
            std::memcpy(to, src.data(), frameBytes);
        } else {
            CopyFrameRows(g.fourcc, g.width, g.height, src.data(), g.width, to,
                          c.kind == Case::kLine);
        }
    };
    for (size_t i = 0; i < 4 * ring; ++i) copy();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    LONG frames = 0;
    std::chrono::duration<double> wall{};
    do {
        copy();
        ++frames;
        wall = Clock::now() - start;
    } while (wall.count() < seconds);
    return PerFrame(frames, wall.count(), ProcessCpuSeconds() - cpuStart);
}

// Builds the case's graph, streams it to its end and answers the source's
// window; the exit status on failure.
int TimeGraph(const testfilters::Geometry& g, const Case& c, double seconds, Sample* out) {
    testfilters::SourceConfig config;
    config.geometry = g;
    ComPtr<CFrameSource> source(
        new CFrameSource(testfilters::MakePatternType(config), kWarmupFrames, seconds));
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
    if (c.kind == Case::kDelay) {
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
        if (c.delay > 0) {
            ComPtr<IVLStatus> status;
            if (FAILED(hr = strandel.As(IID_IVLStatus, &status))) return Failed("IVLStatus", hr);
            QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, c.delay + 1,
                                 c.delay};
            hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
            if (FAILED(hr)) return Failed("setting the delay", hr);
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
    testfilters::Geometry g;
    std::vector<Sample> samples[kCaseCount];  // per case, one per round
};

std::string GeometryName(const testfilters::Geometry& g) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %ldx%ld", testfilters::FourccName(g.fourcc),
                  static_cast<long>(g.width), static_cast<long>(g.height));
    return buf;
}

double MedianOf(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    return Median(v);
}

// The filter's CPU time per frame beyond the graph without it, in units of
// the case `unit` (the filter's copy, or memcpy).
double Excess(const Row& r, size_t c, size_t unit) {
    const double per = MedianOf(r.samples[unit], &Sample::cpuUs);
    const double none = MedianOf(r.samples[kNoneCase], &Sample::cpuUs);
    const double with = MedianOf(r.samples[c], &Sample::cpuUs);
    return per > 0 ? (with - none) / per : 0;
}

// A line case's copy in the filter's copies of a frame, by wall time.
double LineCost(const Row& r, size_t line) {
    const double fps = MedianOf(r.samples[line], &Sample::fps);
    return fps > 0 ? MedianOf(r.samples[kCopyCase], &Sample::fps) / fps : 0;
}

// A delay case's extra time in its line's copies (the copy at delay 0).
double ExcessOverLine(const Row& r, size_t c) {
    double line = 1;
    for (size_t l = 0; l < kCaseCount; ++l) {
        if (kCases[l].kind == Case::kLine && kCases[l].delay == kCases[c].delay) {
            line = LineCost(r, l);
        }
    }
    return line > 0 ? Excess(r, c, kCopyCase) / line : 0;
}

// The figures of case c of a row: extra/copy, extra/memcpy, extra/line for
// a delay; a line's own cost in copies first for a line; none for the rest.
struct Figures {
    double copies = 0, memcpys = 0, lines = 0;
};

Figures FiguresOf(const Row& r, size_t c) {
    Figures f;
    if (kCases[c].kind == Case::kDelay) {
        f = {Excess(r, c, kCopyCase), Excess(r, c, kMemcpyCase), ExcessOverLine(r, c)};
    } else if (kCases[c].kind == Case::kLine) {
        f.copies = LineCost(r, c);
    }
    return f;
}

constexpr double kTargetCopies = 1.1;

void Print(const std::vector<Row>& rows, const Options& o) {
    std::printf("%-16s %-7s %9s %12s %13s %15s %13s\n", "geometry", "case", "frames/s",
                "CPU us/frame", "extra / copy", "extra / memcpy", "extra / line");
    for (const Row& r : rows) {
        for (size_t c = 0; c < kCaseCount; ++c) {
            const std::vector<Sample>& s = r.samples[c];
            std::printf("%-16s %-7s %9.1f %12.1f", GeometryName(r.g).c_str(),
                        CaseName(kCases[c]).c_str(), MedianOf(s, &Sample::fps),
                        MedianOf(s, &Sample::cpuUs));
            const Figures f = FiguresOf(r, c);
            if (kCases[c].kind == Case::kDelay) {
                std::printf(" %13.3f %15.3f %13.3f", f.copies, f.memcpys, f.lines);
            } else if (kCases[c].kind == Case::kLine) {
                std::printf(" %13.3f", f.copies);
            }
            std::printf("\n");
        }
    }
    std::printf("\ntarget: the filter's extra CPU time per frame <= %.1f of its own copy\n",
                kTargetCopies);
    for (const Row& r : rows) {
        for (size_t c = 0; c < kCaseCount; ++c) {
            if (kCases[c].kind != Case::kDelay) continue;
            const Figures f = FiguresOf(r, c);
            std::printf("  %-16s %-7s %s (%.3f; over its line's copy %.3f)\n",
                        GeometryName(r.g).c_str(), CaseName(kCases[c]).c_str(),
                        f.copies <= kTargetCopies ? "met" : "NOT met", f.copies, f.lines);
        }
    }
    if (!o.csv) return;
    std::printf("\n");
    for (const Row& r : rows) {
        for (size_t c = 0; c < kCaseCount; ++c) {
            const std::vector<Sample>& s = r.samples[c];
            const Figures f = FiguresOf(r, c);
            std::printf("csv,graph,%s,%ld,%ld,%s,%.2f,%.3f,%.4f,%.4f,%.4f\n",
                        testfilters::FourccName(r.g.fourcc), static_cast<long>(r.g.width),
                        static_cast<long>(r.g.height), CaseName(kCases[c]).c_str(),
                        MedianOf(s, &Sample::fps), MedianOf(s, &Sample::cpuUs), f.copies,
                        f.memcpys, f.lines);
        }
    }
}

int Run(const Options& o) {
    std::vector<Row> rows;
    for (DWORD fourcc : {testfilters::kFourccYUY2, testfilters::kFourccYV12,
                         testfilters::kFourccNV12, testfilters::kFourccUYVY,
                         testfilters::kFourccI420, testfilters::kCompressionRGB32}) {
        for (LONG w : {1920, 3840}) rows.push_back({{fourcc, w, w == 1920 ? 1080 : 2160}, {}});
    }
    std::printf("graph cost: %d rounds, windows of %.2f s, seed %u\n\n", o.rounds, o.seconds,
                o.seed);
    std::mt19937 rng(o.seed);
    for (int round = 0; round < o.rounds; ++round) {
        for (Row& r : rows) {
            std::vector<size_t> order(kCaseCount);
            for (size_t c = 0; c < kCaseCount; ++c) order[c] = c;
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t c : order) {
                const Case& which = kCases[c];
                Sample s;
                if (which.kind == Case::kMemcpy || which.kind == Case::kCopy) {
                    s = TimeUnit(r.g, which, o.seconds);
                    if (s.fps == 0) return Failed("allocating the copy's buffers", E_OUTOFMEMORY);
                } else if (which.kind == Case::kLine) {
                    s = TimeUnit(r.g, which, o.seconds / 4);
                    if (s.fps == 0) return Failed("allocating the copy's buffers", E_OUTOFMEMORY);
                } else if (const int rc = TimeGraph(r.g, which, o.seconds, &s)) {
                    return rc;
                }
                r.samples[c].push_back(s);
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
