/*
 * Receives video frames as the last filter of a graph, compares them with the test pattern and
 * keeps a record of each delivery for a test to read. While connecting, the pin checks the type
 * and offers an allocator that fills buffers with a marker. Active then settles the geometry and
 * pitch, and Receive uses both for checking until a sample brings another type. The pin passes
 * records, flushes and the end of the stream to the filter, which keeps them under m_mutex. Where
 * the filter lock is needed too, it is taken first.
 */
#include "testfilters/checking_sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/comptr.h"
#include "base/mediatype.h"
#include "testfilters/video_type.h"

namespace testfilters {

const GUID CLSID_DemoCheckingSink = {0x3f7d9c21, 0x6a4b, 0x4e0c,
                                     {0x8f, 0x51, 0x2a, 0x9b, 0x7c, 0x3d, 0x1e, 0x02}};

namespace {

// The header of our own copy of a type, to edit.
BITMAPINFOHEADER* MutableHeader(CMediaType& mt) {
    // Strips const so that Active can edit the header in place. Use it just on a type the caller
    // owns, because writes go straight into that type's format block; the result can be null and
    // must be tested.
    return const_cast<BITMAPINFOHEADER*>(VideoHeader(static_cast<const AM_MEDIA_TYPE&>(mt)));
}

}  // namespace

// ---- the allocator ----

CMarkedAllocator::CMarkedAllocator(size_t minBytes, HRESULT* phr)
    : CMemAllocator(L"marked allocator", nullptr, phr), m_minBytes(minBytes) {}

STDMETHODIMP CMarkedAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                             ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest) return E_POINTER;
    // Works on a copy, so the caller's request stays as it was. With m_minBytes at 184320, a
    // request for 153600 bytes goes to the base as 184320 and one for 200000 passes unchanged. A
    // negative size is left for the base to judge, since the cast to size_t would turn it into a
    // huge number.
    ALLOCATOR_PROPERTIES request = *pRequest;
    // m_minBytes is a frame of at most 2 * 8192 * 4096 bytes, or a size a
    // test chose: it fits a LONG.
    if (request.cbBuffer >= 0 && static_cast<size_t>(request.cbBuffer) < m_minBytes) {
        request.cbBuffer = static_cast<LONG>(m_minBytes);
    }
    return CMemAllocator::SetProperties(&request, pActual);
}

STDMETHODIMP CMarkedAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                         REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    const HRESULT hr = CMemAllocator::GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    const LONG size = (*ppBuffer)->GetSize();
    if (SUCCEEDED((*ppBuffer)->GetPointer(&data)) && data && size > 0) {
        // Fills the whole buffer on each hand-out, not once at creation: a reused buffer still
        // holds an earlier frame, whose bytes could pass for freshly written ones or hide
        // untouched padding.
        std::memset(data, kPaddingMarker, static_cast<size_t>(size));
    }
    return hr;
}

// ---- the pin ----

CCheckingPin::CCheckingPin(CCheckingSink* filter, CCritSec* lock, const SinkConfig& config)
    : CBaseInputPin(L"checking sink pin", filter, lock, nullptr, L"In"),
      m_config(config),
      m_sink(filter) {}

HRESULT CCheckingPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    if (pmt->majortype != MEDIATYPE_Video) return S_FALSE;
    // Any format the pattern has (its geometry is valid only then); RGB at
    // its 32 bits alone.
    const Geometry g = GeometryOf(*pmt);
    if (!IsValidGeometry(g)) return S_FALSE;
    // Keep this after the geometry test: the header is used here without a null test of its own.
    if (VideoHeader(*pmt)->biBitCount != BitCount(g.fourcc)) return S_FALSE;
    if (m_config.pitch != 0 && !IsValidPitch(g, m_config.pitch)) return S_FALSE;
    if (!m_config.acceptSizeChanges && m_Connected) {
        const Geometry now = LayoutOf(m_mt).picture;
        const Geometry asked = LayoutOf(*pmt).picture;
        // Compares the pictures' width and height but not the pitch, so a type that differs from
        // the connection in its pitch alone is not refused here.
        if (asked.width != now.width || asked.height != now.height) return S_FALSE;
    }
    return S_OK;
}

STDMETHODIMP CCheckingPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    const HRESULT answer = CBaseInputPin::QueryAccept(pmt);
    if (pmt && m_Connected) {
        try {
            // The 0 is a placeholder; RecordAccept replaces it with the number of frames recorded
            // so far.
            m_sink->RecordAccept({GeometryOf(*pmt), answer, 0});
        } catch (...) {  // no memory for the record: the answer still stands
        }
    }
    return answer;
}

