// Bench-only variants of the row copiers, raced against the filter's own so
// that a change is measured before it is made in filter/. All but rowwise
// merge packed rows into one copy, as the filter does, and differ in how
// they copy the rows of a padded destination. Listed by default:
//   rowwise     one memcpy per row, never merged: what merging saves
//               (4K-aliasing on short packed rows, cold)
//   control     the contiguous memcpy again: the baseline against itself,
//               i.e. the noise floor of this run
//   previous    the filter's copy before it chose its movers by CPU:
//               onecopy, short-sse2 and large-nt together
//   flat-movsb  the frame's bytes as one flat block by one `rep movsb`,
//   flat-stream and by 32-byte streaming stores (16 without AVX2): with
//               memcpy, the fastest copies of those bytes this CPU has,
//               hot and cold; the filter's copy is judged against the
//               fastest of the three (flat: like the baseline)
// Exploratory, listed with --all (or by name with --only):
//   sse2        an inline loop of 16-byte unaligned loads and stores per
//               row, no call per row
//   short-sse2  that loop for rows under 1 KiB, memcpy for longer rows
//   movsb       `rep movsb` per row (fast on CPUs with FSRM/ERMS)
//   movsb-pf2   `rep movsb` per row, each line of the row two ahead
//               prefetched first (source for reading, destination for
//               writing); rows are never merged
//   movsb-head2 the same with only the first two lines of that row
//   avx         32-byte loads and stores per row, when the CPU has AVX
//   antialias   memcpy per row, except rows whose destination lies just
//               ahead of the source modulo 4096 (4K-aliasing), which an
//               inline loop copies from the end (measured: no gain)
//   stream      16-byte streaming (non-temporal) stores for every row:
//               what bypassing the cache buys cold and costs hot
//   large-nt    streaming stores only for frames of 8 MiB and more (rows of
//               1 KiB and more), the filter's copy otherwise
//   sse2-only   the filter's copy with the methods of a CPU that has
//               neither AVX2 nor fast strings (block_copy.h)
//   no-strings  the same for a CPU with AVX2 but no fast strings
//   flat-pieces the baseline's contiguous block cut where the frame's rows
//               end, each piece one `rep movsb`: no padding, only the
//               pieces (writes a flat block, like the baseline)
//   flat-loop   the baseline's block with the filter's short-row loop
//               instead of memcpy (flat as well)
//   stream-all  the filter's copy with every frame streamed,
//   stream-none or none (block_copy.h chooses by the cache's size)
//   stream16    the filter's copy with 16-byte streaming stores where it
//               streams, as before it had 32-byte ones
//   by-extent   the filter's copy as it chose streaming before it read the
//               cache's size: destinations of 8 MiB and more, 16-byte
//               stores, packed frames still by `rep movsb`
//   onecopy     the filter's copy, but a frame whose pitch equals its width
//               (one block on both sides, YV12's chroma included) as one
//               memcpy instead of one per plane
#pragma once

#include <vector>

#include "bench/copiers.h"

namespace bench {

std::vector<Copier> VariantCopiers();

}  // namespace bench
