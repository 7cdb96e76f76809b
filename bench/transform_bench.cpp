// The frame path end to end: CStrandel between a TestSource and a
// NullRenderer, driven through its COM interfaces, at 1920x1080 in both
// layouts with a renderer pitch of 2048, at delay 0, at delay 3 (four
// private buffers) and at a delay in time of three frames (IStrandelDelay,
// which takes four buffers too), each pushed frame stamped 40 ms after the
// last. The delay in time against the delay in frames is one more ratio:
// what holding by time stamps costs per frame.
//
// For each case it reports the time per frame of a push through the input
// pin (Receive -> Transform -> delivery) and its ratio to the row copy
// alone on the same buffers (one copy at delay 0, two at delay 3), the
// excess over 1 being the filter's own overhead: locks, queue, allocator
// hand-outs, property transfer. Then heap allocations per frame in steady
// state, and the private allocator's memory against buffers x frame size.
// Each repetition times a batch of pushes and a batch of bare copies in a
// random order; a round's figures are medians over its repetitions, and the
// figures shown are medians over rounds, each round with a fresh chain.
//
//   bench_transform [--rounds N] [--reps N] [--batch-ms MS] [--seed S]
//                   [--size WIDTH HEIGHT PITCH] [--csv]   (default 1920 1080 2048)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "bench/copiers.h"
#include "bench/heap_counter.h"
#include "bench/null_renderer.h"
#include "bench/options.h"
#include "bench/page_buffer.h"  // kPage
#include "bench/stats.h"
#include "filter/row_copy.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_source.h"
#include "tests/rig/strandel_probe.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr LONG kPrivateBuffers = 4;
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 fps
constexpr int kAllocationFrames = 200;

struct Options {
    int rounds = 3;  // each case set up afresh and timed this many times
    int reps = 31;
    double batchMs = 4.0;
    uint32_t seed = 12345;
    // The frame and the renderer's pitch. A tiny frame shows the fixed cost
    // per frame apart from the copies.
    LONG width = 1920;
    LONG height = 1080;
    LONG pitch = 2048;
    bool csv = false;  // one machine-readable line per case as well
};

// Frame geometry for every part of the run; set once from the options.
LONG g_width = 1920;
LONG g_height = 1080;
LONG g_pitch = 2048;

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        if (ParseSharedOption(argc, argv, &i, o)) continue;
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--reps" && hasValue) {
            o->reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--batch-ms" && hasValue) {
            o->batchMs = std::max(0.1, std::atof(argv[++i]));
        } else if (arg == "--size" && i + 3 < argc) {
            o->width = std::atoi(argv[++i]);
            o->height = std::atoi(argv[++i]);
            o->pitch = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--reps N] [--batch-ms MS] [--seed S] "
                                 "[--size WIDTH HEIGHT PITCH] [--csv]\n", argv[0]);
            return false;
        }
    }
    return true;
}

void CopyFrameRows(const Geometry& g, const BYTE* src, BYTE* dst) {
    if (g.layout == Layout::kYUY2) {
        CopyYUY2Rows(g.width, g.height, src, g.stride, dst);
    } else {
        CopyYV12Planes(g.width, g.height, src, g.stride, dst);
    }
}

struct CaseResult {
    Layout layout;
    LONG delay;
    bool inTime = false;  // the delay set in time, as delay frames' span
    bool ok = false;
    std::string failure;
    int perBatch = 0;
    double filterSeconds = 0;   // median per frame
    double copySeconds = 0;     // median per frame
    double ratio = 0;           // median of filter / copy
    double extraSeconds = 0;    // median of filter - copy
    double allocationsPerFrame = -1;
    int64_t privateBytes = 0;   // heap taken by setting up the private buffers
    int64_t expectedPrivateBytes = 0;
};

// One filter in its chain, streaming, with one upstream sample to push.
class Chain {
public:
    Chain(Layout layout, LONG delay, bool inTime)
        : m_layout(layout), m_delay(delay), m_inTime(inTime) {}
    ~Chain() { TearDown(); }

