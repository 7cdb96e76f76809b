/*
 * Carries samples from an input pin through a transform to an output pin, and ties both pins'
 * connection, flush and quality calls to virtual hooks on the filter. A sample enters at the input
 * pin's Receive, which holds m_csReceive while the filter gets an output buffer, transforms into
 * it and delivers it. Stop, Pause and the flush calls work under m_csFilter; Stop and Pause add
 * m_csReceive, in that order, where streaming must be kept out. The pins are made by the first
 * GetPin, so code that reads m_pInput or m_pOutput directly has to allow for null.
 */
#include "base/transform.h"

#include <cstddef>
#include <cwchar>
#include <new>

#include "base/sample_props.h"

// ---- input pin ----

CTransformInputPin::CTransformInputPin(LPCWSTR objectName, CTransformFilter* pFilter,
                                       HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin(objectName, pFilter, &pFilter->m_csFilter, phr, pinName),
      m_pTransformFilter(pFilter) {}

// The string comes from CoTaskMemAlloc because the caller frees it with CoTaskMemFree.
STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(L"In")));
    if (!*Id) return E_OUTOFMEMORY;
    // Three characters: two letters and the terminator, which the sizeof above counted as well.
    std::wmemcpy(*Id, L"In", 3);
    return S_OK;
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    // Compared with S_OK, not tested with FAILED, so an S_FALSE from CheckInputType also turns the
    // type down.
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected()) {
        // A copy: QueryAccept brings us here without the filter lock.
        const CMediaType output = out->ConnectionType();
        return m_pTransformFilter->CheckTransform(pmt, &output);
    }
    // Without a connected output there is no pair to check; the output pin's CheckMediaType tests
    // the pair when it connects.
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
    const HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);  // the pin goes either way
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// The lock spans the checks and the whole transform, so once Stop has taken m_csReceive no sample
// is halfway through.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // A success code other than S_OK also ends here: the sample is not transformed, and upstream
    // sees the code as it is.
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(pSample);
}

// Taking the same lock as Receive keeps the end of stream from overtaking a sample that is still
// being transformed.
STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

// Does not take m_csReceive: the streaming thread may hold it while blocked on a buffer or in a
// downstream call, and the flush is what frees it. Waiting for that lock here could deadlock.
STDMETHODIMP CTransformInputPin::BeginFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

// The reverse order of BeginFlush: downstream ends its flush first, then this pin. Otherwise
// samples could be let in and delivered to a pin that is still flushing.
STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);  // only records; cannot fail
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---- output pin ----

CTransformOutputPin::CTransformOutputPin(LPCWSTR objectName, CTransformFilter* pFilter,
                                         HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin(objectName, pFilter, &pFilter->m_csFilter, phr, pinName),
      m_pTransformFilter(pFilter),
      m_Seeking(static_cast<IPin*>(this), pFilter->m_pInput) {}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The object derives from two COM interfaces, each with its own method table, so the cast has
    // to pick the base that matches riid.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(&m_Seeking), ppv);
    if (riid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(&m_Seeking), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(L"Out")));
    if (!*Id) return E_OUTOFMEMORY;
    std::wmemcpy(*Id, L"Out", 4);
    return S_OK;
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in || !in->IsConnected()) return E_INVALIDARG;
    const CMediaType input = in->ConnectionType();  // as above: maybe no filter lock
    return m_pTransformFilter->CheckTransform(&input, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    // A success code, so enumerating an output pin whose input is unconnected yields an empty
    // list, not an error.
    if (!in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    const HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    // This fixes the order of connection: input first, since the types and buffers of the output
    // are worked out from the input's type.
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);  // the pin goes either way
    return CBaseOutputPin::BreakConnect();
}

// The hook runs before the allocator is negotiated, so DecideBufferSize can rely on what the hook
// prepared. If the hook fails, the base class step is not reached.
HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProps);
}

// A message is offered to AlterQuality, then to a sink if one is set, then to the upstream pin.
// Only S_FALSE moves it past the first step; a failure from AlterQuality is returned as it stands.
STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q) {
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE) return hr;
    // The next receiver is told that this filter is the sender, in place of the one that called
    // here.
    IBaseFilter* self = static_cast<IBaseFilter*>(m_pTransformFilter);
    // A sink set with SetSink takes the messages instead of upstream.
    if (const ComPtr<IQualityControl> sink = QualitySink()) return sink->Notify(self, q);
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    const ComPtr<IPin> upstream = in ? in->Peer() : nullptr;
    if (!upstream) return VFW_E_NOT_FOUND;
    ComPtr<IQualityControl> qc;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, qc.put_void()))) {
        return VFW_E_NOT_FOUND;
    }
    return qc->Notify(self, q);
}

// ---- filter ----

