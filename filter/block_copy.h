// The byte movers behind the row copiers, chosen by the shape of a copy.
//
// memcpy is the right tool for long runs held in the cache. Two shapes do
// better with something else (measured in bench/):
//   - short rows (under 1 KiB) between padded pitches: a call per row costs
//     more than the copy, so they go with inline 16-byte loads and stores;
//   - frames too large to stay in the cache (8 MiB and more written): the
//     destination goes straight to memory with streaming stores, without
//     being read first. Such a copy ends with StreamFence() so the frame is
//     in memory before the buffer is handed on.
// Every access stays inside [dst, dst + bytes) and [src, src + bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"

// Rows shorter than this go with CopyShortRow.
constexpr size_t kShortRowBytes = 1024;
// A destination extent from which a frame is written with streaming stores,
// and the shortest row worth streaming (shorter ones lose against memcpy).
constexpr uint64_t kStreamFrameBytes = uint64_t{8} << 20;
constexpr size_t kStreamRowBytes = 1024;

void CopyShortRow(BYTE* dst, const BYTE* src, size_t bytes);
void StreamRow(BYTE* dst, const BYTE* src, size_t bytes);
void StreamFence();
