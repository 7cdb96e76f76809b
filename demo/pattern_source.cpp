/*
 * Generates numbered video frames and pushes them downstream from a thread that belongs to the
 * output pin. Active starts that thread and Inactive stops and joins it; in between it waits for
 * permission or for a frame's due time, fills a sample, delivers it and logs the outcome. The
 * mutex guards the stop flag, the allowance and the log, and the condition variable announces
 * changes to them and to the frame counter. The counter outlives a stop, so the next run goes on
 * with the frame after the last one tried.
 */
#include "demo/pattern_source.h"

#include <algorithm>
#include <chrono>

#include "base/comptr.h"

namespace demo {

const GUID CLSID_DemoPatternSource = {0x3f7d9c21, 0x6a4b, 0x4e0c,
                                      {0x8f, 0x51, 0x2a, 0x9b, 0x7c, 0x3d, 0x1e, 0x01}};

// Describes one frame size as a complete media type. The pin uses it for its fixed type and again
// for each size change, so both kinds of type are built alike.
CMediaType MakePatternType(const SourceConfig& config) {
    const Geometry& g = config.geometry;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    // Any fourcc other than YV12 gets the YUY2 subtype, while biCompression below takes the fourcc
    // as it is.
    mt.SetSubtype(g.fourcc == kFourccYV12 ? &MEDIASUBTYPE_YV12 : &MEDIASUBTYPE_YUY2);
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = g.width;
    bih.biHeight = g.height;
    bih.biPlanes = 1;
    bih.biBitCount = BitCount(g.fourcc);
    bih.biCompression = g.fourcc;
    bih.biSizeImage = static_cast<DWORD>(FrameBytes(g, g.width));  // at most 4096*4096*2
    if (config.vih2) {
        VIDEOINFOHEADER2 vih = {};
        vih.AvgTimePerFrame = config.frameDuration;
        // The picture's aspect ratio equals its pixel dimensions, which means square pixels:
        // 640x480 is sent as 640:480.
        vih.dwPictAspectRatioX = static_cast<DWORD>(g.width);
        vih.dwPictAspectRatioY = static_cast<DWORD>(g.height);
        vih.bmiHeader = bih;
        mt.SetFormatType(&FORMAT_VideoInfo2);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    } else {
        VIDEOINFOHEADER vih = {};
        vih.AvgTimePerFrame = config.frameDuration;
        vih.bmiHeader = bih;
        mt.SetFormatType(&FORMAT_VideoInfo);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    }
    mt.SetSampleSize(bih.biSizeImage);
    return mt;
}

// ---- the pin ----

CPatternPin::CPatternPin(CPatternSource* filter, CCritSec* lock, const SourceConfig& config)
    : CBaseOutputPin(L"pattern source pin", filter, lock, nullptr, L"Out"),
      m_config(config),
      m_type(MakePatternType(config)),
      m_geometry(config.geometry) {}

CPatternPin::~CPatternPin() {
    // The filter stops before its last release; this only covers a filter
    // dropped while active.
    {
        // Set under the mutex so that the thread cannot test m_stop, find it false and then miss
        // the notification before it sleeps.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Destroying a std::thread that is still joinable would terminate the program.
    if (m_thread.joinable()) m_thread.join();
}

// Accepts exactly the type built from the configuration. S_FALSE is a success code, but the base
// classes take anything other than S_OK as a refusal.
HRESULT CPatternPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt == m_type ? S_OK : S_FALSE;
}

HRESULT CPatternPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pmt) return E_POINTER;
    return pmt->Set(m_type);
}

