/*
 * Plays the downstream end of a connection and logs what the upstream pin does to it. InputPin
 * holds no state of its own for these calls: it hands connection, allocator and stream calls to
 * the On... handlers of TestRenderer, which write the records that the getters later copy out.
 * Settings, hooks and records share m_lock, while the connection itself lives in the pin. The
 * handlers copy what they need under the lock and call samples, peers and hooks after leaving it,
 * because those calls may come back into the renderer.
 */
#include "tests/harness/test_renderer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace harness {
namespace {

constexpr wchar_t kPinId[] = L"In";

}  // namespace

// A length of zero or less gives an empty vector. The sign is tested before the cast, since -1 as
// size_t would be huge and select the whole buffer. With 8 bytes copied, an actualLength of 5
// gives 5 bytes and one of 12 gives 8.
std::vector<BYTE> ReceivedSample::Data() const {
    const size_t n = actualLength <= 0 ? 0 : std::min(buffer.size(), static_cast<size_t>(actualLength));
    return std::vector<BYTE>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

// Our input pin: the filter holds the state, the pin forwards to it.
class TestRenderer::InputPin final : public PinShell, public IMemInputPin {
public:
    explicit InputPin(TestRenderer* renderer) : PinShell(renderer, PINDIR_INPUT, kPinId), m_renderer(renderer) {}

    // IUnknown, shared by IPin and IMemInputPin.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return PinShell::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return PinShell::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return PinShell::Release(); }

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
        (void)pReceivePin;
        (void)pmt;
        return VFW_E_INVALID_DIRECTION;  // connections start at output pins
    }
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
        return m_renderer->OnReceiveConnection(pConnector, pmt);
    }
    STDMETHODIMP Disconnect() override { return m_renderer->OnDisconnect(); }
    STDMETHODIMP EndOfStream() override { return m_renderer->OnStreamEvent(StreamEvent::EndOfStream, nullptr); }
    STDMETHODIMP BeginFlush() override { return m_renderer->OnStreamEvent(StreamEvent::BeginFlush, nullptr); }
    STDMETHODIMP EndFlush() override { return m_renderer->OnStreamEvent(StreamEvent::EndFlush, nullptr); }
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        const SegmentCall call = {tStart, tStop, dRate};
        return m_renderer->OnStreamEvent(StreamEvent::NewSegment, &call);
    }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override { return m_renderer->OnGetAllocator(ppAllocator); }
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override {
        return m_renderer->OnNotifyAllocator(pAllocator, bReadOnly);
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override {
        return m_renderer->OnGetAllocatorRequirements(pProps);
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override { return m_renderer->OnReceive(pSample); }
    // Stops at the first answer other than S_OK, as input pins do.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override {
        if (!pSamples || !nSamplesProcessed) return E_POINTER;
        *nSamplesProcessed = 0;
        HRESULT hr = S_OK;
        // The count covers only samples answered with S_OK. With three samples where the second
        // answers S_FALSE, *nSamplesProcessed ends at 1, the third is not delivered and S_FALSE is
        // returned. A count of zero or less delivers nothing and returns S_OK.
        for (LONG i = 0; i < nSamples && hr == S_OK; ++i) {
            hr = Receive(pSamples[i]);
            if (hr == S_OK) ++*nSamplesProcessed;
        }
        return hr;
    }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }  // Receive never waits

    using PinShell::Accepts;
    using PinShell::SetConnection;

protected:
    // The cast matters because the result travels as void*: IMemInputPin is a second base with its
    // own vtable, so the plain this pointer would make callers use the wrong one.
    void* QueryMore(REFIID riid) override {
        return IsEqualGUID(riid, IID_IMemInputPin) ? static_cast<IMemInputPin*>(this) : nullptr;
    }

private:
    TestRenderer* const m_renderer;  // owns this pin
};

TestRenderer::TestRenderer(const std::wstring& name)
    : FilterShell(name), m_pin(new InputPin(this)), m_allocator(TestAllocator::Create()) {}

