#include "base/memalloc.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "base/mediatype.h"

namespace {

// Rounds value up to a multiple of align (a power of two), in 64 bits so no
// LONG input can overflow.
int64_t RoundUp(int64_t value, int64_t align) { return (value + align - 1) & ~(align - 1); }

bool IsPowerOfTwo(LONG v) { return v > 0 && (v & (v - 1)) == 0; }

// Where the data starts inside a buffer's allocation: past the prefix,
// moved up to the alignment so the pointer GetPointer returns is aligned.
size_t DataOffset(const ALLOCATOR_PROPERTIES& p) {
    return static_cast<size_t>(RoundUp(p.cbPrefix, p.cbAlign));
}

}  // namespace

CMemAllocator::CMemAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* /*phr*/)
    : CUnknown(name, outer) {}

CMemAllocator::~CMemAllocator() {
    // Every outstanding sample holds a reference on us, so all are back.
    std::lock_guard<std::mutex> lock(m_lock);
    FreeBuffers();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    CUnknown* obj = new (std::nothrow) CMemAllocator(L"CMemAllocator", outer, phr);
    if (!obj && phr) *phr = E_OUTOFMEMORY;
    return obj;
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    const ALLOCATOR_PROPERTIES req = *pRequest;  // pActual may alias pRequest

    std::lock_guard<std::mutex> lock(m_lock);
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    if (m_outstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
    if (req.cBuffers < 0 || req.cbBuffer < 0 || req.cbPrefix < 0) return E_INVALIDARG;
    if (!IsPowerOfTwo(req.cbAlign)) return VFW_E_BADALIGN;
    if (req.cBuffers > kMaxBuffers) return E_OUTOFMEMORY;

    // Grow the buffer so prefix + buffer spans whole alignment units; the
    // result, and the data offset with it, must still be a LONG.
    const int64_t span = RoundUp(int64_t{req.cbPrefix} + req.cbBuffer, req.cbAlign);
    const int64_t offset = RoundUp(req.cbPrefix, req.cbAlign);
    constexpr int64_t kLongMax = std::numeric_limits<LONG>::max();
    if (span > kLongMax || offset > kLongMax) return E_INVALIDARG;

    m_props = req;
    m_props.cbBuffer = static_cast<LONG>(span - req.cbPrefix);
    m_propsSet = true;
    *pActual = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *pProps = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_committed) return S_OK;
    if (!m_propsSet || m_props.cBuffers == 0 || m_props.cbBuffer == 0) return VFW_E_SIZENOTSET;
    if (m_slots.empty()) {
        const HRESULT hr = AllocBuffers();
        if (FAILED(hr)) return hr;
    }
    // Else a decommit is pending with samples out: the memory is still ours.
    m_committed = true;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Decommit() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_committed) return S_OK;
    m_committed = false;
    ++m_decommits;
    if (m_outstanding == 0) FreeBuffers();
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;

    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // A Decommit while we wait fails this call even if a Commit follows
        // before we get to run again.
        const unsigned long long decommits = m_decommits;
        for (;;) {
            if (!m_committed || m_decommits != decommits) return VFW_E_NOT_COMMITTED;
            if (!m_free.empty()) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            ++m_waiters;
            m_changed.wait(lock);
            --m_waiters;
        }
        sample = m_free.back();
        m_free.pop_back();
        sample->m_outstanding = true;
        ++m_outstanding;
    }
    // The sample's reference on us, dropped in ReturnSample. Our caller holds
    // one too, so we cannot go away in between.
    GetOwner()->AddRef();

    sample->PrepareForUse();
    if (pStartTime && pEndTime) {
        sample->SetTime(pStartTime, pEndTime);  // always S_OK
    }
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer) return E_POINTER;
    CMediaSample* sample = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Slot& slot : m_slots) {
            if (static_cast<IMediaSample*>(slot.sample) == pBuffer) {
                sample = slot.sample;
                break;
            }
        }
        if (!sample || !sample->m_outstanding || sample->m_cRef.load() != 0) return E_INVALIDARG;
    }
    ReturnSample(sample);
    return S_OK;
}

void CMemAllocator::ReturnSample(CMediaSample* sample) {
    AM_MEDIA_TYPE* mediaType = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A sample already on the free list (a stray AddRef/Release pair on
        // it, or a racing ReleaseBuffer) must not be listed twice.
        if (!sample->m_outstanding) return;
        sample->m_outstanding = false;
        mediaType = sample->ResetProperties();
        m_free.push_back(sample);  // cannot allocate: capacity covers all slots
        --m_outstanding;
        if (!m_committed && m_outstanding == 0) FreeBuffers();  // may delete sample
        if (m_committed) TrimFreeBuffers();  // a shrink waiting for it; may delete sample
        m_changed.notify_one();
    }
    // Outside the lock: the type's pUnk and our owner's Release may run
    // arbitrary code, and the latter may delete this allocator.
    DeleteMediaType(mediaType);
    GetOwner()->Release();
}