// Sizes the buffers for the largest frame of the whole run, because a size change attaches a new
// type to a sample without renegotiating the allocator.
HRESULT CPatternPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    if (!alloc || !props) return E_POINTER;
    props->cBuffers = 2;
    size_t largest = FrameBytes(m_config.geometry, m_config.geometry.width);
    for (const SizeChange& c : m_config.sizeChanges) {
        const Geometry g{m_config.geometry.fourcc, c.width, c.height};
        // A size change with invalid geometry does not count towards the buffer size.
        if (IsValidGeometry(g)) largest = std::max(largest, FrameBytes(g, g.width));
    }
    props->cbBuffer = static_cast<LONG>(largest);  // at most 4096 * 4096 * 2
    // The standard allocator refuses an alignment of 0, so an unset one becomes 1.
    if (props->cbAlign == 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, and PushFrame could not fit
    // its largest frame into such a buffer.
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPatternPin::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (m_thread.joinable()) return S_OK;  // already streaming
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the thread starts; a flag left over from the last stop would end the new
        // thread at its first wait.
        m_stop = false;
    }
    try {
        m_thread = std::thread(&CPatternPin::StreamingThread, this);
    } catch (...) {  // no thread: the source cannot stream
        // The base class has already committed the allocator by now.
        CBaseOutputPin::Inactive();  // undoing the commit; its answer adds nothing
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CPatternPin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag goes up before the thread is woken, so that it finds the stop when it next
        // waits. The lock is released before the join, since the thread needs the mutex to log its
        // last frame.
        m_stop = true;
    }
    m_changed.notify_all();
    // Decommitting first wakes a thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

// Adds to a running total that is compared with the frame number: Allow(3) and then Allow(2) let
// frames 0 to 4 through. It has an effect only when the source is gated.
void CPatternPin::Allow(LONG frames) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allowed += frames;
    }
    m_changed.notify_all();
}

// Counts frames tried since the pin was created, over all runs and including those that downstream
// refused. Returns false if the time runs out first.
bool CPatternPin::WaitPushed(LONG count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_next.load() >= count; });
}

std::vector<PushRecord> CPatternPin::Log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// The caller holds the lock, which is released while waiting and held again on return. False means
// stop; true means a frame may go out or the end of stream is due.
bool CPatternPin::WaitForWork(std::unique_lock<std::mutex>& lock, bool eosSent) {
    m_changed.wait(lock, [&] {
        if (m_stop) return true;
        const LONG n = m_next.load();
        // Past the last frame there is one piece of work left, the end of stream. Once that is
        // sent, only a stop ends the wait.
        if (n >= m_config.frameCount) return !eosSent;
        return !m_config.gated || n < m_allowed;
    });
    return !m_stop;
}

void CPatternPin::StreamingThread() {
    try {
        Stream();
    } catch (...) {
        // No memory for the log: stop pushing; the stop still joins us.
    }
}

void CPatternPin::Stream() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point runStart = Clock::now();
    // Pacing and the discontinuity flag are relative to this frame, so a run that resumes at frame
    // 50 sends it at once and does not wait for 50 frame durations.
    const LONG firstOfRun = m_next.load();
    bool eosSent = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!WaitForWork(lock, eosSent)) return;
            if (m_config.paced) {
                // 100 ns units divided by 10 are microseconds: the fourth frame of a run, at
                // 333333 units each, is due 3 * 333333 / 10 = 99999 us after the start. Reckoning
                // from the start keeps delays from adding up.
                const auto due = runStart + std::chrono::microseconds(
                                                (m_next.load() - firstOfRun) *
                                                m_config.frameDuration / 10);
                // Returns true only for a stop; reaching the due time returns false and the frame
                // goes out.
                if (m_changed.wait_until(lock, due, [&] { return m_stop; })) return;
            }
        }
        const LONG n = m_next.load();
        if (n >= m_config.frameCount) {
            DeliverEndOfStream();  // the graph learns of the end from the renderer
            eosSent = true;
            continue;
        }
        if (n == m_config.flushBefore) {
            // As for a seek: the answers only tell whether someone listens.
            DeliverBeginFlush();
            DeliverEndFlush();
            DeliverNewSegment(n * m_config.frameDuration, MAXLONGLONG, 1.0);
        }
        PushRecord record{n, n * m_config.frameDuration, (n + 1) * m_config.frameDuration, S_OK,
                          m_geometry};
        const HRESULT hr = PushFrame(n, n == firstOfRun, &record);
        record.hr = hr;
        // A frame sent with a type the receiver had refused is meant to be
        // refused again; the stream goes on at the old size.
        const bool refusedAsMeant = record.typeAttached && record.queryAccept != S_OK;
        {
            // The record and the counter change under one lock, so whoever WaitPushed wakes finds
            // the frame in Log(). The delivery itself ran without the lock, which leaves Allow and
            // Inactive free to act during it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back(record);
            m_next = n + 1;
        }
        m_changed.notify_all();
        if (FAILED(hr) && !refusedAsMeant) {
            // Downstream refused (stopped, or an error): push nothing more
            // until the next run.
            std::unique_lock<std::mutex> lock(m_mutex);
            // The counter has already moved on, so the failed frame is not sent again in the next
            // run.
            m_changed.wait(lock, [&] { return m_stop; });
            return;
        }
    }
}

