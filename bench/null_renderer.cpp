/*
 * Accepts samples from an upstream pin at almost no cost, while making that pin work with buffers
 * as large as a renderer's surfaces. On connection the upstream pin fetches the SurfaceAllocator
 * through GetAllocator, sizes it with SetProperties and reports its choice through
 * NotifyAllocator. Receive then leaves just a count and a buffer address in the filter's atomics,
 * which the benchmark reads through the filter. Filters come from Create, which hands out none
 * without an allocator to offer.
 */
#include "bench/null_renderer.h"

#include <algorithm>

#include "base/critsec.h"
#include "base/memalloc.h"

namespace bench {

// The kit's allocator, with every request raised to the surface size. Any
// thread; the inner allocator takes its own lock.
class NullRenderer::SurfaceAllocator final : public IMemAllocator {
public:
    SurfaceAllocator(IMemAllocator* inner, LONG surfaceBytes)
        : m_inner(inner), m_surfaceBytes(surfaceBytes) {}

    // Answers for the wrapper itself and does not forward to the inner allocator, so nobody can
    // query past the raised buffer size.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
            *ppv = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local, since m_cRef is gone once the object has deleted itself.
        const ULONG left = --m_cRef;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
        if (pRequest == nullptr) return E_POINTER;
        // Works on a copy, so the caller's request stays as it was. With 4423680 surface bytes
        // (2048x1080 YUY2), a request for a 1920x1080 frame of 4147200 is raised to 4423680; a
        // larger request passes unchanged.
        ALLOCATOR_PROPERTIES request = *pRequest;
        request.cbBuffer = std::max(request.cbBuffer, m_surfaceBytes);
        return m_inner->SetProperties(&request, pActual);
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* p) override { return m_inner->GetProperties(p); }
    STDMETHODIMP Commit() override { return m_inner->Commit(); }
    STDMETHODIMP Decommit() override { return m_inner->Decommit(); }
    STDMETHODIMP GetBuffer(IMediaSample** pp, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                           DWORD flags) override {
        return m_inner->GetBuffer(pp, start, stop, flags);
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample* p) override { return m_inner->ReleaseBuffer(p); }

private:
    ~SurfaceAllocator() = default;

    // Starts at zero: the first ComPtr to hold the object brings it to 1.
    std::atomic<ULONG> m_cRef{0};
    ComPtr<IMemAllocator> m_inner;
    const LONG m_surfaceBytes;
};

// Called by the upstream output pin: the connection methods on the
// connecting thread, Receive on its streaming thread. Beyond PinShell's own
// lock (for the connection and m_notified) nothing here needs one.
class NullRenderer::InputPin final : public harness::PinShell, public IMemInputPin {
public:
    explicit InputPin(NullRenderer* owner) : PinShell(owner, PINDIR_INPUT, L"In"), m_owner(owner) {}

    // PinShell and IMemInputPin both bring in the IUnknown methods; these three overrides send
    // both to PinShell's single reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return PinShell::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return PinShell::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return PinShell::Release(); }

