#include "bench/frame_source.h"

#include <chrono>

namespace bench {
namespace {

// {C474515B-5C5F-4651-83CD-8CF0545DDFC9}: the bench's source (not registered).
const GUID kClsidFrameSource = {0xc474515b, 0x5c5f, 0x4651,
                                {0x83, 0xcd, 0x8c, 0xf0, 0x54, 0x5d, 0xdf, 0xc9}};

// Buffers remembered as filled: more than any allocator here hands out.
constexpr size_t kMaxBuffers = 8;

double Seconds(const FILETIME& t) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(ticks) * 1e-7;  // 100 ns units
}

// A plain ramp: any bytes do, as long as writing them is not timed.
void Fill(BYTE* data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(i * 7 + i / 4093);
}

}  // namespace

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return Seconds(kernel) + Seconds(user);
}

// ---- the pin ----

CFramePin::CFramePin(CBaseFilter* filter, CCritSec* lock, const CMediaType& type,
                     LONG warmupFrames, double seconds)
    : CPushPin(L"bench frame source pin", filter, lock, type, 2, type.GetSampleSize()),
      m_frameBytes(type.GetSampleSize()),
      m_warmupFrames(warmupFrames),
      m_seconds(seconds) {
    m_filled.reserve(kMaxBuffers);
}

HRESULT CFramePin::Active() {
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_timing = SourceTiming();
    }
    return CPushPin::Active();
}

SourceTiming CFramePin::Timing() const {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_timing;
}

// ---- the streaming thread ----

void CFramePin::OnStreamStart() { m_n = 0; }

CPushPin::Step CFramePin::NextStep() {
    if (m_n == m_warmupFrames) {
        m_start = Clock::now();
        m_cpuStart = ProcessCpuSeconds();
    }
    if (m_n > m_warmupFrames) {
        const std::chrono::duration<double> wall = Clock::now() - m_start;
        if (wall.count() >= m_seconds) {
            const double cpu = ProcessCpuSeconds() - m_cpuStart;
            std::lock_guard<std::mutex> lock(m_streamLock);
            m_timing.frames = m_n - m_warmupFrames;
            m_timing.wallSeconds = wall.count();
            m_timing.cpuSeconds = cpu;
            m_timing.done = true;
            return Step::EndOfStream;
        }
    }
    return Step::Frame;
}

HRESULT CFramePin::FillSample(IMediaSample* sample, BYTE* data, size_t size) {
    if (size < m_frameBytes) return E_FAIL;
    bool known = false;
    for (BYTE* p : m_filled) known = known || p == data;
    if (!known) {
        Fill(data, m_frameBytes);
        // Within the reserve, so this never allocates on the thread; an
        // allocator with more buffers than that gets them filled each time.
        if (m_filled.size() < kMaxBuffers) m_filled.push_back(data);
    }
    REFERENCE_TIME start = m_n * REFERENCE_TIME{400000};
    REFERENCE_TIME stop = start + 400000;
    // Our own allocator's sample, or the renderer's: these cannot fail on
    // a sample it handed out.
    sample->SetActualDataLength(static_cast<LONG>(m_frameBytes));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

bool CFramePin::FrameDone(HRESULT hr) {
    ++m_n;
    if (SUCCEEDED(hr)) return true;
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (!StopAsked()) m_timing.hr = hr;  // a stop's refusals are no failure
    return false;
}

// ---- the filter ----

CFrameSource::CFrameSource(const CMediaType& type, LONG warmupFrames, double seconds)
    : CPushSource(L"bench frame source", kClsidFrameSource, type, warmupFrames, seconds) {}

}  // namespace bench
