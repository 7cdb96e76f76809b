#include "bench/frame_source.h"

#include <chrono>

#include "base/comptr.h"

namespace bench {
namespace {

// {C474515B-5C5F-4651-83CD-8CF0545DDFC9}: the bench's source (not registered).
const GUID kClsidFrameSource = {0xc474515b, 0x5c5f, 0x4651,
                                {0x83, 0xcd, 0x8c, 0xf0, 0x54, 0x5d, 0xdf, 0xc9}};

using Clock = std::chrono::steady_clock;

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

CFramePin::CFramePin(CFrameSource* filter, CCritSec* lock, const CMediaType& type,
                     LONG warmupFrames, double seconds)
    : CBaseOutputPin(L"bench frame source pin", filter, lock, nullptr, L"Out"),
      m_type(type),
      m_frameBytes(type.GetSampleSize()),
      m_warmupFrames(warmupFrames),
      m_seconds(seconds) {
    m_filled.reserve(kMaxBuffers);
}

CFramePin::~CFramePin() {
    // The filter stops before its last release; this only covers a filter
    // dropped while active.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

HRESULT CFramePin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt == m_type ? S_OK : S_FALSE;
}

HRESULT CFramePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pmt) return E_POINTER;
    return pmt->Set(m_type);
}

HRESULT CFramePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    if (!alloc || !props) return E_POINTER;
    props->cBuffers = 2;
    props->cbBuffer = static_cast<LONG>(m_frameBytes);
    if (props->cbAlign == 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CFramePin::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (m_thread.joinable()) return S_OK;  // already streaming
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_timing = SourceTiming();
    }
    try {
        m_thread = std::thread(&CFramePin::Stream, this);
    } catch (...) {  // no thread: the source cannot stream
        CBaseOutputPin::Inactive();  // undoing the commit; its answer adds nothing
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CFramePin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // Decommitting first wakes a thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

SourceTiming CFramePin::Timing() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timing;
}

bool CFramePin::Stopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

void CFramePin::Stream() {
    Clock::time_point start;
    double cpuStart = 0;
    for (LONG n = 0; !Stopping(); ++n) {
        if (n == m_warmupFrames) {
            start = Clock::now();
            cpuStart = ProcessCpuSeconds();
        }
        if (n > m_warmupFrames) {
            const std::chrono::duration<double> wall = Clock::now() - start;
            if (wall.count() >= m_seconds) {
                const double cpu = ProcessCpuSeconds() - cpuStart;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_timing.frames = n - m_warmupFrames;
                    m_timing.wallSeconds = wall.count();
                    m_timing.cpuSeconds = cpu;
                    m_timing.done = true;
                }
                DeliverEndOfStream();  // the graph learns of the end from the renderer
                return;
            }
        }
        const HRESULT hr = PushFrame(n);
        if (FAILED(hr)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stop) m_timing.hr = hr;  // a stop's refusals are no failure
            return;
        }
    }
}

HRESULT CFramePin::PushFrame(LONG n) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_UNEXPECTED;
    if (sample->GetSize() < 0 || static_cast<size_t>(sample->GetSize()) < m_frameBytes) {
        return E_FAIL;
    }
    bool known = false;
    for (BYTE* p : m_filled) known = known || p == data;
    if (!known) {
        Fill(data, m_frameBytes);
        // Within the reserve, so this never allocates on the thread; an
        // allocator with more buffers than that gets them filled each time.
        if (m_filled.size() < kMaxBuffers) m_filled.push_back(data);
    }
    REFERENCE_TIME start = n * REFERENCE_TIME{400000};
    REFERENCE_TIME stop = start + 400000;
    // Our own allocator's sample, or the renderer's: these cannot fail on
    // a sample it handed out.
    sample->SetActualDataLength(static_cast<LONG>(m_frameBytes));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return Deliver(sample.get());
}

// ---- the filter ----

CFrameSource::CFrameSource(const CMediaType& type, LONG warmupFrames, double seconds)
    : CBaseFilter(L"bench frame source", nullptr, &m_lock, kClsidFrameSource),
      m_pin(this, &m_lock, type, warmupFrames, seconds) {}

CFrameSource::~CFrameSource() = default;

CBasePin* CFrameSource::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

}  // namespace bench
