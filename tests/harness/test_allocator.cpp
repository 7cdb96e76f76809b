/*
 * Hands out pooled media samples whose memory and failures a test controls, and records how the
 * code under test used them. SetProperties fixes the granted sizes, Commit builds one heap block
 * per sample, and GetBuffer takes a sample from the free list with its count at one and a
 * reference on the allocator. The sample's last Release leads to ReturnSample, which resets it,
 * puts it back on the free list and drops that reference. Decommit frees the pool once no sample
 * is out. Where both locks are needed, the allocator's is taken before the sample's.
 */
#include "tests/harness/test_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <new>
#include <thread>

namespace harness {
namespace {

// Private interface id: QueryInterface with it tells our samples from
// anybody else's without RTTI across module boundaries.
const GUID kIidTestSample = {0x6b1f3c2e, 0x52a4, 0x4d7e, {0x9c, 0x0b, 0x3f, 0x71, 0x2e, 0x88, 0xa4, 0x15}};

// 65536, the largest cbAlign SetProperties accepts.
constexpr LONG kMaxAlign = 1 << 16;
// Commit refuses more than this in total, so a filter asking for absurd
// sizes gets E_OUTOFMEMORY instead of exhausting the test machine.
constexpr long long kMaxTotalBytes = 256LL * 1024 * 1024;

// A power of two has a single bit set, so clearing the lowest one leaves zero: 8 & 7 is 0, but 12
// & 11 is 8. The v > 0 test rejects zero and negative values.
bool IsPowerOfTwo(LONG v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Callers hold the allocator's lock, so two threads cannot both consume a one-shot. They act on
// the result only when it is FAILED; a success code set here changes nothing.
HRESULT Fault::Take() {
    const HRESULT r = hr;
    if (once) hr = S_OK;
    return r;
}

// ---- TestSample ------------------------------------------------------------

TestSample::TestSample(TestAllocator* allocator, LONG size) : m_allocator(allocator), m_size(size) {
    // No lock is needed: nobody else can see the sample yet.
    ResetProperties();
}

TestSample::~TestSample() {
    // Aligned new needs the matching aligned delete, so the alignment is kept beside the block.
    // The block is null when New could not get the memory.
    if (m_block) ::operator delete[](m_block, std::align_val_t(m_blockAlign));
}

// Returns the sample with a count of zero; the caller must take the first reference or delete it.
TestSample* TestSample::New(TestAllocator* allocator, LONG size, LONG align, LONG prefix) {
    // Lead bytes make data = block + lead + prefix aligned while the block
    // ends exactly at data + size.
    const size_t a = static_cast<size_t>(std::max<LONG>(align, 1));
    const size_t pre = static_cast<size_t>(prefix);
    // With align 16 and prefix 4, lead is (16 - 4) % 16 = 12, so data starts 16 bytes into the
    // block. With prefix 0 the outer modulo turns 16 into 0, so no bytes are wasted.
    const size_t lead = (a - pre % a) % a;
    const size_t total = lead + pre + static_cast<size_t>(size);

    auto* s = new (std::nothrow) TestSample(allocator, size);
    if (!s) return nullptr;
    // Raising the block's alignment keeps data aligned to a, since the larger of two powers of two
    // is a multiple of the smaller.
    s->m_blockAlign = std::max(a, alignof(std::max_align_t));
    s->m_block = ::operator new[](total, std::align_val_t(s->m_blockAlign), std::nothrow);
    if (!s->m_block) {
        delete s;
        return nullptr;
    }
    s->m_data = static_cast<BYTE*>(s->m_block) + lead + pre;
    // Clears the lead and prefix bytes as well as the data.
    std::memset(s->m_block, 0, total);
    s->ResetProperties();
    return s;
}

ComPtr<TestSample> TestSample::MakeStandalone(LONG size) {
    // A negative size becomes an empty buffer. Align 1 and prefix 0 give no lead, so data is the
    // start of the block.
    TestSample* s = New(nullptr, std::max<LONG>(size, 0), 1, 0);
    return ComPtr<TestSample>(s);  // AddRef takes the count from 0 to 1
}

ComPtr<TestSample> TestSample::From(IMediaSample* sample) {
    if (!sample) return nullptr;
    void* p = nullptr;
    if (FAILED(sample->QueryInterface(kIidTestSample, &p)) || !p) return nullptr;
    // QueryInterface stored an IMediaSample2 pointer, so the void pointer must go back through
    // that same type before the downcast. Attach takes over the reference QueryInterface added.
    return ComPtr<TestSample>::Attach(static_cast<TestSample*>(static_cast<IMediaSample2*>(p)));
}

// The length goes back to the full buffer, not to zero. The buffer's bytes are left alone, so a
// reused sample still holds what was last written to it.
void TestSample::ResetProperties() {
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_start = m_stop = 0;
    m_mediaStart = m_mediaStop = 0;
    m_sync = m_preroll = m_discontinuity = false;
    m_actual = m_size;
    m_typeSpecificFlags = 0;
    m_streamId = AM_STREAM_MEDIA;
    m_type.reset();
    m_typedByAllocator = false;
    m_faults = SampleFaults();
}

bool TestSample::TypedByAllocator() const {
    CAutoLock lock(&m_lock);
    return m_typedByAllocator;
}

void TestSample::SetFaults(const SampleFaults& faults) {
    CAutoLock lock(&m_lock);
    m_faults = faults;
}

// The private id is answered even when noSample2 hides IMediaSample2, so From still recognises
// such a sample.
STDMETHODIMP TestSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    bool sample2 = false;
    {
        CAutoLock lock(&m_lock);
        sample2 = !m_faults.noSample2;
    }
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample) ||
        IsEqualGUID(riid, kIidTestSample) || (sample2 && IsEqualGUID(riid, IID_IMediaSample2))) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestSample::AddRef() { return ++m_cRef; }

// A plain decrement would wrap below zero on an extra Release. The loop lowers the count only from
// a value it has seen to be non-zero, and a failed exchange reloads cur and tests again. From 2 it
// stores 1 and returns 1; from 1 it stores 0 and gives the sample up.
STDMETHODIMP_(ULONG) TestSample::Release() {
    ULONG cur = m_cRef.load();
    do {
        if (cur == 0) {
            // Released more often than referenced: count it, keep the count
            // at zero so the sample is not returned a second time.
            if (m_allocator) m_allocator->CountOverRelease();
            return 0;
        }
    } while (!m_cRef.compare_exchange_weak(cur, cur - 1));
    if (cur > 1) return cur - 1;
    if (m_allocator) {
        // This may free the sample, so no member may be touched afterwards.
        m_allocator->ReturnSample(this);
    } else {
        delete this;
    }
    return 0;
}

STDMETHODIMP TestSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    CAutoLock lock(&m_lock);
    // pointerResult defaults to S_OK, so a caller that checks only the HRESULT meets a null
    // pointer on an apparent success.
    if (m_faults.nullPointer) {
        *ppBuffer = nullptr;
        return m_faults.pointerResult;
    }
    *ppBuffer = m_data;
    return S_OK;
}

