// CPatternSource: a push source of numbered test-pattern frames (demo/
// pattern.h), with its own streaming thread, built on the kit.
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
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/basefilter.h"
#include "base/mediatype.h"
#include "base/outputpin.h"
#include "demo/pattern.h"

namespace demo {

// {3F7D9C21-6A4B-4E0C-8F51-2A9B7C3D1E01}: the demo's source (not registered).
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
};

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

class CPatternSource;

class CPatternPin : public CBaseOutputPin {
public:
    CPatternPin(CPatternSource* filter, CCritSec* lock, const SourceConfig& config);
    ~CPatternPin() override;

    // Connecting, filter lock held: only our own type (S_OK), else S_FALSE.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Connecting: our one type at position 0.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    // Connecting: two buffers of one frame each, as large as the largest
    // size the source will send.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    // Graph thread, filter lock held: commit, then start the thread.
    HRESULT Active() override;
    // Graph thread, filter lock held: stop and join the thread, decommit.
    HRESULT Inactive() override;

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
    const CMediaType& Type() const { return m_type; }

private:
    // The thread's body; Stream() may throw std::bad_alloc, which it
    // catches so nothing leaves the thread.
    void StreamingThread();
    void Stream();
    // One frame n down the pin, recorded in *record; returns the answer
    // from downstream.
    HRESULT PushFrame(LONG n, bool discontinuity, PushRecord* record);
    // The size change due at frame n, asked of the receiver first: the
    // geometry to draw frame n at and, in *attach, the type its sample
    // carries when it carries one.
    Geometry ApplySizeChange(LONG n, PushRecord* record, CMediaType* attach, bool* attachType);
    // Waits, with m_mutex held through `lock`, until there is work or the
    // thread must stop; false to stop.
    bool WaitForWork(std::unique_lock<std::mutex>& lock, bool eosSent);

    const SourceConfig m_config;
    const CMediaType m_type;
    std::thread m_thread;             // graph thread only (Active/Inactive)
    Geometry m_geometry;              // the size now; the streaming thread only

    mutable std::mutex m_mutex;       // guards the members below it
    std::condition_variable m_changed;  // on m_stop, m_allowed, m_next
    bool m_stop = false;
    LONG m_allowed = 0;               // gated: frames granted in all
    std::vector<PushRecord> m_log;

    std::atomic<LONG> m_next{0};        // next frame number; written by the thread
    std::atomic<LONG> m_delivering{-1}; // written by the thread
};

class CPatternSource : public CBaseFilter {
public:
    explicit CPatternSource(const SourceConfig& config);
    ~CPatternSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CPatternPin* Pin() { return &m_pin; }
    const CMediaType& MediaType() const { return m_pin.Type(); }

private:
    CCritSec m_lock;  // the filter lock, also the pin's
    CPatternPin m_pin;
};

}  // namespace demo
