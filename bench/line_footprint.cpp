/*
 * Times frame copies into a ring of page-aligned destinations and prints each contender's cost as
 * a ratio to the straight copy into a single destination. RunLineFootprint sizes one set of
 * buffers for the largest geometry and the longest delay, and LineRunner reuses them for every
 * case. Each round walks the whole table and appends its samples to the case's cell; the figures
 * are worked out only after the last round. Within a cell, sample r of every contender comes from
 * the same repetition, which is what allows dividing them pair by pair.
 */
#include "bench/line_footprint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "bench/page_buffer.h"
#include "bench/stats.h"
#include "filter/row_copy.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The filter's copy of a frame as the delay line writes a held one, and as
// a frame goes straight through (the unit).
void CopyHeld(const Geometry& g, const BYTE* src, BYTE* dst) {
    CopyFrameRows(FourccOf(g.layout), g.width, g.height, src, g.stride, dst, true);
}

// Differs from CopyHeld only in the last argument. Both have the shape of CopyFn, so either can
// stand in a Target like any other copier.
void CopyStraight(const Geometry& g, const BYTE* src, BYTE* dst) {
    CopyFrameRows(FourccOf(g.layout), g.width, g.height, src, g.stride, dst, false);
}

// 1080p and 4K, YUY2 and YV12: packed, as into Wine's Null Renderer, and at
// the wider pitch a renderer with padded surfaces announces.
std::vector<Geometry> LineGeometries() {
    std::vector<Geometry> out;
    for (Layout layout : {Layout::kYUY2, Layout::kYV12}) {
        out.push_back({layout, 1920, 1080, 1920});
        out.push_back({layout, 1920, 1080, 2048});
        out.push_back({layout, 3840, 2160, 3840});
        out.push_back({layout, 3840, 2160, 4096});
    }
    return out;
}

// What one contender copies into: `ring` destinations `slot` bytes apart.
struct Target {
    CopyFn copy;
    BYTE* first;
    size_t ring;
};

class LineRunner {
public:
    LineRunner(const LineOptions& o, size_t srcBytes, size_t dstSlot, size_t slots)
        : m_o(o), m_src(srcBytes, 0x5a), m_unitDst(dstSlot, 0), m_dst(dstSlot * slots, 0),
          m_slot(dstSlot), m_rng(o.seed) {}
    // Must hold before Round is called: the copies use these pointers without checking them.
    bool ok() const { return m_src.data() && m_unitDst.data() && m_dst.data(); }

    // Every repetition of one round of the case (g, delay), appended to
    // seconds[contender]: the unit first, then `copiers` over delay + spare
    // destinations.
    void Round(const Geometry& g, int delay, const std::vector<Copier>& copiers,
               std::vector<std::vector<double>>* seconds) {
        std::vector<Target> targets = {{CopyStraight, m_unitDst.data(), 1}};
        // Has to be at least 1, as it serves as a divisor below and Batch starts from destination
        // ring - 1. Delay 3 with a spare of 1 gives 4.
        const size_t ring = static_cast<size_t>(delay + m_o.spare);
        for (const Copier& c : copiers) {
            // At delay 0 the filter's contender runs the same function as the unit, so with a
            // spare of 1 its figure should come out near 1.
            const CopyFn copy = c.isFilter ? (delay > 0 ? CopyHeld : CopyStraight) : c.copy;
            targets.push_back({copy, m_dst.data(), ring});
        }
        // Sizes the lists in the first round; later rounds pass the same number of copiers, so the
        // samples already there are kept.
        seconds->resize(targets.size());
        // Whole rings, and batches of about batchMs by the unit's time.
        double one = Batch(g, targets[0], 1);
        for (int i = 0; i < 2; ++i) one = std::min(one, Batch(g, targets[0], 1));
        const double wanted = std::ceil(m_o.batchMs / 1000.0 / std::max(one, 1e-9));
        // With a 0.5 ms unit and 2 ms wanted, 4 copies are needed; over a ring of 4 that makes 4 /
        // 4 + 1 = 2 rings, or 8 copies.
        const size_t rings = std::max<size_t>(1, static_cast<size_t>(wanted) / ring + 1);
        // The cap can end a batch partway round: 10000 copies over a ring of 9 are 1111 rings and
        // one copy.
        const int perBatch = static_cast<int>(std::min<size_t>(rings * ring, 10000));

        std::vector<size_t> order(targets.size());
        for (size_t v = 0; v < order.size(); ++v) order[v] = v;
        for (int r = 0; r < m_o.reps; ++r) {
            std::shuffle(order.begin(), order.end(), m_rng);
            // Each target is timed once per repetition whatever the shuffle, so index r matches
            // across all the lists.
            for (size_t v : order) (*seconds)[v].push_back(Batch(g, targets[v], perBatch));
        }
    }

private:
    // Seconds per copy over `count` copies into the target's destinations in
    // turn, after one untimed copy into its last one: the state the line
    // leaves before the next frame, whatever ran before this batch.
    double Batch(const Geometry& g, const Target& t, int count) {
        t.copy(g, m_src.data(), t.first + (t.ring - 1) * m_slot);
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            t.copy(g, m_src.data(), t.first + (static_cast<size_t>(i) % t.ring) * m_slot);
        }
        const std::chrono::duration<double> dt = Clock::now() - t0;
        return dt.count() / count;
    }

    const LineOptions& m_o;
    PageBuffer m_src;
    PageBuffer m_unitDst;
    PageBuffer m_dst;
    // Fixed for the largest frame, so smaller geometries leave a gap between destinations.
    size_t m_slot;
    std::mt19937 m_rng;
};

}  // namespace

