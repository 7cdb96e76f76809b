// The row-copy benchmark: every copier on every standard geometry, hot (the
// same frame again and again) and cold (a ring of frames larger than the
// last-level cache), as bytes per second and as the ratio to one contiguous
// memcpy of the same number of bytes, timed in the same run.
//
// Self-timed (std::chrono, no benchmark library), so the same program runs
// natively and, built with mingw-w64, under Wine. Each repetition times one
// batch of every copier in a fresh random order; a copier's ratio in that
// repetition is the baseline's time over its own, and a geometry's figure
// is the median over all repetitions of all rounds (each round passes over
// the whole table once). The summary gives the median and the worst over
// the 36 geometries.
//
//   bench_copy [--rounds N] [--reps N] [--batch-ms MS] [--ring-mib MIB]
//              [--seed S] [--only NAME[,NAME]] [--all] [--csv]
//              [--line-only | --no-line] [--line-spare N]
//
// Copiers: memcpy (the baseline), strandel (the filter's CopyYUY2Rows and
// CopyYV12Planes), the variants of variants.h, and libyuv and ffmpeg when
// this build found them (peers.h).
//
// Then the delay line's footprint (line_footprint.h): the filter's copy and
// the flat copies from one source into D + 1 destinations in turn, in units
// of the filter's copy into one (--line-only: that table alone; --no-line:
// without it; --line-spare N: D + N destinations).
//
// --csv adds one machine-readable line per figure ("csv,..." and, for the
// line's footprint, "csvline,..."), which scripts/bench.sh uses for its
// tables over runs and to compare the Windows build with the host build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/copiers.h"
#include "bench/line_footprint.h"
#include "bench/options.h"
#include "bench/page_buffer.h"
#include "bench/stats.h"

namespace bench {
namespace {

struct Options {
    int rounds = 3;          // passes over the whole table
    int reps = 15;           // repetitions per geometry in each round
    double batchMs = 2.0;    // each timed batch lasts about this long
    size_t ringMiB = 256;    // cold ring, source and destination together
    uint32_t seed = 12345;   // for the interleaving order
    std::string only;        // run only the copiers named here (and memcpy)
    bool all = false;        // the exploratory variants too
    bool csv = false;
    bool table = true;       // the 36 geometries
    bool line = true;        // the line's footprint
    int lineSpare = 1;       // its destinations beyond D
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        if (ParseSharedOption(argc, argv, &i, o)) continue;
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--all") {
            o->all = true;
        } else if (arg == "--reps" && hasValue) {
            o->reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--batch-ms" && hasValue) {
            o->batchMs = std::max(0.1, std::atof(argv[++i]));
        } else if (arg == "--ring-mib" && hasValue) {
            o->ringMiB = static_cast<size_t>(std::max(16, std::atoi(argv[++i])));
        } else if (arg == "--only" && hasValue) {
            o->only = argv[++i];
        } else if (arg == "--line-only") {
            o->table = false;
        } else if (arg == "--no-line") {
            o->line = false;
        } else if (arg == "--line-spare" && hasValue) {
            o->lineSpare = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--reps N] [--batch-ms MS] [--ring-mib MIB] [--seed S] "
                         "[--only NAME[,NAME]] [--all] [--csv] [--line-only | --no-line] [--line-spare N]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

std::vector<Copier> ChosenCopiers(const Options& o) {
    std::vector<Copier> all = AvailableCopiers();
    std::vector<Copier> out;
    if (o.only.empty()) {
        for (const Copier& c : all) {
            if (o.all || !c.exploratory) out.push_back(c);
        }
        return out;
    }
    const std::string list = "," + o.only + ",";
    for (const Copier& c : all) {
        if (c.name == kBaseline || list.find("," + c.name + ",") != std::string::npos) {
            out.push_back(c);
        }
    }
    return out;
}

using Clock = std::chrono::steady_clock;

// Source and destination frames: slot k of each is one frame's buffer,
// page-aligned. Hot runs use slot 0 only; cold runs walk all slots in turn.
class Arena {
public:
    explicit Arena(size_t bytesEach) : m_src(bytesEach, 0x5a), m_dst(bytesEach, 0) {}
    bool ok() const { return m_src.data() != nullptr && m_dst.data() != nullptr; }

    // Slots of this geometry that fit (at least 1 when one frame fits).
    void Lay(const Geometry& g) {
        m_srcSlot = RoundUpToPage(SourceBytes(g));
        m_dstSlot = RoundUpToPage(DestinationBytes(g));
        m_slots = std::min(m_src.size() / m_srcSlot, m_dst.size() / m_dstSlot);
    }
    size_t Slots() const { return m_slots; }
    size_t RingBytes() const { return m_slots * (m_srcSlot + m_dstSlot); }
    const BYTE* Src(size_t k) const { return m_src.data() + k * m_srcSlot; }
    BYTE* Dst(size_t k) const { return m_dst.data() + k * m_dstSlot; }

private:
    PageBuffer m_src;
    PageBuffer m_dst;
    size_t m_srcSlot = 0, m_dstSlot = 0, m_slots = 0;
};

// One geometry at one temperature: the median figures per copier.
struct Result {
    Geometry g;
    bool cold;
    std::vector<double> bytesPerSecond;  // median, per copier
    std::vector<double> ratio;           // median of baseline time / own time
};

// Seconds per copy of each copier in each repetition of one geometry at one
// temperature, gathered over all rounds.
struct Timings {
    Geometry g;
    bool cold;
    std::vector<std::vector<double>> seconds;  // [copier][repetition]
};

class Runner {
public:
    Runner(const Options& o, Arena* arena, const std::vector<Copier>& copiers)
        : m_o(o), m_arena(arena), m_copiers(copiers), m_rng(o.seed) {}