STDMETHODIMP_(LONG) TestSample::GetSize() { return m_size; }

STDMETHODIMP TestSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Both outputs are left unwritten in this case.
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    // This is a success code: a start of 100 without a stop gives 100 and 101.
    if (!m_stopValid) {
        // The documented stand-in for a missing stop; unsigned, so a start
        // at the top of the range cannot overflow.
        *pTimeEnd = static_cast<REFERENCE_TIME>(static_cast<unsigned long long>(m_start) + 1u);
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_stop;
    return S_OK;
}

STDMETHODIMP TestSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    CAutoLock lock(&m_lock);
    m_timeValid = pTimeStart != nullptr;
    // A stop without a start is dropped, so m_stopValid implies m_timeValid.
    m_stopValid = m_timeValid && pTimeEnd != nullptr;
    m_start = m_timeValid ? *pTimeStart : 0;
    m_stop = m_stopValid ? *pTimeEnd : 0;
    return S_OK;
}

STDMETHODIMP TestSample::IsSyncPoint() {
    CAutoLock lock(&m_lock);
    if (m_faults.isSyncPoint) return *m_faults.isSyncPoint;
    return m_sync ? S_OK : S_FALSE;
}

STDMETHODIMP TestSample::SetSyncPoint(BOOL bIsSyncPoint) {
    CAutoLock lock(&m_lock);
    m_sync = bIsSyncPoint != FALSE;
    return S_OK;
}