TestRenderer::~TestRenderer() {
    // Held samples and the notified allocator go first: they may belong to
    // another filter that still expects them back.
    m_held.clear();
    m_current = nullptr;
    delete m_pin;
}

ComPtr<TestRenderer> TestRenderer::Create(const std::wstring& name) {
    return ComPtr<TestRenderer>(new TestRenderer(name));
}

// Goes through the PinShell base, so the caller gets the pin's IPin side and not its IMemInputPin
// side.
IPin* TestRenderer::Pin() { return static_cast<IPin*>(static_cast<PinShell*>(m_pin)); }
IPin* TestRenderer::OnlyPin() { return Pin(); }
std::wstring TestRenderer::PinId() const { return kPinId; }
TestAllocator* TestRenderer::Allocator() { return m_allocator.get(); }

void TestRenderer::SetAccept(AcceptFn accept) { m_pin->SetAccept(std::move(accept)); }
void TestRenderer::SetTypes(std::vector<TestMediaType> types) { m_pin->SetTypes(std::move(types)); }

void TestRenderer::SetOfferAllocator(bool offer) {
    CAutoLock lock(&m_lock);
    m_offerAllocator = offer;
}

void TestRenderer::SetRequirements(std::optional<ALLOCATOR_PROPERTIES> props) {
    CAutoLock lock(&m_lock);
    m_requirements = props;
}

void TestRenderer::SetReceiveResult(HRESULT hr) {
    CAutoLock lock(&m_lock);
    m_receiveResult = hr;
}

void TestRenderer::SetNotifyAllocatorResult(HRESULT hr) {
    CAutoLock lock(&m_lock);
    m_notifyResult = hr;
}

// Switching this off only stops new references being taken; samples already held stay until
// ReleaseHeld.
void TestRenderer::SetHoldSamples(bool hold) {
    CAutoLock lock(&m_lock);
    m_hold = hold;
}

void TestRenderer::ReleaseHeld() {
    std::vector<ComPtr<IMediaSample>> held;
    {
        CAutoLock lock(&m_lock);
        // The swap empties m_held in one step, so a Receive on another thread can start filling it
        // again while the old references are being dropped.
        held.swap(m_held);
    }
    // Released here, unlocked: a sample's last Release calls its allocator.
}

size_t TestRenderer::HeldCount() const {
    CAutoLock lock(&m_lock);
    return m_held.size();
}

// The local reference keeps the peer alive during the call even if the pin is disconnected
// meanwhile. The peer's answer is returned unchanged.
HRESULT TestRenderer::AnnounceFormat(const AM_MEDIA_TYPE* mt) {
    ComPtr<IPin> peer = m_pin->Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->QueryAccept(mt);
}

bool TestRenderer::IsConnected() const { return m_pin->IsConnected(); }
ComPtr<IPin> TestRenderer::Peer() const { return m_pin->Peer(); }
TestMediaType TestRenderer::ConnectedType() const { return m_pin->ConnectedType(); }
std::vector<TestMediaType> TestRenderer::QueryAcceptCalls() const { return m_pin->QueryAcceptCalls(); }

std::vector<TestMediaType> TestRenderer::ConnectionAttempts() const {
    CAutoLock lock(&m_lock);
    return m_attempts;
}

std::vector<ReceivedSample> TestRenderer::Received() const {
    CAutoLock lock(&m_lock);
    return m_received;
}

size_t TestRenderer::ReceiveCount() const {
    CAutoLock lock(&m_lock);
    return m_received.size();
}

int TestRenderer::EndOfStreamCount() const {
    CAutoLock lock(&m_lock);
    return m_endOfStream;
}

int TestRenderer::BeginFlushCount() const {
    CAutoLock lock(&m_lock);
    return m_beginFlush;
}

int TestRenderer::EndFlushCount() const {
    CAutoLock lock(&m_lock);
    return m_endFlush;
}

std::vector<SegmentCall> TestRenderer::Segments() const {
    CAutoLock lock(&m_lock);
    return m_segments;
}

// The copies carry references of their own. A test that keeps this result past Disconnect keeps
// the allocators alive too, although the renderer's own records have let go.
std::vector<NotifyCall> TestRenderer::NotifyCalls() const {
    CAutoLock lock(&m_lock);
    return m_notifies;
}

