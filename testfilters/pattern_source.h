// CPatternSource: a push source of numbered test-pattern frames
// (testfilters/pattern.h), on the kit's push pin (base/pushpin.h).
//
// Its one output pin offers one type: YUY2 or YV12 at the chosen size with a
// VIDEOINFOHEADER or VIDEOINFOHEADER2 block. When the filter leaves the
// stopped state the pin starts a thread that pushes frames 0, 1, 2, ... with
// times n * frameDuration, then sends end of stream after the last one; the
// stop joins the thread. Frame numbers go on across stop and run, so a
// receiver always sees them rise.
//
// Free-running by default (paced in real time when asked); gated, it pushes
// only as many frames as Allow() has granted, so a test decides exactly
// what is in flight when it changes the graph's state.
//
// It can change the frame size in mid-stream, as a source of a dynamic
// format change does: before the frame where a change is due it asks the
// connected pin's QueryAccept with the new type, and when that is taken it
// attaches the type to that frame's sample and goes on at the new size.
#pragma once

#include <atomic>
#include <vector>

#include "base/mediatype.h"
#include "base/pushpin.h"
#include "testfilters/pattern.h"

namespace testfilters {

// {3F7D9C21-6A4B-4E0C-8F51-2A9B7C3D1E01}: the pattern source (not registered).
extern const GUID CLSID_DemoPatternSource;

// A new frame size from frame `atFrame` on. When the receiver refuses it the
// source keeps the size it has; with pushWhenRefused it sends that one frame
// at the new size with the type attached all the same (a receiver must
// refuse the sample too), and the following ones at the old size.
struct SizeChange {
    LONG atFrame = 0;
    LONG width = 0;
    LONG height = 0;
    bool pushWhenRefused = false;
};

struct SourceConfig {
    Geometry geometry;
    bool vih2 = false;                      // VIDEOINFOHEADER2 rather than VIDEOINFOHEADER
    LONG frameCount = 100;                  // frames 0 .. frameCount-1, then end of stream
    REFERENCE_TIME frameDuration = 400000;  // 100 ns units (25 frames a second)
    bool paced = false;                     // push in real time at the frame rate
    bool gated = false;                     // push only frames granted by Allow()
    LONG flushBefore = -1;                  // begin and end a flush before this frame
    std::vector<SizeChange> sizeChanges;    // in frame order
    // A variable rate: frame n's stamps last stampSteps[n % size] instead of
    // frameDuration (its pixels still show n * frameDuration). Empty: fixed.
    std::vector<REFERENCE_TIME> stampSteps;
};

// The start time the source stamps frame n with.
REFERENCE_TIME PatternStart(const SourceConfig& config, LONG n);

// What happened to one pushed frame.
struct PushRecord {
    LONG number;
    REFERENCE_TIME start, stop;
    HRESULT hr;  // the downstream Receive's answer (or the buffer's failure)
    Geometry geometry;          // the size it was drawn at
    bool typeAttached = false;  // its sample carried a new media type
    // At a size change: the receiver's QueryAccept answer (else E_PENDING).
    HRESULT queryAccept = E_PENDING;
};

// The media type the source offers for a configuration.
CMediaType MakePatternType(const SourceConfig& config);

class CPatternPin : public CPushPin {
public:
    // Made by CPatternSource with itself and its lock.
    CPatternPin(CBaseFilter* filter, CCritSec* lock, const SourceConfig& config);

    // Any thread: lets a gated source push `frames` more.
    void Allow(LONG frames);
    // Any thread: waits until `count` frames have been pushed in all, at
    // most timeoutMs; true when they have.
    bool WaitPushed(LONG count, DWORD timeoutMs);
    // Any thread: frames pushed so far.
    LONG Pushed() const { return m_next.load(); }
    // Any thread: the number of the frame being delivered now, or -1.
    LONG Delivering() const { return m_delivering.load(); }
    // Any thread: a copy of the push log.
    std::vector<PushRecord> Log() const;

private:
    // CPushPin's, on the streaming thread with no lock held.
    // The run's start and first frame, for pacing and the discontinuity.
    void OnStreamStart() override;
    // Waits for a grant (gated) and the frame's time (paced); then end of
    // stream after the last frame, or the next frame with its flush and
    // size change done.
    Step NextStep() override;
    // Draws the frame at its size, with its times, flags and new type.
    HRESULT FillSample(IMediaSample* sample, BYTE* data, size_t size) override;
    // Logs the frame; a refusal ends the run, unless the frame carried a
    // type the receiver had refused, which it was meant to refuse again.
    bool FrameDone(HRESULT hr) override;

    // The size change due at frame n, asked of the receiver first: the
    // geometry to draw frame n at, and in m_attach the type its sample
    // carries when m_record.typeAttached.
    Geometry ApplySizeChange(LONG n);

    const SourceConfig m_config;

    // The streaming thread only.
    Geometry m_geometry;                  // the size now
    Clock::time_point m_runStart;
    LONG m_firstOfRun = 0;
    PushRecord m_record{};                // the frame on its way
    CMediaType m_attach;                  // its new type, when it carries one

    // m_streamLock, with Wake() on a change.
    LONG m_allowed = 0;                   // gated: frames granted in all
    std::vector<PushRecord> m_log;

    // Written by the streaming thread (m_next under m_streamLock too, for
    // WaitPushed); read by any.
    std::atomic<LONG> m_next{0};          // next frame number
    std::atomic<LONG> m_delivering{-1};
};

class CPatternSource : public CPushSource<CPatternPin> {
public:
    explicit CPatternSource(const SourceConfig& config);

    const CMediaType& MediaType() const { return Pin()->Type(); }
};

}  // namespace testfilters
