// StrandelProbe: what the tests, the fuzz targets and the benchmarks read
// or set inside a CStrandel that no interface shows (CStrandel names this
// class a friend). One definition for every program that links the rig.
#pragma once

#include <vector>

#include "filter/strandel.h"

class StrandelProbe {
public:
    // The private allocator's properties; {-1, -1, -1, -1} when it cannot say.
    static ALLOCATOR_PROPERTIES PrivateAllocatorProperties(CStrandel* filter);
    // Free private buffers; -1 without a private allocator.
    static LONG PrivateFreeCount(CStrandel* filter);
    // The private allocator itself, no reference added (fault tests
    // decommit it under the filter).
    static CMemAllocator* PrivateAllocator(CStrandel* filter);
    // Frames held in the line.
    static int HeldCount(CStrandel* filter);
    // The copy flags of a filter that is not connected (IVLStatus needs a
    // connected input to write them).
    static void SetCopyFlags(CStrandel* filter, DWORD flags);
    // A delay the settings interface would refuse.
    static void SetDelay(CStrandel* filter, LONG delay);
    // The data of every free private buffer, taken out and handed back at
    // once. Call while the filter holds no frame: held buffers are not listed.
    static std::vector<BYTE*> PrivateBuffers(CStrandel* filter);
};
