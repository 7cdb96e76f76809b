/*
 * Reaches into a CStrandel under the filter's own critical sections: the private allocator is read
 * under m_csAllocator, the sample queue, copy flags and delay under m_csQueue. Each lock ends with
 * the call, so a returned count or pointer can be out of date once the filter moves on.
 */
#include "tests/rig/strandel_probe.h"

#include "base/comptr.h"

ALLOCATOR_PROPERTIES StrandelProbe::PrivateAllocatorProperties(CStrandel* filter) {
    ALLOCATOR_PROPERTIES props = {-1, -1, -1, -1};
    CAutoLock lock(&filter->m_csAllocator);
    // Result ignored: props stays {-1...} when the allocator cannot say.
    if (filter->m_pPrivateAllocator != nullptr) {
        (void)filter->m_pPrivateAllocator->GetProperties(&props);
    }
    return props;
}

LONG StrandelProbe::PrivateFreeCount(CStrandel* filter) {
    CAutoLock lock(&filter->m_csAllocator);
    return filter->m_pPrivateAllocator != nullptr ? filter->m_pPrivateAllocator->GetFreeCount()
                                                  : -1;
}

CMemAllocator* StrandelProbe::PrivateAllocator(CStrandel* filter) {
    CAutoLock lock(&filter->m_csAllocator);
    return filter->m_pPrivateAllocator;
}

int StrandelProbe::HeldCount(CStrandel* filter) {
    CAutoLock lock(&filter->m_csQueue);
    return filter->m_SampleQueue.GetCount();
}

void StrandelProbe::SetCopyFlags(CStrandel* filter, DWORD flags) {
    CAutoLock lock(&filter->m_csQueue);
    filter->m_dwCopyFlags = flags;
}

void StrandelProbe::SetDelay(CStrandel* filter, LONG delay) {
    CAutoLock lock(&filter->m_csQueue);
    filter->m_lDelay = delay;
}

std::vector<BYTE*> StrandelProbe::PrivateBuffers(CStrandel* filter) {
    std::vector<BYTE*> out;
    // Keeping each sample here holds its buffer out of the free list, so the next GetBuffer
    // returns another: with three free, the fourth call ends the loop. Declared before the lock,
    // it is destroyed after it, so the samples are released outside m_csAllocator.
    std::vector<ComPtr<IMediaSample>> taken;
    CAutoLock lock(&filter->m_csAllocator);
    if (filter->m_pPrivateAllocator == nullptr) return out;
    for (;;) {
        ComPtr<IMediaSample> sample;
        // Without AM_GBF_NOWAIT the call after the last free buffer would block with m_csAllocator
        // held.
        if (filter->m_pPrivateAllocator->GetBuffer(sample.put(), nullptr, nullptr,
                                                   AM_GBF_NOWAIT) != S_OK) {
            break;  // all taken (VFW_E_TIMEOUT) or not committed
        }
        BYTE* data = nullptr;
        // Result ignored: a sample without a pointer is simply not listed.
        (void)sample->GetPointer(&data);
        if (data != nullptr) out.push_back(data);
        taken.push_back(std::move(sample));
    }
    return out;  // taken's samples go back to the allocator here
}