// Picks the geometry for frame n and decides whether its sample carries a new type. An accepted
// change lasts; a refused one is dropped, or with pushWhenRefused applies to this frame alone.
Geometry CPatternPin::ApplySizeChange(LONG n, PushRecord* record, CMediaType* attach,
                                      bool* attachType) {
    *attachType = false;
    const SizeChange* change = nullptr;
    for (const SizeChange& c : m_config.sizeChanges) {
        // There is no break, so the last of several changes for the same frame wins.
        if (c.atFrame == n) change = &c;
    }
    if (!change) return m_geometry;
    SourceConfig next = m_config;
    next.geometry = {m_geometry.fourcc, change->width, change->height};
    *attach = MakePatternType(next);
    // Streaming: the connection stands until the filter stops, which joins us.
    IPin* receiver = GetConnected();
    record->queryAccept = receiver ? receiver->QueryAccept(attach) : VFW_E_NOT_CONNECTED;
    if (record->queryAccept == S_OK) {
        // Later frames start from m_geometry, so it changes only when the receiver agrees.
        m_geometry = next.geometry;
    } else if (!change->pushWhenRefused) {
        return m_geometry;
    }
    *attachType = true;
    return next.geometry;
}

HRESULT CPatternPin::PushFrame(LONG n, bool discontinuity, PushRecord* record) {
    CMediaType type;
    bool attachType = false;
    const Geometry g = ApplySizeChange(n, record, &type, &attachType);
    record->geometry = g;
    record->typeAttached = attachType;
    ComPtr<IMediaSample> sample;
    // May block until a buffer is free; decommitting the allocator in Inactive makes it fail, and
    // the thread can then end.
    HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_UNEXPECTED;
    const size_t bytes = FrameBytes(g, g.width);
    // GetSize is signed, so a negative value is ruled out before the cast, which would turn it
    // into a huge size.
    if (sample->GetSize() < 0 || static_cast<size_t>(sample->GetSize()) < bytes) return E_FAIL;
    // Frame 2 at 333333 units runs from 666666 to 999999, and its stop time is the start time of
    // frame 3.
    REFERENCE_TIME start = n * m_config.frameDuration;
    REFERENCE_TIME stop = start + m_config.frameDuration;
    DrawFrame(g, n, start, g.width, data);
    // Our own sample from our own allocator takes these; nothing to check.
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    sample->SetTime(&start, &stop);
    // Media times count frames here, not time: frame n covers n to n + 1.
    LONGLONG mediaStart = n;
    LONGLONG mediaStop = n + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    if (attachType && FAILED(sample->SetMediaType(&type))) return E_OUTOFMEMORY;
    // Holds the frame number just while Deliver runs and is -1 otherwise, so code called from
    // within the delivery can tell which frame is being pushed.
    m_delivering = n;
    hr = Deliver(sample.get());
    m_delivering = -1;
    return hr;
}

// ---- the filter ----

CPatternSource::CPatternSource(const SourceConfig& config)
    : CBaseFilter(L"pattern source", nullptr, &m_lock, CLSID_DemoPatternSource),
      m_pin(this, &m_lock, config) {}

CPatternSource::~CPatternSource() = default;

CBasePin* CPatternSource::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

}  // namespace demo
