// The byte movers behind the row copiers, and which of them this CPU gets.
//
// A frame is copied in one of three shapes, and each shape has its mover
// (what each costs was measured in bench/, see bench/RESULTS.md):
//   - rows of a padded destination, under 4 KiB: an inline vector loop
//     (AVX2 where the CPU has it, else SSE2) whose last block overlaps the
//     one before, instead of a library call and a tail loop per row;
//   - packed frames (one block on both sides) and rows of 4 KiB and more:
//     `rep movsb` where the CPU has fast strings (ERMS and FSRM). One long
//     `rep movsb` is the fastest copy measured there, ahead of the C
//     library's memcpy on blocks above the L2 size. Elsewhere: memcpy;
//   - frames that the last-level cache cannot keep together with their
//     source (row_copy.cpp says how much of it they may take): streaming
//     stores on whole destination lines (32 bytes a store with AVX2, else
//     16), so the destination goes to memory without being read first and
//     does not push the source out. Such a copy ends with the methods'
//     fence so the frame is in memory before the buffer is handed on.
// The choice is made once, from CPUID, when the module loads: the features
// and the size of the last-level cache. SSE2 is part of x86-64; a 32-bit
// build asks CPUID for it too. Other targets use memcpy for every shape.
//
// Every mover reads only [src, src + bytes) and writes only
// [dst, dst + bytes); source and destination do not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/platform.h"

// Padded rows from this length on go with CopyMethods::longRow.
constexpr size_t kLongRowBytes = 4096;
// The shortest row worth streaming (shorter ones lose against ordinary
// stores, as each leaves partial lines).
constexpr size_t kStreamRowBytes = 1024;
// The last-level cache assumed when CPUID does not tell its size.
constexpr uint64_t kAssumedCacheBytes = uint64_t{16} << 20;

using ByteMover = void (*)(BYTE* dst, const BYTE* src, size_t bytes);

// What the copy cares about in the CPU it runs on.
struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;         // and the OS saves the AVX state
    bool fastStrings = false;  // ERMS and FSRM: `rep movsb` fast for any length
    uint64_t cacheBytes = 0;   // the largest data cache CPUID describes; 0: not told
};

CpuFeatures DetectCpuFeatures();

// The mover for each shape of a copy.
struct CopyMethods {
    ByteMover row;        // a padded row under kLongRowBytes
    ByteMover longRow;    // a padded row of kLongRowBytes and more
    ByteMover block;      // a packed frame, whole, that is not streamed
    ByteMover bigBlock;   // a packed frame, whole, that is streamed
    ByteMover streamRow;  // a padded row of kStreamRowBytes and more of a streamed frame
    void (*fence)();      // after a streamed frame
    // The last-level cache's size: what decides which frames are streamed
    // (row_copy.cpp).
    uint64_t streamFrom;
};

// The methods for a CPU with these features.
CopyMethods CopyMethodsFor(const CpuFeatures& features);
// The methods for this CPU, chosen when the module loads.
const CopyMethods& ChosenCopyMethods();

// Every mover this build has that this CPU can run, by name: for tests and
// benchmarks, which exercise each one whichever is chosen.
struct NamedMover {
    const char* name;
    ByteMover move;
    bool streams;  // weakly ordered stores: fence afterwards
};
std::vector<NamedMover> UsableMovers();