    // Connects, sets the delay, announces the pitch and runs. An empty
    // string on success, else what failed.
    std::string SetUp(CaseResult* result) {
        const Geometry packed{m_layout, g_width, g_height, g_width};
        const Geometry wide{m_layout, g_width, g_height, g_pitch};
        m_frameBytes = SourceBytes(packed);

        HRESULT hr = S_OK;
        CUnknown* unk = CStrandel::CreateInstance(nullptr, &hr);
        if (unk == nullptr) return "CreateInstance";
        m_filter = static_cast<CStrandel*>(unk);
        if (FAILED(m_filter->NonDelegatingQueryInterface(IID_IBaseFilter, m_base.put_void()))) {
            delete unk;  // no reference was taken
            return "IBaseFilter";
        }
        if (FAILED(m_base->QueryInterface(IID_IVLStatus, m_status.put_void()))) return "IVLStatus";

        m_graph = harness::TestGraph::Create();
        m_source = harness::TestSource::Create();
        m_renderer = NullRenderer::Create(static_cast<LONG>(DestinationBytes(wide)));
        if (!m_renderer) return "NullRenderer";
        if (FAILED(m_graph->AddFilter(m_source.get(), L"source")) ||
            FAILED(m_graph->AddFilter(m_base.get(), L"strandel")) ||
            FAILED(m_graph->AddFilter(m_renderer.get(), L"renderer"))) {
            return "AddFilter";
        }

        harness::SourceConfig config = m_source->Config();
        config.useOwnAllocator = true;
        config.cBuffers = 1;
        config.cbBuffer = static_cast<LONG>(m_frameBytes);
        m_source->SetConfig(config);
        harness::VideoTypeOptions rate;
        rate.avgTimePerFrame = kFrameTime;
        const harness::TestMediaType in =
            harness::MakeVideoType(FourccOf(m_layout), g_width, g_height, rate);
        if (FAILED(m_source->ConnectTo(m_filter->GetPin(0), in.get()))) return "input connection";
        if (FAILED(m_filter->GetPin(1)->Connect(m_renderer->Pin(), nullptr))) {
            return "output connection";
        }

        if (m_delay > 0) {
            // The heap the private buffers take, counted across their setup.
            const HeapCounts before = HeapNow();
            const QUEUE_SETTINGS queue = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY,
                                          kPrivateBuffers, m_delay};
            if (m_inTime) {
                // Three frames' span at the type's rate: four buffers.
                ComPtr<IStrandelDelay> delay;
                if (FAILED(m_base->QueryInterface(IID_IStrandelDelay, delay.put_void())) ||
                    FAILED(delay->SetDelayTime(m_delay * kFrameTime))) {
                    return "IStrandelDelay::SetDelayTime";
                }
            } else if (FAILED(m_status->SetStatus(&queue, sizeof queue, STATUSITEM_QUEUESETTINGS))) {
                return "IVLStatus::SetStatus";
            }
            result->privateBytes = HeapNow().liveBytes - before.liveBytes;
            result->expectedPrivateBytes = kPrivateBuffers * static_cast<int64_t>(m_frameBytes);
        }

        const harness::TestMediaType surface =
            harness::MakeVideoType(FourccOf(m_layout), g_pitch, g_height);
        if (m_renderer->AnnounceFormat(surface.get()) != S_OK) return "QueryAccept";

        if (m_delay > 0) {
            m_private = StrandelProbe::PrivateBuffers(m_filter);
            if (m_private.size() != static_cast<size_t>(kPrivateBuffers)) return "private buffers";
        }

        if (FAILED(m_base->Pause())) return "Pause";
        // Our input pin decommits the upstream allocator when it stops, so
        // the source commits it on becoming active, as upstream pins do.
        if (FAILED(m_source->OwnAllocator()->Commit())) return "source Commit";
        if (FAILED(m_base->Run(0))) return "Run";

        if (FAILED(m_source->OwnAllocator()->GetBuffer(m_sample.put(), nullptr, nullptr, 0))) {
            return "source GetBuffer";
        }
        const std::vector<BYTE> bytes = harness::PatternBytes(m_frameBytes, 7);
        harness::SampleProps props;
        props.start = 0;
        props.stop = 400000;
        props.sync = true;
        if (FAILED(harness::FillSample(m_sample.get(), bytes.data(), bytes.size(), props))) {
            return "FillSample";
        }
        m_sample->GetPointer(&m_src);
        return m_src != nullptr ? "" : "source GetPointer";
    }

    // Pushes the upstream sample count times, each a frame later; false if
    // Receive failed.
    bool Push(int count) {
        for (int i = 0; i < count; ++i) {
            REFERENCE_TIME start = m_next;
            REFERENCE_TIME stop = start + kFrameTime;
            m_next = stop;
            m_sample->SetTime(&start, &stop);  // always S_OK on our own sample
            if (m_source->PushSample(m_sample.get()) != S_OK) return false;
        }
        return true;
    }

    long Delivered() const { return m_renderer->ReceiveCount(); }
    const BYTE* Surface() const { return m_renderer->LastBuffer(); }
    const BYTE* Source() const { return m_src; }
    size_t FrameBytes() const { return m_frameBytes; }
    const std::vector<BYTE*>& PrivateBuffers() const { return m_private; }