CTransformFilter::CTransformFilter(LPCWSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

// If no pin was ever made, both deletes act on null and do nothing. The output pin's m_Seeking
// still points at the deleted input for a moment, so nothing run by the output pin's destructor
// may use it.
CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n) {
    // Fast path without the lock. The acquire pairs with the release store below: a thread that
    // reads true also sees both pointers and the finished pins.
    if (!m_bPinsMade.load(std::memory_order_acquire)) {
        CAutoLock lock(&m_csPins);
        // Checked again under the lock. If two threads both read false above, the second waits,
        // finds true here and does not make another pair. Relaxed is enough, as the lock gives the
        // ordering.
        if (!m_bPinsMade.load(std::memory_order_relaxed)) {
            if (FAILED(CreatePins())) return nullptr;  // the next call tries again
            m_bPinsMade.store(true, std::memory_order_release);
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::CreatePins() {
    HRESULT hr = S_OK;  // the pin constructors cannot fail through it
    m_pInput = new (std::nothrow) CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
    if (!m_pInput) return E_OUTOFMEMORY;
    // The input has to exist by now: this constructor copies m_pInput into m_Seeking, where the
    // pointer is const and could not be filled in later.
    m_pOutput = new (std::nothrow) CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
    if (!m_pOutput) {
        // Both or neither: a leftover input pin would leak when the next GetPin calls CreatePins
        // again.
        delete m_pInput;
        m_pInput = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Names match exactly, case included. GetPin makes the pins if need be, and a failure to make them
// also shows as VFW_E_NOT_FOUND.
STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    CBasePin* pin = nullptr;
    if (std::wcscmp(Id, L"In") == 0) pin = GetPin(0);
    else if (std::wcscmp(Id, L"Out") == 0) pin = GetPin(1);
    if (!pin) return VFW_E_NOT_FOUND;
    *ppPin = pin;
    // GetPin gives no reference, but the caller of FindPin owns one and releases it.
    pin->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lockFilter(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;

    // Matches Pause, which does not call StartStreaming while a pin is unconnected, so
    // StopStreaming is skipped here.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }

    // The input first, so a streaming thread waiting for an upstream buffer
    // is released; then wait for Receive to finish before the output goes.
    m_pInput->Inactive();  // its allocator may already be decommitted by upstream
    CAutoLock lockReceive(&m_csReceive);
    m_pOutput->Inactive();  // likewise
    const HRESULT hr = StopStreaming();
    // If StopStreaming fails, the state stays as it was and a later Stop goes through the whole
    // sequence again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lockFilter(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // Nothing to change.
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // No input can ever come: tell downstream the stream is over.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            // m_bEOSDelivered keeps this to one end of stream until Stop clears it: going from
            // paused to running and back does not send another.
            m_pOutput->DeliverEndOfStream();  // best effort; we pause anyway
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput || !m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Coming back from running skips this, so StartStreaming is called once per start. If it
        // fails, the base class Pause is not reached.
        if (m_State == State_Stopped) {
            CAutoLock lockReceive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    // Cleared on every Pause, even one that changes nothing, so the next dropped frame raises
    // EC_QUALITY_CHANGE again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

// Not pure virtual, so a subclass that replaces Receive need not supply it. Reached through the
// default Receive, it returns a failure upstream.
HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) {
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
// S_FALSE is what lets Notify pass the message on; S_OK here would swallow it.
HRESULT CTransformFilter::AlterQuality(Quality /*q*/) { return S_FALSE; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

// On success the caller owns the reference in *ppOutSample; on each failure it is null and any
// buffer obtained is released.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    *ppOutSample = nullptr;
    DWORD flags = 0;
    if (m_bSampleSkipped) flags |= AM_GBF_PREVFRAMESKIPPED;
    if (pSample->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;

    REFERENCE_TIME start = 0, stop = 0;
    // Only a full start and stop pair is offered to the allocator. A sample with a start alone
    // (VFW_S_NO_STOP_TIME) asks for a buffer without times, yet TransferTimes still copies its
    // start.
    const bool timed = pSample->GetTime(&start, &stop) == S_OK;
    ComPtr<IMediaSample> out;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out.put(), timed ? &start : nullptr,
                                              timed ? &stop : nullptr, flags);
    if (FAILED(hr)) return hr;
    if (!out) return E_UNEXPECTED;

    // The input's times and flags travel with the frame; a transform may
    // change them. The Set calls on a fresh sample cannot meaningfully fail.
    TransferTimes(pSample, out.get());
    TransferMediaTimes(pSample, out.get());
    // These queries answer no with S_FALSE, which is a success code, so they are compared with
    // S_OK; SUCCEEDED would read a no as yes.
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    // A dropped frame leaves a gap that the input does not mark. If frame 2 of three is dropped,
    // frame 3 goes out as a discontinuity.
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    *ppOutSample = out.detach();
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    if (!m_pOutput || !m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Control stream samples go downstream as they are: the input sample itself, with no output
    // buffer and no Transform.
    if (!IsMediaStream(pSample)) return m_pOutput->Deliver(pSample);

    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(pSample, out.put());
    if (FAILED(hr)) return hr;

    hr = Transform(pSample, out.get());
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out.get());
        // Cleared only now, because InitializeOutputSample needed the mark for this frame. It is
        // cleared whatever Deliver returned.
        m_bSampleSkipped = FALSE;
        return hr;
    }
    // The undelivered buffer is released when out goes out of scope.
    if (hr == S_FALSE) {
        // A skipped frame is not an error upstream; tell the graph once.
        m_bSampleSkipped = TRUE;
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);  // informational
            m_bQualityChanged = TRUE;
        }
        // Returning S_FALSE from Receive would tell upstream to stop sending, so a drop is
        // reported as S_OK.
        return S_OK;
    }
    return hr;
}

// An override that holds samples back can deliver them here before passing the end of stream on.
HRESULT CTransformFilter::EndOfStream() {
    if (!m_pOutput) return S_OK;
    return m_pOutput->DeliverEndOfStream();
}

// The input pin calls this under m_csFilter but not m_csReceive, so an override may run while
// Transform is still busy on the streaming thread.
HRESULT CTransformFilter::BeginFlush() {
    if (!m_pOutput) return S_OK;
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
    if (!m_pOutput) return S_OK;
    return m_pOutput->DeliverEndFlush();
}

// The input pin calls this with neither lock taken, so an override has to guard any state it
// shares with other threads.
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (!m_pOutput) return S_OK;
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
