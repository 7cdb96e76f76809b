// CFrameSource: an unpaced push source for timing a graph, on the kit's
// push pin (base/pushpin.h).
//
// Its one output pin offers one YUY2 or YV12 type (testfilters::MakePatternType)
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

#include <vector>

#include "base/mediatype.h"
#include "base/pushpin.h"
#include "testfilters/pattern_source.h"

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

class CFramePin : public CPushPin {
public:
    // Made by CFrameSource with itself and its lock; two buffers of one
    // frame of `type`.
    CFramePin(CBaseFilter* filter, CCritSec* lock, const CMediaType& type, LONG warmupFrames,
              double seconds);

    // Graph thread, filter lock held: a new measurement, then CPushPin's.
    HRESULT Active() override;

    // Any thread: the measurement, once the thread has ended it.
    SourceTiming Timing() const;

private:
    // CPushPin's, on the streaming thread with no lock held.
    void OnStreamStart() override;
    // Starts the window after the warm-up; once it has lasted, ends it and
    // answers end of stream.
    Step NextStep() override;
    // A buffer filled if it is new to us, with the frame's times.
    HRESULT FillSample(IMediaSample* sample, BYTE* data, size_t size) override;
    // A failure ends the run, and counts unless a stop caused it.
    bool FrameDone(HRESULT hr) override;

    const size_t m_frameBytes;
    const LONG m_warmupFrames;
    const double m_seconds;

    // The streaming thread only.
    std::vector<BYTE*> m_filled;  // buffers filled once
    LONG m_n = 0;                 // the frame now, counted from the run's start
    Clock::time_point m_start;    // the window's start
    double m_cpuStart = 0;

    SourceTiming m_timing;        // m_streamLock
};

class CFrameSource : public CPushSource<CFramePin> {
public:
    CFrameSource(const CMediaType& type, LONG warmupFrames, double seconds);
};

}  // namespace bench
