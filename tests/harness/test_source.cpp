/*
 * Plays the upstream end of a connection: it connects to an input pin, agrees on an allocator and
 * pushes samples on request. ConnectTo runs Negotiate, which offers the type, reads the peer's
 * requirements and lets TryAllocator settle on the peer's allocator or our own. The outcome goes
 * into m_negotiated, which is both the log for tests and the place where Push finds its allocator.
 * The optional seeking object edits a SeekingState and turns a move into a flush and a new
 * segment. m_lock guards this shared data and is released before calls to the peer or an
 * allocator.
 */
#include "tests/harness/test_source.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace harness {
namespace {

constexpr wchar_t kPinId[] = L"Out";

// Without a configured cbBuffer the sample size of the type is used. That size is unsigned, so it
// is capped first: 3,000,000,000 becomes 2,147,483,647 instead of turning negative in the cast to
// LONG.
ALLOCATOR_PROPERTIES MakeRequest(const SourceConfig& config, const AM_MEDIA_TYPE& mt) {
    const ULONG maxLong = static_cast<ULONG>(std::numeric_limits<LONG>::max());
    ALLOCATOR_PROPERTIES req;
    req.cBuffers = config.cBuffers;
    req.cbBuffer = config.cbBuffer.value_or(static_cast<LONG>(std::min(mt.lSampleSize, maxLong)));
    req.cbAlign = config.cbAlign;
    req.cbPrefix = config.cbPrefix;
    return req;
}

// Takes the larger value of each field, so both sides are satisfied: a request for 4 buffers of
// 1000 bytes merged with a requirement of 2 buffers of 4096 gives 4 of 4096.
void Merge(ALLOCATOR_PROPERTIES* req, const ALLOCATOR_PROPERTIES& required) {
    req->cBuffers = std::max(req->cBuffers, required.cBuffers);
    req->cbBuffer = std::max(req->cbBuffer, required.cbBuffer);
    // A required 0 means no demand and must not alter the request. Without the tests here and
    // below, a configured -1 would be raised to 0.
    if (required.cbAlign > 0) req->cbAlign = std::max(req->cbAlign, required.cbAlign);
    if (required.cbPrefix > 0) req->cbPrefix = std::max(req->cbPrefix, required.cbPrefix);
}

}  // namespace

// Our output pin: negotiation is the filter's job, the pin forwards to it.
class TestSource::OutputPin final : public PinShell {
public:
    explicit OutputPin(TestSource* source) : PinShell(source, PINDIR_OUTPUT, kPinId), m_source(source) {}

    // Called by a graph (TestGraph::ConnectDirect). Without a type, tries the
    // types we enumerate, in order.
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
        if (!pReceivePin) return E_POINTER;
        if (pmt) return m_source->ConnectTo(pReceivePin, pmt);
        // A failed ConnectTo has already undone its connection, so the next type starts afresh.
        // Each try also resets the negotiation record, which therefore describes the last type
        // tried. The single failures are not passed on: an empty list and a list of refused types
        // give the same answer.
        for (const TestMediaType& t : Types()) {
            if (SUCCEEDED(m_source->ConnectTo(pReceivePin, t.get()))) return S_OK;
        }
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
        (void)pConnector;
        (void)pmt;
        return E_UNEXPECTED;  // an output pin does not receive connections
    }
    // Our side only, as IPin::Disconnect is defined.
    STDMETHODIMP Disconnect() override {
        if (!IsConnected()) return S_FALSE;
        // The peer keeps its side until someone calls its own Disconnect.
        m_source->DropConnection(false);
        return S_OK;
    }
    // Downstream calls are for input pins.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

    using PinShell::SetConnection;

protected:
    // Defined after PinSeeking, because the cast to IMediaSeeking needs that class to be complete.
    void* QueryMore(REFIID riid) override;

private:
    TestSource* const m_source;  // owns this pin
};

// The pin's IMediaSeeking; its references are the filter's, as the pin's are.
class TestSource::PinSeeking final : public IMediaSeeking {
public:
    explicit PinSeeking(TestSource* source) : m_source(source) {}