std::vector<Copier> LineCopiers(const std::vector<Copier>& available, const std::string& only) {
    // The commas at both ends make the search match whole names only: "flat" is not found in
    // ",flat-movsb,".
    const std::string list = only.empty() ? ",flat-movsb,flat-stream," : "," + only + ",";
    std::vector<Copier> out;
    for (const Copier& c : available) {
        if (c.name == kBaseline || c.isFilter || list.find("," + c.name + ",") != std::string::npos) {
            out.push_back(c);
        }
    }
    return out;
}

bool RunLineFootprint(const LineOptions& o, const std::vector<Copier>& copiers) {
    const std::vector<Geometry> geometries = LineGeometries();
    size_t srcBytes = 0, dstSlot = 0;
    for (const Geometry& g : geometries) {
        srcBytes = std::max(srcBytes, SourceBytes(g));
        dstSlot = std::max(dstSlot, RoundUpToPage(DestinationBytes(g)));
    }
    const int longest = *std::max_element(std::begin(kLineDelays), std::end(kLineDelays));
    LineRunner runner(o, srcBytes, dstSlot, static_cast<size_t>(longest + o.spare));
    if (!runner.ok()) {
        std::fprintf(stderr, "bench_copy: cannot allocate the line's buffers\n");
        return false;
    }

    struct Cell {
        Geometry g;
        int delay;
        std::vector<std::vector<double>> seconds;  // [unit, copiers...][repetition]
    };
    std::vector<Cell> cells;
    for (const Geometry& g : geometries) {
        for (int d : kLineDelays) cells.push_back({g, d, {}});
    }
    for (int round = 0; round < o.rounds; ++round) {
        // Going through all the cells before repeating one spreads its samples over the run, so a
        // passing slowdown cannot spoil them all.
        for (Cell& c : cells) runner.Round(c.g, c.delay, copiers, &c.seconds);
    }

    std::printf("\nthe line's footprint: one source buffer, D + %d destinations in turn; each copy\n"
                "in units of the filter's copy of the frame into one destination (the graph's unit)\n",
                o.spare);
    std::printf("%-29s %2s %7s %9s", "geometry", "D", "MB", "unit GB/s");
    for (const Copier& c : copiers) std::printf(" %11s", c.name.c_str());
    std::printf(" %7s\n", "floor");
    std::vector<std::string> csv;
    for (const Cell& c : cells) {
        // Exists only once Round has filled the cell, so at least one round is needed.
        const std::vector<double>& unit = c.seconds[0];
        const size_t ring = static_cast<size_t>(c.delay + o.spare);
        const double mb = static_cast<double>(SourceBytes(c.g) + ring * DestinationBytes(c.g)) / 1e6;
        std::printf("%-29s %2d %7.1f %9.2f", GeometryName(c.g).c_str(), c.delay, mb,
                    static_cast<double>(SourceBytes(c.g)) / Median(unit) / 1e9);
        double floor = 0;
        for (size_t v = 0; v < copiers.size(); ++v) {
            std::vector<double> units(unit.size());
            // Dividing within a repetition, before the median, lets a slowdown that hits both
            // copies cancel out: 0.6 ms over 0.5 ms gives 1.2. The + 1 skips the unit's list.
            for (size_t r = 0; r < unit.size(); ++r) units[r] = c.seconds[v + 1][r] / unit[r];
            const double cost = Median(units);
            // The first cost seeds the minimum; starting from the initial 0 would leave the floor
            // at 0.
            floor = v == 0 ? cost : std::min(floor, cost);
            std::printf(" %11.3f", cost);
            char line[160];
            std::snprintf(line, sizeof line, "csvline,%s,%ld,%ld,%ld,%d,%s,%.4f",
                          LayoutName(c.g.layout), static_cast<long>(c.g.width),
                          static_cast<long>(c.g.height), static_cast<long>(c.g.stride), c.delay,
                          copiers[v].name.c_str(), cost);
            csv.push_back(line);
        }
        std::printf(" %7.3f\n", floor);
        char line[160];
        std::snprintf(line, sizeof line, "csvline,%s,%ld,%ld,%ld,%d,floor,%.4f",
                      LayoutName(c.g.layout), static_cast<long>(c.g.width),
                      static_cast<long>(c.g.height), static_cast<long>(c.g.stride), c.delay, floor);
        csv.push_back(line);
    }
    std::fflush(stdout);
    if (o.csv) {
        std::printf("\n");
        for (const std::string& l : csv) std::printf("%s\n", l.c_str());
    }
    return true;
}

}  // namespace bench