    // One round: o.reps repetitions, appended to t.
    void Round(Timings* t) {
        m_arena->Lay(t->g);
        m_g = t->g;
        m_slots = t->cold ? m_arena->Slots() : 1;
        m_cursor = 0;
        const size_t n = m_copiers.size();
        t->seconds.resize(n);
        for (size_t v = 0; v < n; ++v) Batch(v, 1);  // warm code and, when hot, data

        // The batch length from the baseline's fastest of three single copies.
        double one = Batch(0, 1);
        for (int i = 0; i < 2; ++i) one = std::min(one, Batch(0, 1));
        const double wanted = m_o.batchMs / 1000.0 / std::max(one, 1e-9);
        const int perBatch = static_cast<int>(std::clamp(wanted, 1.0, 10000.0));

        std::vector<size_t> order(n);
        for (size_t v = 0; v < n; ++v) order[v] = v;
        for (int r = 0; r < m_o.reps; ++r) {
            std::shuffle(order.begin(), order.end(), m_rng);
            for (size_t v : order) t->seconds[v].push_back(Batch(v, perBatch));
        }
    }

private:
    // Seconds per copy over count copies of copier v, walking the slots.
    double Batch(size_t v, int count) {
        const CopyFn copy = m_copiers[v].copy;
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            copy(m_g, m_arena->Src(m_cursor), m_arena->Dst(m_cursor));
            if (++m_cursor == m_slots) m_cursor = 0;
        }
        const std::chrono::duration<double> dt = Clock::now() - t0;
        return dt.count() / count;
    }