    // Goes to the pin, so that seeking and pin are one COM object: a query made through either
    // pointer gets the same answers.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_source->Pin()->QueryInterface(riid, ppv);
    }
    // Counted on the filter, so a caller that holds only the seeking interface still keeps the
    // filter, and with it this object, alive.
    STDMETHODIMP_(ULONG) AddRef() override { return m_source->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_source->Release(); }

    STDMETHODIMP GetCapabilities(DWORD* caps) override {
        if (!caps) return E_POINTER;
        *caps = m_source->Seeking().capabilities;
        return S_OK;
    }
    STDMETHODIMP CheckCapabilities(DWORD* caps) override {
        if (!caps) return E_POINTER;
        const DWORD asked = *caps;
        *caps &= m_source->Seeking().capabilities;
        // *caps now holds the part of the request that is available. If bits 0 and 1 are
        // available, asking for bits 1 and 2 leaves bit 1 and returns S_FALSE, asking for bit 2
        // alone leaves 0 and returns E_FAIL. Asking for nothing returns S_OK.
        return *caps == asked ? S_OK : (*caps != 0 ? S_FALSE : E_FAIL);
    }
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        if (!f) return E_POINTER;
        if (IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME)) return S_OK;
        // Frames need a positive frame time, since conversions multiply and divide by it.
        return IsEqualGUID(*f, TIME_FORMAT_FRAME) && m_source->Seeking().frameTime > 0 ? S_OK
                                                                                       : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = m_source->Seeking().inFrames ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override {
        if (!f) return E_POINTER;
        GUID now;
        GetTimeFormat(&now);
        return IsEqualGUID(*f, now) ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetTimeFormat(const GUID* f) override {
        // Also catches null: IsFormatSupported answers E_POINTER, which is not S_OK, so f is not
        // read below.
        if (IsFormatSupported(f) != S_OK) return E_INVALIDARG;
        SeekingState state = m_source->Seeking();
        // Only the flag changes. Positions are stored in reference time whatever the format, so
        // nothing has to be converted.
        state.inFrames = IsEqualGUID(*f, TIME_FORMAT_FRAME);
        m_source->SetSeeking(state);
        return S_OK;
    }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        if (!d) return E_POINTER;
        *d = Shown(m_source->Seeking().duration);
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* s) override {
        if (!s) return E_POINTER;
        *s = Shown(m_source->Seeking().stop);
        return S_OK;
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override {
        if (!c) return E_POINTER;
        *c = Shown(m_source->Seeking().current);
        return S_OK;
    }
    // Converts by way of reference time. With a frame time of 400,000, 3 frames become 1,200,000
    // units, and 1,300,000 units become 3 frames because the division drops the remainder.
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        if (!target) return E_POINTER;
        const SeekingState state = m_source->Seeking();
        // Both start as the format in use, because FormatOf leaves them untouched for a null
        // format.
        bool sourceFrames = state.inFrames;
        bool targetFrames = state.inFrames;
        if (!FormatOf(sourceFormat, state, &sourceFrames) ||
            !FormatOf(targetFormat, state, &targetFrames)) {
            return E_INVALIDARG;
        }
        // Still needed after FormatOf, which accepts a null format without looking at the frame
        // time. If frames are in use with a frame time of 0, this prevents the division by zero
        // below.
        if ((sourceFrames || targetFrames) && state.frameTime <= 0) return E_INVALIDARG;
        const LONGLONG units = sourceFrames ? source * state.frameTime : source;
        *target = targetFrames ? units / state.frameTime : units;
        return S_OK;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        // Works on a copy that is stored only at the end, so an E_POINTER return for a missing
        // stop leaves position and seek count as they were, even if the current position was
        // already worked out.
        SeekingState state = m_source->Seeking();
        // Turns the caller's unit into reference time: in frame format with a frame time of
        // 400,000, position 5 is stored as 2,000,000.
        const LONGLONG perUnit = state.inFrames ? state.frameTime : 1;
        // Only absolute positioning moves the position. With other positioning bits it stays as it
        // is and current may be null; the stop position follows the same rule.
        const bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) ==
                           AM_SEEKING_AbsolutePositioning;
        if (moves) {
            if (!current) return E_POINTER;
            state.current = *current * perUnit;
            ++state.seeks;
        }
        if ((stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
            if (!stop) return E_POINTER;
            state.stop = *stop * perUnit;
        }
        // Stored before the flush goes out, so a peer that asks for the position from inside
        // BeginFlush or NewSegment gets the new one. Changing only the stop position sends nothing
        // downstream.
        m_source->SetSeeking(state);
        if (moves && m_source->IsConnected()) {
            // As a source does on a seek: flush downstream, then a new
            // segment from the new position. Results are the peer's business.
            (void)m_source->BeginFlush();
            (void)m_source->EndFlush();
            (void)m_source->NewSegment(state.current, state.stop, state.rate);
        }
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        const SeekingState state = m_source->Seeking();
        if (current) *current = Shown(state.current);
        if (stop) *stop = Shown(state.stop);
        return S_OK;
    }
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        if (earliest) *earliest = 0;
        if (latest) *latest = m_source->Seeking().duration;
        return S_OK;
    }
    STDMETHODIMP SetRate(double rate) override {
        if (rate <= 0) return E_INVALIDARG;
        SeekingState state = m_source->Seeking();
        // Only stored here. The peer learns of it with the NewSegment of the next SetPositions
        // that moves the current position.
        state.rate = rate;
        m_source->SetSeeking(state);
        return S_OK;
    }
    STDMETHODIMP GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = m_source->Seeking().rate;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override {
        if (!preroll) return E_POINTER;
        *preroll = 0;
        return S_OK;
    }