private:
    // Results ignored: each step only undoes what SetUp got as far as, and a
    // step with nothing to undo fails harmlessly.
    void TearDown() {
        m_sample = nullptr;
        if (m_base) m_base->Stop();
        if (m_source) m_source->Disconnect();
        if (m_renderer) m_renderer->Pin()->Disconnect();
        if (m_filter != nullptr && m_base) m_filter->GetPin(1)->Disconnect();
        if (m_graph) m_graph->RemoveAll();
    }

    const Layout m_layout;
    const LONG m_delay;
    const bool m_inTime;
    REFERENCE_TIME m_next = 0;  // the next push's start time
    size_t m_frameBytes = 0;
    CStrandel* m_filter = nullptr;  // kept alive by m_base
    ComPtr<IBaseFilter> m_base;
    ComPtr<IVLStatus> m_status;
    ComPtr<harness::TestGraph> m_graph;
    ComPtr<harness::TestSource> m_source;
    ComPtr<NullRenderer> m_renderer;
    ComPtr<IMediaSample> m_sample;
    BYTE* m_src = nullptr;
    std::vector<BYTE*> m_private;  // the filter's private buffers' data
};

// The delivered frame, row by row, against the source: the pushes did copy.
bool SurfaceHoldsFrame(Layout layout, const BYTE* src, const BYTE* surface) {
    const Geometry wide{layout, g_width, g_height, g_pitch};
    for (const Plane& p : PlanesOf(wide)) {
        for (int r = 0; r < p.rows; r += 37) {
            if (std::memcmp(surface + p.dstOffset + r * p.dstPitch, src + p.srcOffset + r * p.srcPitch,
                            p.rowBytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

// The row copies alone that a frame costs the filter, on the same memory:
// the upstream buffer, the renderer's surface and, at a delay, the filter's
// private buffers in the order its allocator hands them out (each frame
// goes into the one after the frame delivered last).
class BareCopies {
public:
    BareCopies(Layout layout, LONG delay, const BYTE* src, BYTE* surface,
               const std::vector<BYTE*>& privateBuffers)
        : m_layout(layout), m_delay(delay), m_src(src), m_surface(surface),
          m_private(privateBuffers) {}

    void Frames(int count) {
        const Geometry packed{m_layout, g_width, g_height, g_width};
        const Geometry wide{m_layout, g_width, g_height, g_pitch};
        for (int i = 0; i < count; ++i) {
            if (m_delay == 0) {
                CopyFrameRows(wide, m_src, m_surface);
                continue;
            }
            const size_t in = m_next;
            m_next = (m_next + 1) % m_private.size();
            CopyFrameRows(packed, m_src, m_private[in]);
            CopyFrameRows(wide, m_private[m_next], m_surface);
        }
    }

private:
    const Layout m_layout;
    const LONG m_delay;
    const BYTE* const m_src;
    BYTE* const m_surface;
    const std::vector<BYTE*> m_private;
    size_t m_next = 0;
};

template <class Fn>
double SecondsPerFrame(int count, Fn fn) {
    const auto t0 = Clock::now();
    fn(count);
    const std::chrono::duration<double> dt = Clock::now() - t0;
    return dt.count() / count;
}

CaseResult RunCase(Layout layout, LONG delay, bool inTime, const Options& o, std::mt19937* rng) {
    CaseResult res;
    res.layout = layout;
    res.delay = delay;
    res.inTime = inTime;
    Chain chain(layout, delay, inTime);
    res.failure = chain.SetUp(&res);
    if (!res.failure.empty()) return res;

    // Fill the line and reach steady state, then check what arrived.
    const int warm = 16;
    if (!chain.Push(warm)) {
        res.failure = "Receive failed";
        return res;
    }
    if (chain.Delivered() != warm - delay || chain.Surface() == nullptr ||
        !SurfaceHoldsFrame(layout, chain.Source(), chain.Surface())) {
        res.failure = "frames not delivered as expected";
        return res;
    }

    // Heap calls in steady state, before the timing touches anything else.
    const HeapCounts before = HeapNow();
    chain.Push(kAllocationFrames);
    const HeapCounts after = HeapNow();
    if (HeapCounterEnabled()) {
        res.allocationsPerFrame =
            static_cast<double>(after.allocations - before.allocations) / kAllocationFrames;
    }

    // The renderer hands out its one surface for every frame.
    BareCopies bare(layout, delay, chain.Source(), const_cast<BYTE*>(chain.Surface()),
                    chain.PrivateBuffers());
    auto pushes = [&](int n) { chain.Push(n); };
    auto copies = [&](int n) { bare.Frames(n); };
    // The batch length from the fastest of three runs of four bare frames.
    copies(4);
    double one = SecondsPerFrame(4, copies);
    for (int i = 0; i < 2; ++i) one = std::min(one, SecondsPerFrame(4, copies));
    res.perBatch = static_cast<int>(std::clamp(o.batchMs / 1000.0 / std::max(one, 1e-9), 1.0, 1000.0));

    std::vector<double> filter(o.reps), copy(o.reps), ratio(o.reps), extra(o.reps);
    for (int r = 0; r < o.reps; ++r) {
        if ((*rng)() & 1) {
            filter[r] = SecondsPerFrame(res.perBatch, pushes);
            copy[r] = SecondsPerFrame(res.perBatch, copies);
        } else {
            copy[r] = SecondsPerFrame(res.perBatch, copies);
            filter[r] = SecondsPerFrame(res.perBatch, pushes);
        }
        ratio[r] = filter[r] / copy[r];
        extra[r] = filter[r] - copy[r];
    }
    res.filterSeconds = Median(filter);
    res.copySeconds = Median(copy);
    res.ratio = Median(ratio);
    res.extraSeconds = Median(extra);
    res.ok = true;
    return res;
}

// One case over its rounds: the first failure, or the medians of the
// rounds' figures and the most allocations any round saw.
CaseResult Combine(const std::vector<CaseResult>& runs) {
    for (const CaseResult& r : runs) {
        if (!r.ok) return r;
    }
    CaseResult out = runs.front();
    std::vector<double> filter, copy, ratio, extra;
    for (const CaseResult& r : runs) {
        filter.push_back(r.filterSeconds);
        copy.push_back(r.copySeconds);
        ratio.push_back(r.ratio);
        extra.push_back(r.extraSeconds);
        out.allocationsPerFrame = std::max(out.allocationsPerFrame, r.allocationsPerFrame);
    }
    out.filterSeconds = Median(filter);
    out.copySeconds = Median(copy);
    out.ratio = Median(ratio);
    out.extraSeconds = Median(extra);
    return out;
}

void PrintResults(const std::vector<CaseResult>& results) {
    std::printf("%-34s %6s %12s %12s %9s %11s %12s\n", "case", "batch", "filter us", "copy us",
                "ratio", "overhead", "allocs/frame");
    for (const CaseResult& r : results) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %ldx%ld delay %ld%s", LayoutName(r.layout),
                      static_cast<long>(g_width), static_cast<long>(g_height),
                      static_cast<long>(r.delay), r.inTime ? " in time" : "");
        if (!r.ok) {
            std::printf("%-34s FAILED: %s\n", name, r.failure.c_str());
            continue;
        }
        char allocs[32] = "not counted";
        if (r.allocationsPerFrame >= 0) std::snprintf(allocs, sizeof allocs, "%.3f", r.allocationsPerFrame);
        std::printf("%-34s %6d %12.1f %12.1f %9.4f %+10.2f%% %12s\n", name, r.perBatch,
                    r.filterSeconds * 1e6, r.copySeconds * 1e6, r.ratio, (r.ratio - 1) * 100,
                    allocs);
    }

    std::printf("\nprivate allocator (%ld buffers) at delay 3:\n", static_cast<long>(kPrivateBuffers));
    for (const CaseResult& r : results) {
        if (!r.ok || r.delay == 0) continue;
        if (!HeapCounterEnabled()) {
            std::printf("  %s: not counted in this build\n", LayoutName(r.layout));
            continue;
        }
        const int64_t excess = r.privateBytes - r.expectedPrivateBytes;
        std::printf("  %s: %lld bytes for %ld x %lld = %lld: %+lld bytes (%+.1f per buffer)\n",
                    LayoutName(r.layout), static_cast<long long>(r.privateBytes),
                    static_cast<long>(kPrivateBuffers),
                    static_cast<long long>(r.expectedPrivateBytes / kPrivateBuffers),
                    static_cast<long long>(r.expectedPrivateBytes), static_cast<long long>(excess),
                    static_cast<double>(excess) / kPrivateBuffers);
    }

    std::printf("\ntargets:\n");
    for (const CaseResult& r : results) {
        if (!r.ok) continue;
        std::printf("  %s delay %ld%s: overhead <= 2%%: %s (%+.2f%%, %+.1f us/frame)",
                    LayoutName(r.layout), static_cast<long>(r.delay), r.inTime ? " in time" : "",
                    r.ratio <= 1.02 ? "met" : "NOT met", (r.ratio - 1) * 100, r.extraSeconds * 1e6);
        if (r.allocationsPerFrame >= 0) {
            std::printf("; zero allocations per frame: %s", r.allocationsPerFrame == 0 ? "met" : "NOT met");
        }
        if (r.delay > 0 && HeapCounterEnabled()) {
            // One rounding of a frame to the allocator's granularity (a page)
            // per buffer, at most.
            const int64_t excess = r.privateBytes - r.expectedPrivateBytes;
            const bool within = excess >= 0 && excess < kPrivateBuffers * static_cast<int64_t>(kPage);
            std::printf("; private memory within a rounding: %s", within ? "met" : "NOT met");
        }
        std::printf("\n");
    }
}

// The delay in time against the delay in frames, case by case: their
// ratios to the same bare copies, so the quotient is what holding by time
// costs per frame over holding by count.
void PrintTimeAgainstFrames(const std::vector<CaseResult>& results) {
    for (const CaseResult& t : results) {
        if (!t.ok || !t.inTime) continue;
        for (const CaseResult& f : results) {
            if (!f.ok || f.inTime || f.layout != t.layout || f.delay != t.delay) continue;
            const double quotient = t.ratio / f.ratio;
            std::printf("  %s delay %ld in time against in frames: %.4f, no more per frame "
                        "(<= 1.01): %s\n",
                        LayoutName(t.layout), static_cast<long>(t.delay), quotient,
                        quotient <= 1.01 ? "met" : "NOT met");
        }
    }
}

// "csv,transform,YUY2,1920,1080,2048,DELAY,RATIO,OVERHEAD_PERCENT,ALLOCS_PER_FRAME"
void PrintCsv(const std::vector<CaseResult>& results) {
    std::printf("\n");
    for (const CaseResult& r : results) {
        if (!r.ok) continue;
        std::printf("csv,transform,%s,%ld,%ld,%ld,%ld%s,%.4f,%.2f,%.3f\n", LayoutName(r.layout),
                    static_cast<long>(g_width), static_cast<long>(g_height),
                    static_cast<long>(g_pitch), static_cast<long>(r.delay),
                    r.inTime ? "t" : "", r.ratio,
                    (r.ratio - 1) * 100, r.allocationsPerFrame);
    }
}

int Main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    // Even sizes (YV12 halves them), pitch at least the width, and frames
    // small enough for 32-bit sample sizes.
    if (o.width < 2 || o.width % 2 != 0 || o.height < 2 || o.height % 2 != 0 ||
        o.pitch < o.width || o.pitch > 16384 || o.height > 16384) {
        std::fprintf(stderr, "bench_transform: need even sizes, pitch >= width, up to 16384\n");
        return 2;
    }
    g_width = o.width;
    g_height = o.height;
    g_pitch = o.pitch;
    std::printf("Transform end to end: %dx%d, renderer pitch %d, %d rounds of %d repetitions, "
                "batches of ~%.1f ms\n",
                static_cast<int>(g_width), static_cast<int>(g_height), static_cast<int>(g_pitch),
                o.rounds, o.reps, o.batchMs);
    std::printf("heap counting: %s\n\n", HeapCounterEnabled() ? "on" : "off in this build");
    std::mt19937 rng(o.seed);
    // rounds[c][k]: case c in round k; the cases interleave across rounds.
    struct Kind {
        LONG delay;
        bool inTime;
    };
    const Kind kinds[] = {{0, false}, {3, false}, {3, true}};
    std::vector<std::vector<CaseResult>> rounds(2 * std::size(kinds));
    bool allOk = true;
    for (int k = 0; k < o.rounds; ++k) {
        size_t c = 0;
        for (Layout layout : {Layout::kYUY2, Layout::kYV12}) {
            for (const Kind& kind : kinds) {
                rounds[c].push_back(RunCase(layout, kind.delay, kind.inTime, o, &rng));
                allOk = allOk && rounds[c].back().ok;
                ++c;
            }
        }
    }
    std::vector<CaseResult> results;
    for (const std::vector<CaseResult>& runs : rounds) results.push_back(Combine(runs));
    PrintResults(results);
    PrintTimeAgainstFrames(results);
    if (o.csv) PrintCsv(results);
    return allOk ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