STDMETHODIMP TestSample::IsPreroll() {
    CAutoLock lock(&m_lock);
    if (m_faults.isPreroll) return *m_faults.isPreroll;
    return m_preroll ? S_OK : S_FALSE;
}

STDMETHODIMP TestSample::SetPreroll(BOOL bIsPreroll) {
    CAutoLock lock(&m_lock);
    m_preroll = bIsPreroll != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) TestSample::GetActualDataLength() {
    CAutoLock lock(&m_lock);
    return m_actual;
}

STDMETHODIMP TestSample::SetActualDataLength(LONG lActual) {
    // m_size never changes, so it can be read before taking the lock. Zero and the full size are
    // both allowed.
    if (lActual < 0 || lActual > m_size) return VFW_E_BUFFER_OVERFLOW;
    CAutoLock lock(&m_lock);
    m_actual = lActual;
    return S_OK;
}

STDMETHODIMP TestSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    CAutoLock lock(&m_lock);
    // Having no type is a success with a null output, so callers must check the pointer or compare
    // with S_OK.
    if (!m_type) return S_FALSE;
    *ppMediaType = NewMediaTypeCopy(*m_type->get());
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP TestSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    CAutoLock lock(&m_lock);
    // Cleared even when the new type is null: whatever the sample carries from here on was not put
    // there by the allocator.
    m_typedByAllocator = false;
    if (!pMediaType) {
        m_type.reset();
        return S_OK;
    }
    m_type.emplace(*pMediaType);
    return S_OK;
}

STDMETHODIMP TestSample::IsDiscontinuity() {
    CAutoLock lock(&m_lock);
    if (m_faults.isDiscontinuity) return *m_faults.isDiscontinuity;
    return m_discontinuity ? S_OK : S_FALSE;
}

STDMETHODIMP TestSample::SetDiscontinuity(BOOL bDiscontinuity) {
    CAutoLock lock(&m_lock);
    m_discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP TestSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaStop;
    return S_OK;
}

STDMETHODIMP TestSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CAutoLock lock(&m_lock);
    // A null start clears the media time whatever pTimeEnd is.
    if (!pTimeStart) {
        m_mediaTimeValid = false;
        m_mediaStart = m_mediaStop = 0;
        return S_OK;
    }
    // Checked before anything is stored, so a refused call keeps the earlier media time.
    if (!pTimeEnd) return E_POINTER;
    m_mediaTimeValid = true;
    m_mediaStart = *pTimeStart;
    m_mediaStop = *pTimeEnd;
    return S_OK;
}

STDMETHODIMP TestSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    // A request for zero bytes succeeds even with a null pointer, so this test comes first.
    if (cbProperties == 0) return S_OK;
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    // A caller asking for 8 bytes gets 8 and sees cbData = 8; a larger request than the structure
    // is cut to its size.
    props.cbData = std::min<DWORD>(cbProperties, sizeof(props));
    {
        CAutoLock lock(&m_lock);
        props.dwTypeSpecificFlags = m_typeSpecificFlags;
        props.dwSampleFlags = (m_sync ? AM_SAMPLE_SPLICEPOINT : 0) | (m_preroll ? AM_SAMPLE_PREROLL : 0) |
                              (m_discontinuity ? AM_SAMPLE_DATADISCONTINUITY : 0) |
                              (m_type ? AM_SAMPLE_TYPECHANGED : 0) | (m_timeValid ? AM_SAMPLE_TIMEVALID : 0) |
                              (m_stopValid ? AM_SAMPLE_STOPVALID : 0);
        props.lActual = m_actual;
        props.tStart = m_start;
        props.tStop = m_stop;
        props.dwStreamId = m_streamId;
        // Not a copy: the sample still owns this type, so the caller must not free it, and a later
        // type change makes the pointer stale.
        props.pMediaType = m_type ? m_type->get() : nullptr;
    }
    // The buffer's address and size are fixed after construction and need no lock.
    props.pbBuffer = m_data;
    props.cbBuffer = m_size;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