private:
    // A position kept in reference time, in the format in use (test
    // values: no overflow to guard against).
    LONGLONG Shown(LONGLONG units) const {
        // Takes m_lock through Seeking, so it is called with the lock released. With a frame time
        // of 400,000, 1,000,000 units show as 2 frames. Without a usable frame time the value
        // stays in reference time.
        const SeekingState state = m_source->Seeking();
        return state.inFrames && state.frameTime > 0 ? units / state.frameTime : units;
    }
    // Whether f (null: the format in use) is one we speak; *frames says which.
    static bool FormatOf(const GUID* f, const SeekingState& state, bool* frames) {
        // *frames keeps what the caller put there, so it must be set beforehand.
        if (f == nullptr) return true;
        if (IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME)) {
            *frames = false;
            return true;
        }
        *frames = true;
        return IsEqualGUID(*f, TIME_FORMAT_FRAME) && state.frameTime > 0;
    }

    TestSource* const m_source;  // owns this object
};

void* TestSource::OutputPin::QueryMore(REFIID riid) {
    // The setting is read at each query, so seeking can be switched on or off after the pin
    // exists. A pointer handed out earlier keeps working.
    if (IsEqualGUID(riid, IID_IMediaSeeking) && m_source->Config().seekable) {
        return static_cast<IMediaSeeking*>(m_source->m_seeking);
    }
    return nullptr;
}

TestSource::TestSource(const std::wstring& name)
    : FilterShell(name),
      m_pin(new OutputPin(this)),
      m_seeking(new PinSeeking(this)),
      m_ownAllocator(TestAllocator::Create()) {}

// Plain deletes, because pin and seeking object have no reference count of their own. References
// to them count on the filter, so none are left when this runs.
TestSource::~TestSource() {
    delete m_seeking;
    delete m_pin;
}

SeekingState TestSource::Seeking() const {
    CAutoLock lock(&m_lock);
    return m_seekingState;
}

// Replaces the whole state. To change one field, read it with Seeking, edit the copy and write
// that back.
void TestSource::SetSeeking(const SeekingState& state) {
    CAutoLock lock(&m_lock);
    m_seekingState = state;
}

ComPtr<TestSource> TestSource::Create(const std::wstring& name) { return ComPtr<TestSource>(new TestSource(name)); }

// The base class changes state first, and only if that succeeds is the agreed allocator committed.
// A failed commit becomes the result of the call.
STDMETHODIMP TestSource::Pause() {
    const HRESULT hr = FilterShell::Pause();
    return FAILED(hr) ? hr : CommitInUse();
}

STDMETHODIMP TestSource::Run(REFERENCE_TIME tStart) {
    const HRESULT hr = FilterShell::Run(tStart);
    return FAILED(hr) ? hr : CommitInUse();
}

HRESULT TestSource::CommitInUse() {
    ComPtr<IMemAllocator> allocator;
    {
        CAutoLock lock(&m_lock);
        // Takes a reference under the lock and commits outside it, since the allocator may belong
        // to the peer. Without a connection there is nothing to commit and the answer is S_OK.
        allocator = m_negotiated.allocator;
    }
    return allocator ? allocator->Commit() : S_OK;
}

IPin* TestSource::Pin() { return m_pin; }
IPin* TestSource::OnlyPin() { return m_pin; }
std::wstring TestSource::PinId() const { return kPinId; }
TestAllocator* TestSource::OwnAllocator() { return m_ownAllocator.get(); }

void TestSource::SetAccept(AcceptFn accept) { m_pin->SetAccept(std::move(accept)); }
void TestSource::SetTypes(std::vector<TestMediaType> types) { m_pin->SetTypes(std::move(types)); }
std::vector<TestMediaType> TestSource::QueryAcceptCalls() const { return m_pin->QueryAcceptCalls(); }

void TestSource::SetConfig(const SourceConfig& config) {
    CAutoLock lock(&m_lock);
    // A negotiation works on a copy taken at its start, so new allocator settings count from the
    // next connection on.
    m_config = config;
}

SourceConfig TestSource::Config() const {
    CAutoLock lock(&m_lock);
    return m_config;
}

