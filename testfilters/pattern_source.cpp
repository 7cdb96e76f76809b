/*
 * Pushes numbered test frames downstream from a streaming thread. For each frame NextStep waits
 * until it may go and settles its stamps and size, FillSample draws it into the buffer, and
 * FrameDone logs the answer and moves the counter on. m_record carries the frame through these
 * steps, so they depend on that order. Allow, WaitPushed and Log serve other threads and share the
 * grants, the log and the counter's changes with the streaming thread under m_streamLock.
 */
#include "testfilters/pattern_source.h"

#include <algorithm>
#include <chrono>

namespace testfilters {

const GUID CLSID_DemoPatternSource = {0x3f7d9c21, 0x6a4b, 0x4e0c,
                                      {0x8f, 0x51, 0x2a, 0x9b, 0x7c, 0x3d, 0x1e, 0x01}};

// With steps {300000, 500000} frame 5 starts after two whole cycles and one more step: 2 * 800000
// + 300000 = 1900000.
REFERENCE_TIME PatternStart(const SourceConfig& config, LONG n) {
    const std::vector<REFERENCE_TIME>& steps = config.stampSteps;
    if (steps.empty()) return n * config.frameDuration;
    REFERENCE_TIME cycle = 0;
    for (REFERENCE_TIME step : steps) cycle += step;
    const LONG count = static_cast<LONG>(steps.size());
    REFERENCE_TIME start = (n / count) * cycle;
    for (LONG k = 0; k < n % count; ++k) start += steps[static_cast<size_t>(k)];
    return start;
}

CMediaType MakePatternType(const SourceConfig& config) {
    const Geometry& g = config.geometry;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    // A FOURCC's subtype is the FOURCC in the base GUID; RGB32 has its own.
    GUID subtype = {g.fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    if (g.fourcc == kCompressionRGB32) subtype = MEDIASUBTYPE_RGB32;
    mt.SetSubtype(&subtype);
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

namespace {

// The largest frame the source will send: its size, or a larger one it
// changes to.
size_t LargestFrameBytes(const SourceConfig& config) {
    // FillSample fails on a buffer smaller than its frame, so the sizes of later changes must
    // count here, before streaming begins.
    size_t largest = FrameBytes(config.geometry, config.geometry.width);
    for (const SizeChange& c : config.sizeChanges) {
        const Geometry g{config.geometry.fourcc, c.width, c.height};
        if (IsValidGeometry(g)) largest = std::max(largest, FrameBytes(g, g.width));
    }
    return largest;  // at most 4096 * 4096 * 2
}

}  // namespace

// ---- the pin ----

CPatternPin::CPatternPin(CBaseFilter* filter, CCritSec* lock, const SourceConfig& config)
    : CPushPin(L"pattern source pin", filter, lock, MakePatternType(config), 2,
               LargestFrameBytes(config)),
      m_config(config),
      m_geometry(config.geometry) {}

void CPatternPin::Allow(LONG frames) {
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        // Grants add up over the pin's life: Allow(2) and then Allow(3) let out frames 0 to 4.
        m_allowed += frames;
    }
    Wake();
}

bool CPatternPin::WaitPushed(LONG count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_streamLock);
    // The predicate is tested before the first sleep and again at the timeout, so a count already
    // reached returns true even with a timeout of 0.
    return m_streamWake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_next.load() >= count; });
}

std::vector<PushRecord> CPatternPin::Log() const {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_log;
}

// ---- the streaming thread ----

void CPatternPin::OnStreamStart() {
    // Pacing counts from the run's own first frame. A run that resumes at frame 50 would otherwise
    // hold it back for two seconds at 25 frames a second.
    m_runStart = Clock::now();
    m_firstOfRun = m_next.load();
}