STDMETHODIMP TestSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (!pbProperties) return E_POINTER;
    // dwStreamId is the first optional field; everything before it must be supplied.
    if (cbProperties < offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props;
    // Zeroing first gives the fields a short caller leaves out a defined value.
    std::memset(&props, 0, sizeof(props));
    std::memcpy(&props, pbProperties, std::min<DWORD>(cbProperties, sizeof(props)));
    // Validated before the first assignment, so a refused call leaves the sample unchanged.
    if (props.lActual < 0 || props.lActual > m_size) return VFW_E_BUFFER_OVERFLOW;

    // A field counts as supplied only when all its bytes lie within cbProperties; a partly covered
    // one is ignored.
    const auto covers = [cbProperties](size_t offset, size_t size) { return cbProperties >= offset + size; };
    CAutoLock lock(&m_lock);
    m_typeSpecificFlags = props.dwTypeSpecificFlags;
    m_sync = (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
    m_preroll = (props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
    m_discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    m_timeValid = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    m_stopValid = m_timeValid && (props.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    m_start = m_timeValid ? props.tStart : 0;
    m_stop = m_stopValid ? props.tStop : 0;
    m_actual = props.lActual;
    // A shorter structure keeps the current stream id instead of setting it to the zero filled in
    // above.
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof(props.dwStreamId))) {
        m_streamId = props.dwStreamId;
    }
    // Without the type-changed flag the current type stays. With the flag, a null pointer removes
    // it.
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof(props.pMediaType)) &&
        (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0) {
        if (props.pMediaType) {
            m_type.emplace(*props.pMediaType);
        } else {
            m_type.reset();
        }
    }
    return S_OK;
}

// ---- TestAllocator ---------------------------------------------------------

TestAllocator::TestAllocator() = default;

TestAllocator::~TestAllocator() {
    // Every handed-out sample holds a reference on us, so all are back here.
    for (TestSample* s : m_samples) delete s;
}

ComPtr<TestAllocator> TestAllocator::Create() { return ComPtr<TestAllocator>(new TestAllocator()); }

STDMETHODIMP TestAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
        *ppv = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestAllocator::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) TestAllocator::Release() {
    // The result is kept in a local because the member is gone after the delete.
    const ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP TestAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    // Copied before anything is written to pActual.
    const ALLOCATOR_PROPERTIES req = *pRequest;  // pActual may alias pRequest
    CAutoLock lock(&m_lock);
    const HRESULT fault = m_knobs.setProperties.Take();
    if (FAILED(fault)) return fault;
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    // Samples remain here after a Decommit while some are still out; their sizes must not change
    // under them.
    if (!m_samples.empty()) return VFW_E_BUFFERS_OUTSTANDING;
    if (req.cBuffers < 0 || req.cbBuffer < 0 || req.cbPrefix < 0) return E_INVALIDARG;
    // Zero is refused too, so a caller must ask for at least 1.
    if (!IsPowerOfTwo(req.cbAlign) || req.cbAlign > kMaxAlign) return VFW_E_BADALIGN;

    m_requested = req;
    m_granted = req;
    // A request for 8 buffers with maxBuffers 3 is granted 3, and still succeeds. A negative knob
    // counts as 0, which Commit then refuses with VFW_E_SIZENOTSET.
    if (m_knobs.maxBuffers) m_granted.cBuffers = std::min(req.cBuffers, std::max<LONG>(*m_knobs.maxBuffers, 0));
    if (m_knobs.maxBufferSize) m_granted.cbBuffer = std::min(req.cbBuffer, std::max<LONG>(*m_knobs.maxBufferSize, 0));
    m_propertiesSet = true;
    *pActual = m_granted;
    return S_OK;
}

STDMETHODIMP TestAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pProps = m_granted;
    return S_OK;
}

