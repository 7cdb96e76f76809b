// The delay line's footprint without the filter around it: what a copy of
// one frame costs when, as in a graph with a delay of D, the source is the
// same buffer every frame and the destination is the next of D + 1
// renderer buffers taken in turn: the line holds D, and Wine's allocators
// hand out the buffer freed last, the one the renderer let go of after the
// frame before (counted in the graph: D + 1 distinct buffers a frame
// cycle, of the D + 2 granted). Each figure is in units of the filter's
// own copy of the frame into one destination (the graph benchmark's unit),
// timed beside it in the same repetition; the fastest of the contenders at
// a footprint is the floor a copy of that frame there cannot go below on
// this machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/copiers.h"

namespace bench {

struct LineOptions {
    int rounds = 3;         // passes over the whole table
    int reps = 15;          // repetitions per case in each round
    double batchMs = 2.0;   // each timed batch lasts about this long (at least one ring)
    int spare = 1;          // destinations beyond D: the one the renderer gave back
    uint32_t seed = 12345;  // for the interleaving order
    bool csv = false;
};

// The delays the table covers.
constexpr int kLineDelays[] = {0, 1, 3, 8};

// Times `copiers` (the filter's own copies as the line makes them: while
// it holds frames, `delaying`) over every delay at 1080p and 4K, YUY2 and
// YV12, packed and at the wider pitch, and prints the table (and, with
// csv, one "csvline,..." line per figure). False when the buffers cannot
// be had.
bool RunLineFootprint(const LineOptions& o, const std::vector<Copier>& copiers);

// The copiers the table races: the baseline, the filter's copy and the
// flat references (flat-movsb, flat-stream) of `available`, or, when
// `only` names copiers, those of them (and the baseline and the filter's).
std::vector<Copier> LineCopiers(const std::vector<Copier>& available, const std::string& only);

}  // namespace bench