Negotiation TestSource::Negotiated() const {
    CAutoLock lock(&m_lock);
    return m_negotiated;
}

bool TestSource::IsConnected() const { return m_pin->IsConnected(); }
ComPtr<IPin> TestSource::Peer() const { return m_pin->Peer(); }
TestMediaType TestSource::ConnectedType() const { return m_pin->ConnectedType(); }

ComPtr<IMemInputPin> TestSource::Input() const {
    CAutoLock lock(&m_lock);
    return m_input;
}

// The check for an existing connection comes before the reset, otherwise a refused second call
// would wipe the allocator that Push is using. After a failure the record keeps its result codes,
// so a test can see which step went wrong.
HRESULT TestSource::ConnectTo(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    if (!receiver || !mt) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    {
        CAutoLock lock(&m_lock);
        m_negotiated = Negotiation();
    }
    const HRESULT hr = Negotiate(receiver, mt);
    // If ReceiveConnection was refused, Negotiate has already cleared the pin, so no peer is found
    // and none is told to disconnect. After any later failure the peer did connect, and it gets
    // its Disconnect here.
    if (FAILED(hr)) DropConnection(true);
    return hr;
}

// Runs without m_lock: every step calls into the receiver, which may call
// back into our pin.
HRESULT TestSource::Negotiate(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    const SourceConfig config = Config();
    // Connected before asking, so the receiver sees its connector connected.
    m_pin->SetConnection(receiver, mt);
    HRESULT hr = receiver->ReceiveConnection(m_pin, mt);
    {
        CAutoLock lock(&m_lock);
        m_negotiated.receiveConnection = hr;
    }
    if (FAILED(hr)) {
        m_pin->SetConnection(nullptr, nullptr);  // the receiver did not connect
        return hr;
    }

    ComPtr<IMemInputPin> input;
    if (FAILED(receiver->QueryInterface(IID_IMemInputPin, input.put_void())) || !input) {
        // From here on failures just return: ConnectTo undoes the connection on both sides.
        return VFW_E_NO_TRANSPORT;
    }
    {
        CAutoLock lock(&m_lock);
        m_input = input;
    }

    ALLOCATOR_PROPERTIES request = MakeRequest(config, *mt);
    ALLOCATOR_PROPERTIES required = {0, 0, 0, 0};
    const HRESULT reqHr = input->GetAllocatorRequirements(&required);
    // E_NOTIMPL (no requirements) is the usual answer; any failure means none.
    if (reqHr == S_OK && config.mergeRequirements) Merge(&request, required);
    {
        CAutoLock lock(&m_lock);
        // The peer's demands are logged even if mergeRequirements is off; requested shows what
        // will really be asked for.
        m_negotiated.requirements = reqHr;
        if (reqHr == S_OK) m_negotiated.required = required;
        m_negotiated.requested = request;
    }

    // Starts as a failure, so the own allocator below is reached when the peer's is not wanted or
    // not offered.
    hr = E_FAIL;
    bool triedPeer = false;
    if (!config.useOwnAllocator) {
        ComPtr<IMemAllocator> peerAllocator;
        const HRESULT getHr = input->GetAllocator(peerAllocator.put());
        {
            CAutoLock lock(&m_lock);
            m_negotiated.getAllocator = getHr;
        }
        if (SUCCEEDED(getHr) && peerAllocator) {
            triedPeer = true;
            hr = TryAllocator(input.get(), peerAllocator.get(), false, request, config);
        }
    }
    // If the peer offered no allocator, ours is tried whatever fallBackToOwn says. That setting
    // matters only when the peer's allocator was offered and then failed in SetProperties or
    // NotifyAllocator.
    if (FAILED(hr) && (!triedPeer || config.fallBackToOwn)) {
        hr = TryAllocator(input.get(), m_ownAllocator.get(), true, request, config);
    }
    if (FAILED(hr)) return hr;

    ComPtr<IMemAllocator> allocator;
    {
        CAutoLock lock(&m_lock);
        // TryAllocator has stored the one that won, so this code need not know which it was.
        allocator = m_negotiated.allocator;
    }
    // Committed at once, so a test can push right after connecting, without a Pause or Run first.
    hr = allocator->Commit();
    {
        CAutoLock lock(&m_lock);
        m_negotiated.commit = hr;
    }
    return FAILED(hr) ? hr : S_OK;
}

