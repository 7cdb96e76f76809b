// TestAllocator (IMemAllocator) and TestSample (IMediaSample) for tests.
//
// Every buffer is its own heap block that ends exactly at cbBuffer, so a
// sanitizer or valgrind catches any write past a sample. Knobs let a test
// grant less than asked, make calls fail, and count what the code under test
// did with the samples. Deliberate deviation from a real allocator: GetBuffer
// never waits; with no free buffer it returns VFW_E_TIMEOUT, since the
// harness is single-threaded and a wait would only hang the test; the knob
// waitIgnoringNoWait makes it wait, whatever the flags, as an allocator
// that ignores AM_GBF_NOWAIT does.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"
#include "tests/harness/media_types.h"

namespace harness {

class TestAllocator;

// Faults a sample can be told to show.
struct SampleFaults {
    std::optional<HRESULT> isSyncPoint;      // returned by IsSyncPoint instead
    std::optional<HRESULT> isPreroll;        // returned by IsPreroll instead
    std::optional<HRESULT> isDiscontinuity;  // returned by IsDiscontinuity instead
    bool nullPointer = false;                // GetPointer stores null ...
    HRESULT pointerResult = S_OK;            // ... and returns this
    bool noSample2 = false;                  // QueryInterface refuses IMediaSample2
};

// A call made to fail: always, or only the next time.
struct Fault {
    HRESULT hr = S_OK;
    bool once = false;
    // The HRESULT to return now (S_OK: behave normally); consumes a one-shot.
    HRESULT Take();
};

class TestSample final : public IMediaSample2 {
public:
    // A sample owned by nobody: deleted at its last Release. size bytes, all
    // zero, actual data length = size.
    static ComPtr<TestSample> MakeStandalone(LONG size);
    // The TestSample behind an IMediaSample, or null if it is someone else's.
    static ComPtr<TestSample> From(IMediaSample* sample);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last Release hands an allocator's sample back to it (properties
    // reset); a Release past zero is counted there, never underflows.
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2. GetProperties copies the first cbProperties bytes (at
    // most the whole structure) and sets cbData to that count; pMediaType
    // points at the sample's own type, valid while the sample is held.
    // SetProperties needs at least the fields up to tStop (E_INVALIDARG);
    // pbBuffer and cbBuffer are read-only and ignored.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    void SetFaults(const SampleFaults& faults);
    // The type it carries is the one its allocator put on it when handing
    // it out (PutTypeOnNextSample: a renderer's layout), not one set since.
    bool TypedByAllocator() const;
    // The whole buffer, for tests (valid while the sample's memory lives).
    BYTE* Data() const { return m_data; }
    TestAllocator* Allocator() const { return m_allocator; }

private:
    friend class TestAllocator;
    // Null if the memory cannot be had. align: a power of two.
    static TestSample* New(TestAllocator* allocator, LONG size, LONG align, LONG prefix);
    TestSample(TestAllocator* allocator, LONG size);
    ~TestSample();

    void ResetProperties();  // caller holds m_lock or owns the sample alone

    TestAllocator* const m_allocator;  // null for a standalone sample
    std::atomic<ULONG> m_cRef{0};

    // The heap block, aligned to m_blockAlign; m_data = block + padding for
    // alignment + cbPrefix, and m_data + m_size is the block's end. Fixed
    // after construction.
    void* m_block = nullptr;
    size_t m_blockAlign = 0;
    BYTE* m_data = nullptr;
    const LONG m_size;

    mutable CCritSec m_lock;  // guards everything below
    bool m_timeValid = false, m_stopValid = false, m_mediaTimeValid = false;
    REFERENCE_TIME m_start = 0, m_stop = 0;
    LONGLONG m_mediaStart = 0, m_mediaStop = 0;
    bool m_sync = false, m_preroll = false, m_discontinuity = false;
    LONG m_actual = 0;
    DWORD m_typeSpecificFlags = 0;
    DWORD m_streamId = 0;  // AM_STREAM_MEDIA
    std::optional<TestMediaType> m_type;
    bool m_typedByAllocator = false;  // m_type from PutTypeOnNextSample
    SampleFaults m_faults;
};

struct AllocatorKnobs {
    std::optional<LONG> maxBuffers;     // grant at most this many buffers
    std::optional<LONG> maxBufferSize;  // grant at most this cbBuffer
    // Each fault is taken before any other check of its call.
    Fault setProperties;
    Fault commit;
    Fault getBuffer;
    SampleFaults sampleFaults;          // applied to every sample handed out
    // Runs inside each GetBuffer that hands a buffer out, with it, on the
    // caller's thread and without the allocator's lock: a test holds the
    // caller there while another thread acts, or sees what it handed out.
    std::function<void(IMediaSample*)> whileHandingOut;
    // GetBuffer waits for a free buffer (until a Decommit), AM_GBF_NOWAIT
    // or not.
    bool waitIgnoringNoWait = false;
};

class TestAllocator final : public IMemAllocator {
public:
    static ComPtr<TestAllocator> Create();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMemAllocator. Any thread; each takes m_lock.
    // Refuses while committed (VFW_E_ALREADY_COMMITTED) or with samples out
    // (VFW_E_BUFFERS_OUTSTANDING); cbAlign must be a power of two up to 64K
    // (VFW_E_BADALIGN); negative values are E_INVALIDARG.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates the buffers: VFW_E_SIZENOTSET before SetProperties or with no
    // buffers or zero size granted, E_OUTOFMEMORY above 256 MB in all.
    STDMETHODIMP Commit() override;
    // Frees the buffers at once if all are back, else when the last returns.
    STDMETHODIMP Decommit() override;
    // Never waits (unless waitIgnoringNoWait): VFW_E_TIMEOUT with no free
    // buffer, VFW_E_NOT_COMMITTED when not committed.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    // Samples come back through their own last Release, so a caller of
    // ReleaseBuffer is misusing the allocator: the call is only counted
    // (ReleaseBufferCalls) and returns S_OK.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // The next sample handed out carries this type (once), as a renderer
    // puts its layout on a buffer. Thread-safe.
    void PutTypeOnNextSample(const TestMediaType& type);
    // Knobs and counters for tests. Thread-safe.
    void SetKnobs(const AllocatorKnobs& knobs);
    AllocatorKnobs Knobs() const;
    bool IsCommitted() const;
    LONG Outstanding() const;         // samples handed out and not back
    LONG OutstandingAtDecommit() const;  // ... when Decommit was last called
    LONG Waiting() const;             // GetBuffer calls waiting now
    LONG BuffersAllocated() const;    // sample buffers currently in memory
    LONG GetBufferCalls() const;      // every GetBuffer call, failed ones too
    LONG OverReleases() const;        // Releases on a sample already back
    LONG ReleaseBufferCalls() const;
    DWORD LastGetBufferFlags() const;
    ALLOCATOR_PROPERTIES Requested() const;  // last SetProperties request
    ALLOCATOR_PROPERTIES Granted() const;    // what it holds now

private:
    friend class TestSample;
    TestAllocator();
    ~TestAllocator();

    // A sample's count reached zero: put it back. Called without m_lock.
    void ReturnSample(TestSample* sample);
    void CountOverRelease();
    void FreeBuffersIfIdle();  // caller holds m_lock
    // Until a buffer is free or the allocator is decommitted; caller holds
    // m_lock once.
    void WaitForFreeBuffer();

    std::atomic<ULONG> m_cRef{0};

    mutable CCritSec m_lock;  // guards everything below
    AllocatorKnobs m_knobs;
    std::optional<TestMediaType> m_nextType;  // for the next GetBuffer
    bool m_propertiesSet = false;
    bool m_committed = false;
    ALLOCATOR_PROPERTIES m_requested = {0, 0, 0, 0};
    ALLOCATOR_PROPERTIES m_granted = {0, 0, 0, 0};
    std::vector<TestSample*> m_samples;  // owned; all buffers in memory
    std::vector<TestSample*> m_free;     // those of m_samples not handed out
    LONG m_getBufferCalls = 0;
    LONG m_outstandingAtDecommit = 0;
    LONG m_waiting = 0;
    LONG m_overReleases = 0;
    LONG m_releaseBufferCalls = 0;
    DWORD m_lastFlags = 0;
};

}  // namespace harness