    const Options& m_o;
    Arena* m_arena;
    const std::vector<Copier>& m_copiers;
    std::mt19937 m_rng;
    Geometry m_g{};
    size_t m_slots = 1;
    size_t m_cursor = 0;
};

// Medians over every repetition of every round; a ratio is taken within a
// repetition, between batches timed next to each other.
Result Summarize(const Timings& t) {
    const size_t n = t.seconds.size();
    Result res{t.g, t.cold, std::vector<double>(n), std::vector<double>(n)};
    const double bytes = static_cast<double>(SourceBytes(t.g));
    const size_t reps = t.seconds[0].size();
    for (size_t v = 0; v < n; ++v) {
        std::vector<double> ratios(reps), rates(reps);
        for (size_t r = 0; r < reps; ++r) {
            ratios[r] = t.seconds[0][r] / t.seconds[v][r];
            rates[r] = bytes / t.seconds[v][r];
        }
        res.ratio[v] = Median(ratios);
        res.bytesPerSecond[v] = Median(rates);
    }
    return res;
}

// Every copier that lays a frame out must write exactly what the filter's
// copier writes, and nothing around it, at a page-aligned destination and
// at one that is not even 16-byte aligned: a fast copy that is wrong is no
// result. False, with the
// offender named on stderr, if one does not.
bool CopiersAgree(const std::vector<Copier>& copiers) {
    const Copier* reference = nullptr;
    for (const Copier& c : copiers) {
        if (c.isFilter) reference = &c;
    }
    if (reference == nullptr) return true;
    bool agree = true;
    for (const Geometry& g : StandardGeometries()) {
        const size_t in = SourceBytes(g), out = DestinationBytes(g);
        PageBuffer src(in, 0);
        for (size_t i = 0; i < in; ++i) src.data()[i] = static_cast<uint8_t>(i * 7 + i / 4093);
        PageBuffer want(out, 0xee);
        reference->copy(g, src.data(), want.data());
        for (size_t misalign : {size_t{0}, size_t{40}}) {
            PageBuffer got(out + misalign, 0xee);
            for (const Copier& c : copiers) {
                if (!c.laysOut || &c == reference) continue;
                std::memset(got.data(), 0xee, got.size());
                c.copy(g, src.data(), got.data() + misalign);
                // Nothing before the frame or past its last byte may change.
                bool outside = false;
                for (size_t i = 0; i < got.size(); ++i) {
                    if ((i < misalign || i >= misalign + out) && got.data()[i] != 0xee) outside = true;
                }
                if (outside || std::memcmp(got.data() + misalign, want.data(), out) != 0) {
                    std::fprintf(stderr, "bench_copy: %s differs from %s on %s (offset %zu)\n",
                                 c.name.c_str(), reference->name.c_str(), GeometryName(g).c_str(),
                                 misalign);
                    agree = false;
                }
            }
        }
    }
    return agree;
}

void PrintHeader(const std::vector<Copier>& copiers) {
    std::printf("%-29s %-4s %8s", "geometry", "temp", "memcpy");
    for (size_t v = 1; v < copiers.size(); ++v) std::printf(" %15s", copiers[v].name.c_str());
    std::printf("\n%-29s %-4s %8s", "", "", "GB/s");
    for (size_t v = 1; v < copiers.size(); ++v) std::printf(" %15s", "GB/s  ratio");
    std::printf("\n");
}

void PrintRow(const Result& r, size_t copierCount) {
    std::printf("%-29s %-4s %8.2f", GeometryName(r.g).c_str(), r.cold ? "cold" : "hot",
                r.bytesPerSecond[0] / 1e9);
    for (size_t v = 1; v < copierCount; ++v) {
        std::printf(" %8.2f %6.3f", r.bytesPerSecond[v] / 1e9, r.ratio[v]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void PrintCsv(const Result& r, const std::vector<Copier>& copiers) {
    for (size_t v = 0; v < copiers.size(); ++v) {
        std::printf("csv,%s,%ld,%ld,%ld,%s,%s,%.4f,%.4f\n", LayoutName(r.g.layout),
                    static_cast<long>(r.g.width), static_cast<long>(r.g.height),
                    static_cast<long>(r.g.stride), r.cold ? "cold" : "hot",
                    copiers[v].name.c_str(), r.bytesPerSecond[v] / 1e9, r.ratio[v]);
    }
}

// Median and worst ratio over the geometries, per temperature and copier,
// and the verdict on the filter's targets.
void PrintSummary(const std::vector<Result>& results, const std::vector<Copier>& copiers) {
    std::printf("\nsummary over %zu geometries: median / worst ratio to contiguous memcpy\n",
                results.size() / 2);
    for (bool cold : {false, true}) {
        double filterMedian = 0, filterWorst = 0, bestPeer = 0;
        bool havePeer = false;
        std::printf("  %-4s", cold ? "cold" : "hot");
        for (size_t v = 1; v < copiers.size(); ++v) {
            std::vector<double> ratios;
            for (const Result& r : results) {
                if (r.cold == cold) ratios.push_back(r.ratio[v]);
            }
            const double med = Median(ratios), worst = Minimum(ratios);
            std::printf("  %s %.3f / %.3f", copiers[v].name.c_str(), med, worst);
            if (copiers[v].isFilter) {
                filterMedian = med;
                filterWorst = worst;
            } else if (copiers[v].name == "libyuv" || copiers[v].name == "ffmpeg") {
                havePeer = true;
                bestPeer = std::max(bestPeer, med);
            }
        }
        std::printf("\n");
        std::printf("  target %s: median >= 0.97: %s (%.3f); worst >= 0.90: %s (%.3f)",
                    cold ? "cold" : "hot", filterMedian >= 0.97 ? "met" : "NOT met",
                    filterMedian, filterWorst >= 0.90 ? "met" : "NOT met", filterWorst);
        if (havePeer) {
            std::printf("; median >= faster peer's: %s (%.3f vs %.3f)",
                        filterMedian >= bestPeer ? "met" : "NOT met", filterMedian, bestPeer);
        }
        std::printf("\n");
    }
}

// The 36 geometries, hot and cold: the table, its summary and its csv.
bool RunTable(const Options& o, const std::vector<Copier>& copiers) {
    Arena arena(o.ringMiB << 19);  // half the ring for each side
    if (!arena.ok()) {
        std::fprintf(stderr, "bench_copy: cannot allocate a %zu MiB ring\n", o.ringMiB);
        return false;
    }
    PrintHeader(copiers);
    std::vector<Timings> timings;
    for (bool cold : {false, true}) {
        for (const Geometry& g : StandardGeometries()) timings.push_back({g, cold, {}});
    }
    // Rounds over the whole table, so that a spell of load on the machine
    // is shared out over all geometries instead of spoiling one.
    Runner runner(o, &arena, copiers);
    for (int round = 0; round < o.rounds; ++round) {
        for (Timings& t : timings) runner.Round(&t);
    }
    std::vector<Result> results;
    for (const Timings& t : timings) {
        results.push_back(Summarize(t));
        PrintRow(results.back(), copiers.size());
    }
    PrintSummary(results, copiers);
    if (o.csv) {
        std::printf("\n");
        for (const Result& r : results) PrintCsv(r, copiers);
    }
    return true;
}

int Main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    const std::vector<Copier> copiers = ChosenCopiers(o);
    if (!CopiersAgree(copiers)) return 1;
    std::printf("row copy: %d rounds of %d repetitions, batches of ~%.1f ms, cold ring %zu MiB, "
                "seed %u\n\n",
                o.rounds, o.reps, o.batchMs, o.ringMiB, o.seed);
    if (o.table && !RunTable(o, copiers)) return 1;
    if (!o.line) return 0;
    const LineOptions line{o.rounds, o.reps, o.batchMs, o.lineSpare, o.seed, o.csv};
    // The flat references are listed even when the table leaves them out.
    return RunLineFootprint(line, LineCopiers(AvailableCopiers(), o.only)) ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