    // IPin: connections start at output pins; the type is taken as offered.
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_INVALID_DIRECTION; }
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
        if (connector == nullptr || mt == nullptr) return E_POINTER;
        if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
        SetConnection(connector, mt);
        return S_OK;
    }
    // A second call answers S_FALSE and changes nothing. Dropping m_notified gives up this pin's
    // reference to the allocator of the ended connection.
    STDMETHODIMP Disconnect() override {
        if (!IsConnected()) return S_FALSE;
        SetConnection(nullptr, nullptr);
        CAutoLock lock(&m_lock);
        m_notified = nullptr;
        return S_OK;
    }
    // No sample is held between calls, so there is nothing to drain at the end of the stream or to
    // discard in a flush.
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** pp) override {
        // m_offered cannot be null here, because Create rejects a filter without one. The caller
        // receives its own reference and must release it.
        if (pp == nullptr) return E_POINTER;
        *pp = m_owner->m_offered.get();
        (*pp)->AddRef();
        return S_OK;
    }
    // The upstream pin may settle on an allocator other than the one offered, so its choice is
    // kept apart from m_offered. The read-only flag is ignored because Receive never writes to a
    // buffer.
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        if (allocator == nullptr) return E_POINTER;
        CAutoLock lock(&m_lock);
        m_notified = allocator;
        return S_OK;
    }
    // No requirements are stated here; the surface size takes effect only through the offered
    // allocator's SetProperties.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // The whole of a frame's rendering: count it, note its buffer.
    STDMETHODIMP Receive(IMediaSample* sample) override {
        if (sample == nullptr) return E_POINTER;
        BYTE* data = nullptr;
        sample->GetPointer(&data);  // a failure leaves data null, noted as such
        // The address is stored before the count goes up, so a reader that sees a count of n finds
        // the buffer of sample n or of a later one.
        m_owner->m_lastBuffer.store(data);
        m_owner->m_received.fetch_add(1);
        return S_OK;
    }
    // Stops at the first sample not accepted, with done holding the number taken before it: for
    // three samples with the second null, done is 1 and the result is E_POINTER.
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) override {
        if (samples == nullptr || done == nullptr) return E_POINTER;
        *done = 0;
        for (LONG i = 0; i < n; ++i) {
            const HRESULT hr = Receive(samples[i]);
            if (hr != S_OK) return hr;
            ++*done;
        }
        return S_OK;
    }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    // The returned reference is taken under the lock, so it stays usable even if the pin
    // disconnects right after.
    ComPtr<IMemAllocator> Notified() const {
        CAutoLock lock(&m_lock);
        return m_notified;
    }

protected:
    void* QueryMore(REFIID riid) override {
        // The cast is needed because the result travels as void*: the IMemInputPin base has its
        // own address within the object, different from PinShell's.
        return IsEqualGUID(riid, IID_IMemInputPin) ? static_cast<IMemInputPin*>(this) : nullptr;
    }

private:
    NullRenderer* const m_owner;  // owns this pin
    ComPtr<IMemAllocator> m_notified;  // guarded by PinShell's m_lock
};

NullRenderer::NullRenderer(LONG surfaceBytes, HRESULT* phr) : FilterShell(L"NullRenderer") {
    m_pin = new InputPin(this);
    CUnknown* unk = CMemAllocator::CreateInstance(nullptr, phr);
    // Leaves m_offered null, which Create tests as well as the HRESULT.
    if (unk == nullptr) return;
    ComPtr<IMemAllocator> inner;
    *phr = unk->NonDelegatingQueryInterface(IID_IMemAllocator, inner.put_void());
    if (FAILED(*phr)) {
        delete unk;  // no reference was ever taken
        return;
    }
    // The wrapper holds its own reference to the inner allocator, so the local one may go at the
    // end of the constructor.
    m_offered = ComPtr<IMemAllocator>(new SurfaceAllocator(inner.get(), surfaceBytes));
}

NullRenderer::~NullRenderer() {
    // An allocator still referenced elsewhere outlives the filter, which it can do because it
    // keeps no pointer back to it.
    m_offered = nullptr;
    delete m_pin;
}

ComPtr<NullRenderer> NullRenderer::Create(LONG surfaceBytes) {
    HRESULT hr = S_OK;
    ComPtr<NullRenderer> r(new NullRenderer(surfaceBytes, &hr));
    // The half-built filter is destroyed here as r goes out of scope; its destructor copes with a
    // null m_offered.
    if (FAILED(hr) || !r->m_offered) return ComPtr<NullRenderer>();
    return r;
}

IPin* NullRenderer::Pin() { return static_cast<IPin*>(static_cast<harness::PinShell*>(m_pin)); }
IPin* NullRenderer::OnlyPin() { return Pin(); }

// Passes on the peer's own answer and stores nothing. QueryAccept refuses with S_FALSE, which
// SUCCEEDED lets through, so callers should compare with S_OK.
HRESULT NullRenderer::AnnounceFormat(const AM_MEDIA_TYPE* mt) {
    ComPtr<IPin> peer = m_pin->Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->QueryAccept(mt);
}

ComPtr<IMemAllocator> NullRenderer::NotifiedAllocator() const { return m_pin->Notified(); }

}  // namespace bench