STDMETHODIMP TestAllocator::Commit() {
    CAutoLock lock(&m_lock);
    const HRESULT fault = m_knobs.commit.Take();
    if (FAILED(fault)) return fault;
    if (m_committed) return S_OK;
    if (!m_propertiesSet || m_granted.cBuffers <= 0 || m_granted.cbBuffer <= 0) return VFW_E_SIZENOTSET;

    if (m_samples.empty()) {
        // Values are non-negative and below 2^31, so the products fit.
        const long long each = static_cast<long long>(m_granted.cbBuffer) + m_granted.cbPrefix + m_granted.cbAlign;
        // cbAlign is an upper bound for the lead bytes. 64 buffers of 4194304 bytes with align 1
        // and no prefix come to 268435520, 64 over the limit, and are refused.
        if (each * m_granted.cBuffers > kMaxTotalBytes) return E_OUTOFMEMORY;
        for (LONG i = 0; i < m_granted.cBuffers; ++i) {
            TestSample* s = TestSample::New(this, m_granted.cbBuffer, m_granted.cbAlign, m_granted.cbPrefix);
            // All or nothing: the samples made so far were never handed out, so they can be
            // deleted directly, and the allocator stays decommitted.
            if (!s) {
                for (TestSample* t : m_samples) delete t;
                m_samples.clear();
                m_free.clear();
                return E_OUTOFMEMORY;
            }
            m_samples.push_back(s);
            m_free.push_back(s);
        }
    }
    // Otherwise the buffers of an earlier commit are still out; reuse them.
    m_committed = true;
    return S_OK;
}

STDMETHODIMP TestAllocator::Decommit() {
    CAutoLock lock(&m_lock);
    // Must come before FreeBuffersIfIdle, which does nothing while committed. It also ends the
    // loop of any waiting GetBuffer.
    m_committed = false;
    m_outstandingAtDecommit = static_cast<LONG>(m_samples.size() - m_free.size());
    FreeBuffersIfIdle();
    return S_OK;
}

STDMETHODIMP TestAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    (void)pStartTime;  // hints for a clocked allocator; this one has no clock
    (void)pEndTime;
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    // Copied under the lock and run after it is released, so the hook may call the allocator or
    // wait for another thread, and SetKnobs cannot replace it while it runs.
    std::function<void(IMediaSample*)> hook;
    {
        CAutoLock lock(&m_lock);
        // Counted ahead of the fault and the checks below, so calls that fail there are included.
        ++m_getBufferCalls;
        m_lastFlags = dwFlags;
        const HRESULT fault = m_knobs.getBuffer.Take();
        if (FAILED(fault)) return fault;
        // Returns on a free buffer or a Decommit; the two checks below tell which.
        if (m_knobs.waitIgnoringNoWait) WaitForFreeBuffer();
        if (!m_committed) return VFW_E_NOT_COMMITTED;
        if (m_free.empty()) return VFW_E_TIMEOUT;

        // The buffer returned last goes out first.
        TestSample* s = m_free.back();
        m_free.pop_back();
        {
            CAutoLock sampleLock(&s->m_lock);
            s->ResetProperties();
            s->m_faults = m_knobs.sampleFaults;
            // Must be read before m_nextType is moved from and reset.
            s->m_typedByAllocator = m_nextType.has_value();
            if (m_nextType) s->m_type = std::move(m_nextType);
            // A moved-from optional still holds a value, so without the reset the next sample
            // would count as typed as well. A GetBuffer that failed earlier leaves the type
            // waiting.
            m_nextType.reset();
        }
        // A sample on the free list has a count of zero, so this is the caller's reference.
        s->m_cRef = 1;
        // ReturnSample drops this reference.
        AddRef();  // an outstanding sample keeps its allocator alive
        *ppBuffer = s;
        hook = m_knobs.whileHandingOut;
    }
    if (hook) hook(*ppBuffer);
    return S_OK;
}