LONG CMemAllocator::GetFreeCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<LONG>(m_free.size());
}

LONG CMemAllocator::GetWaiterCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiters;
}

HRESULT CMemAllocator::AllocBuffers() {
    const HRESULT hr = AddBuffers(static_cast<size_t>(m_props.cBuffers));
    if (FAILED(hr)) FreeBuffers();
    return hr;
}

HRESULT CMemAllocator::AddBuffers(size_t count) {
    const size_t before = m_slots.size();
    try {
        m_slots.reserve(count);
        m_free.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // reserve failed: both vectors as they were
    }

    const size_t offset = DataOffset(m_props);
    const size_t bytes = offset + static_cast<size_t>(m_props.cbBuffer);
    const std::align_val_t align{static_cast<size_t>(m_props.cbAlign)};
    while (m_slots.size() < count) {
        void* block = ::operator new(bytes, align, std::nothrow);
        auto* sample = block == nullptr ? nullptr
                                        : new (std::nothrow) CMediaSample(
                                              this, static_cast<BYTE*>(block) + offset,
                                              m_props.cbBuffer);
        if (sample == nullptr) {
            if (block != nullptr) ::operator delete(block, align);
            // Back to what it was: the buffers added here are all free, and
            // the last ones on both lists.
            while (m_slots.size() > before) {
                m_free.pop_back();
                FreeSlot(m_slots.size() - 1);
            }
            return E_OUTOFMEMORY;
        }
        // Neither push_back can throw: both vectors have room for count.
        m_slots.push_back(Slot{sample, block});
        m_free.push_back(sample);
    }
    return S_OK;
}

void CMemAllocator::FreeSlot(size_t index) {
    const std::align_val_t align{static_cast<size_t>(m_props.cbAlign > 0 ? m_props.cbAlign : 1)};
    delete m_slots[index].sample;
    ::operator delete(m_slots[index].block, align);
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(index));
}

void CMemAllocator::TrimFreeBuffers() {
    size_t excess = m_slots.size() - std::min(m_slots.size(), static_cast<size_t>(m_props.cBuffers));
    if (excess == 0 || m_free.empty()) return;
    // One pass: free buffers go while there are too many; then the free list
    // is listed again from what is left (its capacity stays).
    const std::align_val_t align{static_cast<size_t>(m_props.cbAlign > 0 ? m_props.cbAlign : 1)};
    size_t kept = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (excess > 0 && !m_slots[i].sample->m_outstanding) {
            delete m_slots[i].sample;
            ::operator delete(m_slots[i].block, align);
            --excess;
            continue;
        }
        m_slots[kept++] = m_slots[i];
    }
    m_slots.resize(kept);  // shrinking: cannot throw
    m_free.clear();
    for (const Slot& slot : m_slots) {
        if (!slot.sample->m_outstanding) m_free.push_back(slot.sample);  // within capacity
    }
}

HRESULT CMemAllocator::Resize(LONG cBuffers) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_propsSet || cBuffers < 1 || cBuffers > kMaxBuffers) return E_INVALIDARG;
    if (m_committed && static_cast<size_t>(cBuffers) > m_slots.size()) {
        const HRESULT hr = AddBuffers(static_cast<size_t>(cBuffers));
        if (FAILED(hr)) return hr;
        m_changed.notify_all();
    }
    m_props.cBuffers = cBuffers;
    if (m_committed) TrimFreeBuffers();
    return S_OK;
}

int64_t CMemAllocator::AllocatedBytes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int64_t>(m_slots.size()) * EachBuffer();
}

int64_t CMemAllocator::BytesPerBuffer() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return EachBuffer();
}

int64_t CMemAllocator::EachBuffer() const {
    if (!m_propsSet) return 0;
    return RoundUp(m_props.cbPrefix, m_props.cbAlign) + m_props.cbBuffer;
}

void CMemAllocator::FreeBuffers() {
    const std::align_val_t align{static_cast<size_t>(m_props.cbAlign > 0 ? m_props.cbAlign : 1)};
    for (const Slot& slot : m_slots) {
        delete slot.sample;
        ::operator delete(slot.block, align);
    }
    // Swapping with empty vectors gives the capacity back without allocating;
    // the next Commit reserves afresh.
    std::vector<Slot>().swap(m_slots);
    std::vector<CMediaSample*>().swap(m_free);
}
