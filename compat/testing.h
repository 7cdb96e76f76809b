// Hooks that let host tests reach paths the real platform only takes under
// stress. Host builds only: nothing on Windows provides them, so a test that
// uses them is compiled for the host alone.
#pragma once

#include <cstddef>
#include <string>

namespace compat_testing {

// Lets the next n task-memory allocations (CoTaskMemAlloc, and
// CoTaskMemRealloc to a non-zero size) succeed and makes the one after them
// fail, once. n = 0 fails the very next one. Replaces any pending fault.
void FailTaskMemAllocAfter(size_t n);

// Cancels a pending task-memory fault.
void ResetFaults();

// Task-memory blocks allocated and not yet freed, across all threads. A test
// compares it before and after to prove an operation frees what it took.
size_t TaskMemBlocksOutstanding();

}  // namespace compat_testing

namespace compat_testing {

// From now on OutputDebugStringA keeps its text for TakeDebugOutput instead
// of writing it to standard error; stop = true writes to standard error again.
void CaptureDebugOutput(bool stop = false);

// Everything OutputDebugStringA was given since the last call, in order.
std::string TakeDebugOutput();

}  // namespace compat_testing