STDMETHODIMP CCheckingPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // The allocator is made on the first call and kept, so later calls hand out the same object
    // while m_pAllocator holds it. NotifyAllocator relies on this when it compares pointers.
    if (!m_pAllocator) {
        const Geometry g = GeometryOf(m_mt);
        if (!IsValidGeometry(g)) return VFW_E_NOT_CONNECTED;
        const LONG pitch = m_config.pitch != 0 && m_config.buffersHoldPitch ? m_config.pitch : g.width;
        HRESULT hr = S_OK;
        // The larger of the two sizes wins: a packed or pitched frame, or the configured minimum.
        const size_t bytes = std::max(FrameBytes(g, pitch), m_config.minBufferBytes);
        auto* alloc = new (std::nothrow) CMarkedAllocator(bytes, &hr);
        if (!alloc) return E_OUTOFMEMORY;
        // Our one reference, taken through the allocator's own interface.
        ComPtr<IMemAllocator> held;
        hr = alloc->NonDelegatingQueryInterface(IID_IMemAllocator, held.put_void());
        if (FAILED(hr)) {
            delete alloc;  // never referenced
            return hr;
        }
        m_pAllocator = held;
    }
    *ppAllocator = ComPtr<IMemAllocator>(m_pAllocator).detach();
    return S_OK;
}

STDMETHODIMP CCheckingPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CAutoLock lock(m_pLock);
    // The null test matters: with no allocator made yet, a null argument would otherwise equal the
    // null m_pAllocator and count as ours. CheckFrame receives the result with each frame.
    m_ourAllocator = pAllocator != nullptr && pAllocator == m_pAllocator.get();
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

HRESULT CCheckingPin::Active() {
    const HRESULT hr = CBaseInputPin::Active();
    if (FAILED(hr)) return hr;
    m_geometry = GeometryOf(m_mt);
    // Starts each run from the packed layout, so a pitch agreed in an earlier run does not carry
    // over when this one announces none or is refused.
    m_checkPitch = m_geometry.width;
    m_announceResult = S_FALSE;
    if (m_config.pitch == 0 || !m_Connected) return S_OK;
    // The proposal a renderer with wider surfaces makes: our type, with the
    // surface's pitch as its width.
    CMediaType proposal(m_mt);
    BITMAPINFOHEADER* bih = MutableHeader(proposal);
    if (!bih) return S_OK;
    // For a 320x240 YUY2 picture and a pitch of 384, the proposal says width 384 and 184320 bytes
    // (384 * 2 * 240), while m_geometry keeps the 320 to check against.
    bih->biWidth = m_config.pitch;
    bih->biSizeImage = static_cast<DWORD>(FrameBytes(m_geometry, m_config.pitch));
    m_announceResult = m_Connected->QueryAccept(&proposal);
    // Only a taken proposal changes the layout we expect.
    if (m_announceResult == S_OK) m_checkPitch = m_config.pitch;
    // A refused pitch does not stop the graph from starting; AnnounceResult keeps the answer for
    // the test.
    return S_OK;
}

STDMETHODIMP CCheckingPin::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == VFW_E_INVALIDMEDIATYPE) m_sink->RecordRefusedType();
    // Compares with S_OK rather than using FAILED, because a success code such as S_FALSE also
    // means the sample was not accepted and must not be checked.
    if (hr != S_OK) return hr;
    try {
        CheckAndRecord(pSample);
    } catch (...) {  // no memory for the record or the expected frame
        // Nothing may be thrown across a COM method, so running out of memory becomes a return
        // code.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CCheckingPin::CheckAndRecord(IMediaSample* pSample) {
    DeliveryRecord r;
    // A type the sample carries passed Receive's check: its layout from now on.
    FrameLayout layout{m_geometry, m_checkPitch};
    NoteSample(pSample, &layout, &r);
    // Stored before the buffer is examined, so a type change still holds for later samples when
    // this one has no buffer.
    m_geometry = layout.picture;
    m_checkPitch = layout.pitch;
    r.pushing = m_sink->m_probe ? m_sink->m_probe() : -1;
    BYTE* data = nullptr;
    const LONG size = pSample->GetSize();
    if (FAILED(pSample->GetPointer(&data)) || !data || size <= 0) {
        r.problem = "sample has no buffer";
        m_sink->Record(r);
        return;
    }
    const FrameCheck check =
        CheckFrame(m_geometry, data, static_cast<size_t>(size), m_checkPitch,
                   m_config.frameDuration, m_ourAllocator, &m_scratch);
    r.number = check.number;
    r.ok = check.ok();
    r.problem = check.problem;
    // Our source numbers frames upwards across runs: a frame may be missing
    // (dropped or held at a stop) but never come again or early.
    if (r.ok && r.number <= m_lastNumber) {
        r.ok = false;
        r.problem = "out of order: after frame " + std::to_string(m_lastNumber);
    }
    // The highest number stays even after a late frame: after 5 and 7, frame 6 is reported as out
    // of order and the next must be at least 8.
    if (r.number > m_lastNumber) m_lastNumber = r.number;
    // The callback runs before the record is stored and without m_mutex held, so it may call the
    // sink's getters, but they do not include this frame yet. Its record also lacks flushesBefore,
    // which Record fills in.
    if (m_sink->m_callback) m_sink->m_callback(r, data, static_cast<size_t>(size));
    m_sink->Record(r);
}