CPushPin::Step CPatternPin::NextStep() {
    {
        std::unique_lock<std::mutex> lock(m_streamLock);
        // Past the last frame the wait ends without a grant, so a gated source can still send its
        // end of stream.
        const bool work = WaitForWork(lock, [&] {
            const LONG n = m_next.load();
            return n >= m_config.frameCount || !m_config.gated || n < m_allowed;
        });
        if (!work) return Step::Stop;
        if (m_config.paced) {
            // Dividing 100 ns units by 10 gives microseconds: the third frame of a run at 400000
            // is due at 2 * 400000 / 10 = 80000, or 80 ms in.
            const auto due = m_runStart + std::chrono::microseconds(
                                              (m_next.load() - m_firstOfRun) *
                                              m_config.frameDuration / 10);
            if (!WaitUntil(lock, due)) return Step::Stop;
        }
    }
    const LONG n = m_next.load();
    if (n >= m_config.frameCount) return Step::EndOfStream;
    // The default of -1 matches no frame number, so there is no flush.
    if (n == m_config.flushBefore) {
        // As for a seek: the answers only tell whether someone listens.
        DeliverBeginFlush();
        DeliverEndFlush();
        DeliverNewSegment(n * m_config.frameDuration, MAXLONGLONG, 1.0);
    }
    // A frame stops where the next one starts, so the stamps leave no gap even at a variable rate.
    // The record must be filled before ApplySizeChange, which writes its answer into it.
    m_record = PushRecord{n, PatternStart(m_config, n), PatternStart(m_config, n + 1), S_OK,
                          m_geometry};
    m_record.geometry = ApplySizeChange(n);
    return Step::Frame;
}

Geometry CPatternPin::ApplySizeChange(LONG n) {
    const SizeChange* change = nullptr;
    for (const SizeChange& c : m_config.sizeChanges) {
        // When two changes name the same frame, the later entry wins.
        if (c.atFrame == n) change = &c;
    }
    if (!change) return m_geometry;
    SourceConfig next = m_config;
    next.geometry = {m_geometry.fourcc, change->width, change->height};
    m_attach = MakePatternType(next);
    // Streaming: the connection stands until the filter stops, which joins us.
    IPin* receiver = GetConnected();
    m_record.queryAccept = receiver ? receiver->QueryAccept(&m_attach) : VFW_E_NOT_CONNECTED;
    // Only S_OK is consent; S_FALSE counts as a refusal. m_geometry moves on consent alone, so a
    // frame pushed in spite of a refusal has the new size and the next one falls back.
    if (m_record.queryAccept == S_OK) {
        m_geometry = next.geometry;
    } else if (!change->pushWhenRefused) {
        return m_geometry;
    }
    m_record.typeAttached = true;
    return next.geometry;
}

HRESULT CPatternPin::FillSample(IMediaSample* sample, BYTE* data, size_t size) {
    const Geometry& g = m_record.geometry;
    const LONG n = m_record.number;
    const size_t bytes = FrameBytes(g, g.width);
    if (size < bytes) return E_FAIL;
    REFERENCE_TIME start = m_record.start;
    REFERENCE_TIME stop = m_record.stop;
    DrawFrame(g, n, n * m_config.frameDuration, g.width, data);
    // Our own sample from our own allocator takes these; nothing to check.
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    sample->SetTime(&start, &stop);
    // Media time counts frames: frame 7 spans 7 to 8.
    LONGLONG mediaStart = n;
    LONGLONG mediaStop = n + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(n == m_firstOfRun ? TRUE : FALSE);
    if (m_record.typeAttached && FAILED(sample->SetMediaType(&m_attach))) return E_OUTOFMEMORY;
    m_delivering = n;  // Deliver follows at once
    return S_OK;
}

bool CPatternPin::FrameDone(HRESULT hr) {
    m_delivering = -1;
    m_record.hr = hr;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        // The record goes in and the counter moves under one lock, so a caller that WaitPushed
        // lets go finds the frame in Log. The counter moves whatever hr says, so a later run
        // starts with the following frame.
        m_log.push_back(m_record);
        m_next = m_record.number + 1;
    }
    Wake();
    // A frame sent with a type the receiver had refused is meant to be
    // refused again; the stream goes on at the old size. Any other refusal
    // (stopped, or an error) ends the run.
    const bool refusedAsMeant = m_record.typeAttached && m_record.queryAccept != S_OK;
    return SUCCEEDED(hr) || refusedAsMeant;
}

// ---- the filter ----

CPatternSource::CPatternSource(const SourceConfig& config)
    : CPushSource(L"pattern source", CLSID_DemoPatternSource, config) {}

}  // namespace testfilters