// Makes one full try with one allocator and logs it, successful or not. Only success fills in the
// agreed allocator and its granted properties, so a failed first try leaves nothing behind that
// the second would have to undo.
HRESULT TestSource::TryAllocator(IMemInputPin* input, IMemAllocator* allocator, bool own,
                                 const ALLOCATOR_PROPERTIES& request, const SourceConfig& config) {
    AllocatorAttempt attempt;
    attempt.own = own;
    attempt.allocator = allocator;
    attempt.identity = allocator;
    // SetProperties takes a pointer it could write through. The copy makes sure a second try
    // starts from the same request.
    ALLOCATOR_PROPERTIES req = request;
    attempt.setProperties = allocator->SetProperties(&req, &attempt.granted);
    // The peer is told only about an allocator that took the properties; otherwise notifyAllocator
    // keeps its initial value in the log.
    if (SUCCEEDED(attempt.setProperties)) {
        attempt.notifyAllocator = input->NotifyAllocator(allocator, config.readOnly);
    }
    const HRESULT hr = FAILED(attempt.setProperties) ? attempt.setProperties : attempt.notifyAllocator;

    CAutoLock lock(&m_lock);
    m_negotiated.attempts.push_back(attempt);
    if (SUCCEEDED(hr)) {
        m_negotiated.ownAllocator = own;
        m_negotiated.allocator = allocator;
        m_negotiated.granted = attempt.granted;
    }
    return hr;
}

// Used both for failed negotiations and for disconnects, so each part may be missing. The peer is
// fetched first because clearing the pin forgets it. Moving the allocator and m_input out under
// the lock makes later pushes fail with VFW_E_NOT_CONNECTED, while result codes and identities
// stay readable in the record.
void TestSource::DropConnection(bool alsoPeer) {
    ComPtr<IPin> peer = m_pin->Peer();
    ComPtr<IMemAllocator> allocator;
    std::vector<ComPtr<IMemAllocator>> recorded;  // released after the lock
    ComPtr<IMemInputPin> input;
    {
        CAutoLock lock(&m_lock);
        allocator = std::move(m_negotiated.allocator);
        for (AllocatorAttempt& a : m_negotiated.attempts) recorded.push_back(std::move(a.allocator));
        input = std::move(m_input);
    }
    // Decommit of an allocator we no longer use cannot usefully fail.
    if (allocator) (void)allocator->Decommit();
    // Cleared before the peer is told, so if the peer calls our pin's Disconnect in return, it
    // finds no connection and gets S_FALSE instead of starting over.
    m_pin->SetConnection(nullptr, nullptr);
    // Our failed or dropped connection: the peer's answer changes nothing.
    if (alsoPeer && peer) (void)peer->Disconnect();
}

HRESULT TestSource::Disconnect() {
    if (!IsConnected()) return S_FALSE;
    DropConnection(true);
    return S_OK;
}

HRESULT TestSource::Push(const std::vector<BYTE>& bytes, const SampleProps& props) {
    return Push(bytes.data(), bytes.size(), props);
}

// Takes a buffer from the agreed allocator, fills it and delivers it on the calling thread,
// returning the peer's answer. The references taken under the lock keep pin and allocator alive if
// another thread disconnects meanwhile.
HRESULT TestSource::Push(const BYTE* data, size_t size, const SampleProps& props) {
    ComPtr<IMemInputPin> input;
    ComPtr<IMemAllocator> allocator;
    {
        CAutoLock lock(&m_lock);
        input = m_input;
        allocator = m_negotiated.allocator;
    }
    if (!input || !allocator) return VFW_E_NOT_CONNECTED;
    ComPtr<IMediaSample> sample;
    // Without flags GetBuffer may wait for a free buffer, for instance while the receiver still
    // holds them all, so m_lock must not be held here. The sample is declared after the allocator
    // and is therefore released before it.
    HRESULT hr = allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (!sample) return E_POINTER;
    hr = FillSample(sample.get(), data, size, props);
    if (FAILED(hr)) return hr;
    return input->Receive(sample.get());
}

// Delivers a sample made elsewhere, so only the input pin is needed, not an allocator. The pointer
// is passed on unchecked, which lets a test send null to the receiver.
HRESULT TestSource::PushSample(IMediaSample* sample) {
    ComPtr<IMemInputPin> input = Input();
    if (!input) return VFW_E_NOT_CONNECTED;
    return input->Receive(sample);
}

// Like the flush and segment calls below, this goes to the peer's IPin, not to the IMemInputPin
// used for samples. None of them looks at the filter state or waits for a running Push; the test
// decides the order.
HRESULT TestSource::EndOfStream() {
    ComPtr<IPin> peer = Peer();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::BeginFlush() {
    ComPtr<IPin> peer = Peer();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::EndFlush() {
    ComPtr<IPin> peer = Peer();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    ComPtr<IPin> peer = Peer();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace harness