std::vector<StreamEvent> TestRenderer::Events() const {
    CAutoLock lock(&m_lock);
    return m_events;
}

ComPtr<IMemAllocator> TestRenderer::CurrentAllocator() const {
    CAutoLock lock(&m_lock);
    return m_current;
}

// m_flushing is left alone because it is state, not a record: cleared between BeginFlush and
// EndFlush, the next sample is still marked as flushing. The QueryAccept calls are kept by the pin
// and stay as well.
void TestRenderer::ClearRecords() {
    CAutoLock lock(&m_lock);
    m_attempts.clear();
    m_received.clear();
    m_endOfStream = m_beginFlush = m_endFlush = 0;
    m_segments.clear();
    m_notifies.clear();
    m_events.clear();
}

HRESULT TestRenderer::OnReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (!connector || !mt) return E_POINTER;
    {
        CAutoLock lock(&m_lock);
        // Recorded before the checks, so refused attempts show up too. The lock ends here because
        // the checks below call the connector, which may call back.
        m_attempts.emplace_back(*mt);
    }
    if (m_pin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    // Starts as the wrong direction, so a connector that reports success without writing a
    // direction is refused.
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    // The type is judged last, so the accept function is not consulted for a connection that would
    // fail anyway on state or direction.
    if (m_pin->Accepts(*mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    m_pin->SetConnection(connector, mt);
    return S_OK;
}

// A second call finds the pin unconnected and returns S_FALSE without touching the records. The
// NotifyCall entries survive with their identity, flags and order; only their references are taken
// out. Held samples are not dropped here.
HRESULT TestRenderer::OnDisconnect() {
    if (!m_pin->IsConnected()) return S_FALSE;
    m_pin->SetConnection(nullptr, nullptr);
    // Released after the lock: they may be the peer's, and go with it.
    ComPtr<IMemAllocator> current;
    std::vector<ComPtr<IMemAllocator>> recorded;
    {
        CAutoLock lock(&m_lock);
        current = std::move(m_current);
        for (NotifyCall& call : m_notifies) recorded.push_back(std::move(call.allocator));
    }
    return S_OK;
}

HRESULT TestRenderer::OnGetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    // The reference added below belongs to the caller, who must release it. On refusal the out
    // pointer has already been set to null.
    CAutoLock lock(&m_lock);
    if (!m_offerAllocator) return VFW_E_NO_ALLOCATOR;
    *allocator = m_allocator.get();
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT TestRenderer::OnNotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    std::function<void(IMemAllocator*)> agreed;
    HRESULT result = S_OK;
    {
        CAutoLock lock(&m_lock);
        // Both sides are compared as IMemAllocator pointers, since the address of the
        // TestAllocator object need not equal that of its interface.
        const bool ours = allocator == static_cast<IMemAllocator*>(m_allocator.get());
        m_notifies.push_back(NotifyCall{ComPtr<IMemAllocator>(allocator), allocator, readOnly, ours});
        // A refused allocator is recorded but does not replace m_current, which keeps the last one
        // granted, if there was one.
        if (SUCCEEDED(m_notifyResult)) m_current = allocator;
        result = m_notifyResult;
        // The hook is copied out under the lock and called after it, so it may use the getters or
        // replace the hooks, itself included.
        if (SUCCEEDED(result)) agreed = m_surfaceHooks.allocatorAgreed;
    }
    if (agreed) agreed(allocator);
    return result;
}

void TestRenderer::SetSurfaceHooks(SurfaceHooks hooks) {
    CAutoLock lock(&m_lock);
    m_surfaceHooks = std::move(hooks);
}

HRESULT TestRenderer::OnGetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_requirements) return E_NOTIMPL;
    *props = *m_requirements;
    return S_OK;
}

