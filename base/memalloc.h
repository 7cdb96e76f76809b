// CMemAllocator: the kit's IMemAllocator over ordinary heap memory.
//
// SetProperties fixes the count and size of the buffers, Commit allocates
// them (one allocation per buffer, its data start aligned as asked),
// GetBuffer hands out CMediaSamples, and each sample's last Release brings
// it back. Decommit stops the hand-out at once and wakes every waiting
// GetBuffer, but the memory stays until the last outstanding sample is back;
// each outstanding sample also holds a reference on the allocator, so
// neither outlives what it points to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/mediasample.h"
#include "base/platform.h"
#include "base/unknown.h"

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    // Most buffers one allocator will hold; larger counts are refused
    // rather than attempted.
    static constexpr LONG kMaxBuffers = 1 << 16;

    // Nothing here can fail, so phr is left alone (it may be null).
    CMemAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr);
    ~CMemAllocator() override;

    // The class factory's constructor: a new allocator with no reference
    // yet, or null with *phr E_OUTOFMEMORY.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN

    // Any thread. Adds IID_IMemAllocator to CUnknown's answers.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator. Called by pins on any thread (connection, state change
    // and streaming threads); each takes the allocator's lock itself, so
    // the caller must not hold it.

    // Validates and grants pRequest, writing what was granted to pActual:
    // E_POINTER, VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING,
    // E_INVALIDARG (negative fields, or a buffer too large to describe),
    // VFW_E_BADALIGN (cbAlign not a power of two), E_OUTOFMEMORY (more than
    // kMaxBuffers). cbBuffer grows so that cbPrefix + cbBuffer is a multiple
    // of cbAlign.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    // The granted properties (all zero before the first SetProperties).
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates the buffers: S_OK (also when already committed, or when the
    // memory of a pending decommit is still there), VFW_E_SIZENOTSET without
    // a buffer count and size, E_OUTOFMEMORY (left uncommitted).
    STDMETHODIMP Commit() override;
    // Stops handing out buffers and wakes waiting GetBuffer calls; frees the
    // memory once no sample is out. Always S_OK.
    STDMETHODIMP Decommit() override;
    // A free sample with one reference, waiting for one unless dwFlags has
    // AM_GBF_NOWAIT (then VFW_E_TIMEOUT). VFW_E_NOT_COMMITTED when not
    // committed or decommitted while waiting; E_POINTER. The times are set
    // on the sample when both are given.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    // Takes back a sample of ours that holds no reference any more (the
    // sample's last Release does this itself). E_POINTER, E_INVALIDARG for a
    // sample not ours, not out, or still referenced.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // Not of IMemAllocator: changes the buffer count while committed, with
    // samples out, without touching them. Growing allocates the new buffers
    // (all or none: on E_OUTOFMEMORY the allocator is as it was); shrinking
    // frees free buffers now and the rest as they come back. Uncommitted, it
    // only records the count. E_INVALIDARG for a count outside 1..kMaxBuffers
    // or before SetProperties. Any thread; takes the allocator's lock.
    HRESULT Resize(LONG cBuffers);
    // Bytes of buffer memory held now, and that one buffer takes (prefix
    // and alignment included; 0 before SetProperties). Any thread.
    int64_t AllocatedBytes() const;
    int64_t BytesPerBuffer() const;

    // Samples currently on the free list. Any thread; for tests and
    // diagnostics.
    LONG GetFreeCount() const;
    // GetBuffer calls blocked waiting for a sample. Any thread; for tests and
    // diagnostics.
    LONG GetWaiterCount() const;

private:
    friend class CMediaSample;

    struct Slot {
        CMediaSample* sample;
        void* block;  // the aligned allocation holding the sample's buffer
    };

    // Called by a sample's last Release, any thread, lock not held.
    void ReturnSample(CMediaSample* sample);
    // All with m_lock held.
    HRESULT AllocBuffers();
    // Adds buffers until there are `count`; on failure removes the ones it
    // added and answers E_OUTOFMEMORY.
    HRESULT AddBuffers(size_t count);
    // Frees free buffers while there are more than m_props.cBuffers.
    void TrimFreeBuffers();
    // Frees one buffer (its sample must be free and off the free list).
    void FreeSlot(size_t index);
    // The memory of one buffer as granted.
    int64_t EachBuffer() const;
    void FreeBuffers();

    mutable std::mutex m_lock;
    // Signalled, under m_lock, when a sample comes back or on Decommit.
    std::condition_variable m_changed;

    // All guarded by m_lock.
    ALLOCATOR_PROPERTIES m_props{};
    bool m_propsSet = false;
    bool m_committed = false;
    LONG m_outstanding = 0;       // samples handed out and not yet back
    unsigned long long m_decommits = 0;  // Decommit calls that took effect
    LONG m_waiters = 0;           // GetBuffer calls inside m_changed.wait
    std::vector<Slot> m_slots;    // every buffer, while memory is held
    std::vector<CMediaSample*> m_free;  // capacity reserved for all slots
};