void TestAllocator::WaitForFreeBuffer() {
    // Taken once by the caller: left between looks, so samples can come back.
    while (m_committed && m_free.empty()) {
        ++m_waiting;
        // Unlock undoes one level only. Were the lock held twice, no other thread could return a
        // sample or decommit, and the loop would never end.
        m_lock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The condition is tested again under the lock, since another waiter may have taken the
        // buffer first.
        m_lock.Lock();
        --m_waiting;
    }
}

void TestAllocator::PutTypeOnNextSample(const TestMediaType& type) {
    CAutoLock lock(&m_lock);
    // Replaces a type set earlier that no sample has carried yet.
    m_nextType = type;
}

STDMETHODIMP TestAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    (void)pBuffer;
    CAutoLock lock(&m_lock);
    ++m_releaseBufferCalls;
    return S_OK;
}

void TestAllocator::ReturnSample(TestSample* sample) {
    {
        CAutoLock lock(&m_lock);
        {
            CAutoLock sampleLock(&sample->m_lock);
            // Drops the type and faults now, not at the next GetBuffer.
            sample->ResetProperties();
        }
        m_free.push_back(sample);
        // May delete the sample just returned, if it was the last one out after a Decommit.
        FreeBuffersIfIdle();
    }
    // The inner scope has ended by now, because the lock must be released before the allocator
    // that contains it can be destroyed.
    Release();  // the sample's reference; may delete this, so nothing after it
}

void TestAllocator::CountOverRelease() {
    CAutoLock lock(&m_lock);
    ++m_overReleases;
}

// With 3 buffers and one out at Decommit, 2 free against 3 keeps them all; the last return makes
// it 3 against 3 and frees them. A Commit in between keeps them in use.
void TestAllocator::FreeBuffersIfIdle() {
    if (m_committed || m_free.size() != m_samples.size()) return;
    for (TestSample* s : m_samples) delete s;
    m_samples.clear();
    m_free.clear();
}

void TestAllocator::SetKnobs(const AllocatorKnobs& knobs) {
    CAutoLock lock(&m_lock);
    // Replaces the whole set, so a one-shot fault already consumed is armed again if knobs sets
    // it.
    m_knobs = knobs;
}

AllocatorKnobs TestAllocator::Knobs() const {
    CAutoLock lock(&m_lock);
    // A copy of the current state: a consumed one-shot shows S_OK.
    return m_knobs;
}

bool TestAllocator::IsCommitted() const {
    CAutoLock lock(&m_lock);
    return m_committed;
}

LONG TestAllocator::Outstanding() const {
    CAutoLock lock(&m_lock);
    return static_cast<LONG>(m_samples.size() - m_free.size());
}

LONG TestAllocator::OutstandingAtDecommit() const {
    CAutoLock lock(&m_lock);
    // A snapshot: it does not fall as samples come back later.
    return m_outstandingAtDecommit;
}

LONG TestAllocator::Waiting() const {
    CAutoLock lock(&m_lock);
    // Can be read during a wait, because the waiting thread gives up the lock between looks.
    return m_waiting;
}

LONG TestAllocator::BuffersAllocated() const {
    CAutoLock lock(&m_lock);
    // Stays above zero after a Decommit until the last sample is back.
    return static_cast<LONG>(m_samples.size());
}

LONG TestAllocator::GetBufferCalls() const {
    CAutoLock lock(&m_lock);
    return m_getBufferCalls;
}

LONG TestAllocator::OverReleases() const {
    CAutoLock lock(&m_lock);
    return m_overReleases;
}

LONG TestAllocator::ReleaseBufferCalls() const {
    CAutoLock lock(&m_lock);
    return m_releaseBufferCalls;
}

DWORD TestAllocator::LastGetBufferFlags() const {
    CAutoLock lock(&m_lock);
    return m_lastFlags;
}

ALLOCATOR_PROPERTIES TestAllocator::Requested() const {
    CAutoLock lock(&m_lock);
    // The request before the knobs cut it down; a refused SetProperties leaves it as it was.
    return m_requested;
}

ALLOCATOR_PROPERTIES TestAllocator::Granted() const {
    CAutoLock lock(&m_lock);
    // All zero until a SetProperties succeeds, and kept across Decommit, so Commit can rebuild the
    // same pool.
    return m_granted;
}

}  // namespace harness