// Calls into the sample, so it must run without m_lock. Each result code is stored beside its
// value and a failing call does not end the inspection, which lets a test see exactly what the
// sample refused. The flushing field is filled in by OnReceive, as it needs the lock.
ReceivedSample TestRenderer::Inspect(IMediaSample* sample) const {
    ReceivedSample r;
    r.sample = sample;
    BYTE* p = nullptr;
    r.pointerResult = sample->GetPointer(&p);
    r.pointer = p;
    r.size = sample->GetSize();
    r.actualLength = sample->GetActualDataLength();
    // Copies the whole buffer, not just the actual length, so bytes beyond the valid data can be
    // checked too. The size test keeps a negative size from forming a backwards range.
    if (SUCCEEDED(r.pointerResult) && p && r.size > 0) r.buffer.assign(p, p + r.size);
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = sample->IsSyncPoint();
    r.preroll = sample->IsPreroll();
    r.discontinuity = sample->IsDiscontinuity();
    AM_MEDIA_TYPE* mt = nullptr;
    r.mediaTypeResult = sample->GetMediaType(&mt);
    // A sample without a type change answers S_FALSE and a null pointer, so the pointer decides
    // here, not the result code. The type is allocated by the sample with CoTaskMemAlloc and
    // belongs to us from this point.
    if (mt) r.mediaType = TestMediaType::TakeCoTaskMem(mt);
    ComPtr<IMediaSample2> sample2;
    r.sample2Result = sample->QueryInterface(IID_IMediaSample2, sample2.put_void());
    r.streamId = AM_STREAM_MEDIA;
    if (SUCCEEDED(r.sample2Result) && sample2) {
        AM_SAMPLE2_PROPERTIES props;
        // Zeroed first, so any field the sample leaves unwritten reads as 0.
        std::memset(&props, 0, sizeof(props));
        if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
            r.streamId = props.dwStreamId;
            r.typeSpecificFlags = props.dwTypeSpecificFlags;
        }
    }
    r.state = State();
    return r;
}

// Records first, then runs the hooks, then answers. The answer is picked together with the record,
// so a hook that calls SetReceiveResult changes the next Receive, not this one. A failing result
// still leaves the sample in the records.
HRESULT TestRenderer::OnReceive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    // Read the sample unlocked: it may be someone else's and take its locks.
    ReceivedSample r = Inspect(sample);
    // Copied now because r is moved into m_received below, and the typed hook needs the type after
    // that.
    std::optional<TestMediaType> type = r.mediaType;
    std::function<void(IMediaSample*)> hook;
    std::function<void(const AM_MEDIA_TYPE&)> typed;
    HRESULT result = S_OK;
    {
        CAutoLock lock(&m_lock);
        r.flushing = m_flushing;
        m_received.push_back(std::move(r));
        m_events.push_back(StreamEvent::Receive);
        if (m_hold) m_held.emplace_back(sample);
        hook = m_receiveHook;
        typed = m_surfaceHooks.typedSample;
        result = m_receiveResult;
    }
    // The type passed on is our own copy, so it stays valid whatever the hook does with the
    // records.
    if (typed && type) typed(*type->get());
    if (hook) hook(sample);
    return result;
}

void TestRenderer::SetReceiveHook(std::function<void(IMediaSample*)> hook) {
    CAutoLock lock(&m_lock);
    m_receiveHook = std::move(hook);
}

// Counts, order and the flushing flag change under one lock, so a getter never sees the event
// without its count. Unpaired calls are accepted and also answer S_OK.
HRESULT TestRenderer::OnStreamEvent(StreamEvent event, const SegmentCall* segment) {
    CAutoLock lock(&m_lock);
    m_events.push_back(event);
    switch (event) {
        case StreamEvent::EndOfStream: ++m_endOfStream; break;
        // A flag, not a depth: after two BeginFlush calls a single EndFlush ends the flushing
        // state.
        case StreamEvent::BeginFlush: ++m_beginFlush; m_flushing = true; break;
        case StreamEvent::EndFlush: ++m_endFlush; m_flushing = false; break;
        case StreamEvent::NewSegment: if (segment) m_segments.push_back(*segment); break;
        case StreamEvent::Receive: break;  // recorded by OnReceive
    }
    return S_OK;
}

}  // namespace harness