STDMETHODIMP CCheckingPin::EndOfStream() {
    m_sink->OnEndOfStream();
    return S_OK;
}

STDMETHODIMP CCheckingPin::BeginFlush() {
    // Counted before the base begins its flush, so a pending end of stream is already dropped by
    // then.
    m_sink->OnFlush(true);
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CCheckingPin::EndFlush() {
    m_sink->OnFlush(false);
    return CBaseInputPin::EndFlush();
}

// ---- the filter ----

CCheckingSink::CCheckingSink(const SinkConfig& config)
    : CBaseFilter(L"checking sink", nullptr, &m_lock, CLSID_DemoCheckingSink),
      m_pin(this, &m_lock, config) {}

CCheckingSink::~CCheckingSink() = default;

STDMETHODIMP CCheckingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags) {
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CCheckingSink::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

STDMETHODIMP CCheckingSink::Run(REFERENCE_TIME tStart) {
    bool complete = false;
    {
        CAutoLock lock(&m_lock);
        const HRESULT hr = CBaseFilter::Run(tStart);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> guard(m_mutex);
        // Taken and cleared in one step under both locks. OnEndOfStream holds the same two while
        // it reads the state, so an end of stream arriving around Run is announced either here or
        // there, not twice.
        complete = m_eosPending;
        m_eosPending = false;
        if (complete) ++m_completes;
    }
    // Outside our locks: the graph may call back into us.
    if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP CCheckingSink::Stop() {
    CAutoLock lock(&m_lock);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Without this, an end of stream seen while paused would send EC_COMPLETE at the next run,
        // before that run's own stream had ended.
        m_eosPending = false;
    }
    return CBaseFilter::Stop();
}

void CCheckingSink::OnEndOfStream() {
    bool complete = false;
    {
        CAutoLock lock(&m_lock);
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_endsOfStream;
        if (m_State == State_Running) {
            complete = true;
            ++m_completes;
        } else if (m_State == State_Paused) {
            // Completion waits for Run, which sends it. When stopped, the call is counted and
            // nothing more happens.
            m_eosPending = true;
        }
    }
    if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CCheckingSink::OnFlush(bool begin) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (begin) {
        ++m_beginFlushes;
        m_eosPending = false;  // a flush ends the stream that was ending
    } else {
        ++m_endFlushes;
    }
}

void CCheckingSink::Record(DeliveryRecord record) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Stamps the flushes finished so far, so a test can tell frames from before and after a flush:
    // a frame recorded after the second EndFlush carries 2.
    record.flushesBefore = m_endFlushes;
    m_records.push_back(std::move(record));
}

// Stored without a lock, and the streaming thread reads it without one, so changing it during
// streaming would be a data race. The same goes for SetFrameCallback.
void CCheckingSink::SetPushProbe(std::function<LONG()> probe) { m_probe = std::move(probe); }

void CCheckingSink::SetFrameCallback(
    std::function<void(const DeliveryRecord&, const BYTE*, size_t)> cb) {
    m_callback = std::move(cb);
}

void CCheckingSink::RecordAccept(AcceptRecord record) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Places the answer among the deliveries: a proposal answered after three recorded frames gets
    // 3, so it came before the record at index 3.
    record.received = m_records.size();
    m_accepts.push_back(record);
}

void CCheckingSink::RecordRefusedType() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_refusedTypes;
}

std::vector<DeliveryRecord> CCheckingSink::Records() const {
    // Copies under the lock, so the caller can walk the result while the streaming thread goes on
    // adding records.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_records;
}

std::vector<AcceptRecord> CCheckingSink::Accepts() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_accepts;
}

LONG CCheckingSink::RefusedTypes() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_refusedTypes;
}

LONG CCheckingSink::BeginFlushes() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_beginFlushes;
}

LONG CCheckingSink::EndFlushes() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_endFlushes;
}

LONG CCheckingSink::EndsOfStream() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_endsOfStream;
}

LONG CCheckingSink::CompletesSent() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_completes;
}

}  // namespace testfilters
