// CFrameSource: an unpaced push source for timing a graph, on the kit.
//
// Its one output pin offers one YUY2 or YV12 type (demo::MakePatternType)
// and asks for two buffers. When the filter leaves the stopped state the
// pin starts a thread that pushes frames back to back, as fast as
// downstream takes them: no clock, no pacing, and no drawing per frame,
// since each buffer the allocator hands out is filled once, the first time
// it is seen, and then sent again as it is. After `warmupFrames` it starts
// a measurement (wall clock and the process's CPU time); once that has
// lasted `seconds` it ends it and sends end of stream. Downstream of the
// kit's and Wine's filters each Deliver returns only when the frame has
// been rendered, so the measured window holds exactly the frames pushed in
// it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/basefilter.h"
#include "base/mediatype.h"
#include "base/outputpin.h"
#include "demo/pattern_source.h"

namespace bench {

struct SourceTiming {
    LONG frames = 0;         // frames pushed in the measured window
    double wallSeconds = 0;  // its length
    double cpuSeconds = 0;   // the process's user + kernel time in it
    HRESULT hr = S_OK;       // the first failure from downstream, if any
    bool done = false;       // the window ended (not a stop, not a failure)
};

// The process's user + kernel time so far, in seconds (GetProcessTimes).
double ProcessCpuSeconds();

class CFrameSource;

class CFramePin : public CBaseOutputPin {
public:
    CFramePin(CFrameSource* filter, CCritSec* lock, const CMediaType& type, LONG warmupFrames,
              double seconds);
    ~CFramePin() override;

    // Connecting, filter lock held: only our own type (S_OK), else S_FALSE.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Connecting: our one type at position 0.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    // Connecting: two buffers of one frame each.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    // Graph thread, filter lock held: commit, then start the thread.
    HRESULT Active() override;
    // Graph thread, filter lock held: stop and join the thread, decommit.
    HRESULT Inactive() override;

    // Any thread: the measurement, once the thread has ended it.
    SourceTiming Timing() const;

private:
    void Stream();
    // One frame down the pin: a buffer, filled if it is new to us.
    HRESULT PushFrame(LONG n);
    bool Stopping() const;

    const CMediaType m_type;
    const size_t m_frameBytes;
    const LONG m_warmupFrames;
    const double m_seconds;
    std::thread m_thread;        // graph thread only (Active/Inactive)
    std::vector<BYTE*> m_filled;  // streaming thread only: buffers filled once

    mutable std::mutex m_mutex;  // guards the two members below
    bool m_stop = false;
    SourceTiming m_timing;
};

class CFrameSource : public CBaseFilter {
public:
    CFrameSource(const CMediaType& type, LONG warmupFrames, double seconds);
    ~CFrameSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CFramePin* Pin() { return &m_pin; }

private:
    CCritSec m_lock;  // the filter lock, also the pin's
    CFramePin m_pin;
};

}  // namespace bench
