// CCheckingSink: a renderer-like sink, built on the kit, that checks every
// frame it is given.
//
// Like a renderer whose surfaces are wider than the picture, it announces a
// row pitch to its upstream pin when it starts streaming: it proposes the
// connection's type with biWidth set to the pitch through QueryAccept. It
// hands out its own allocator, whose buffers hold a frame at that pitch and
// come pre-filled with kPaddingMarker, so it can tell bytes the upstream
// wrote from bytes it should have left alone. Each frame received is checked
// against the test pattern (testfilters/pattern.h): the number it shows (rising
// from frame to frame), every frame byte at the pitch, the padding
// untouched. It sends EC_COMPLETE at
// the end of the stream, as renderers do, and says it is a renderer
// (IAMFilterMiscFlags) so the graph waits for it.
//
// A sample that carries a media type (a dynamic format change) is checked
// at that type's layout, and so are the ones after it. Whether the sink
// takes such a change at all is its QueryAccept's answer, set by the
// configuration.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/basefilter.h"
#include "base/inputpin.h"
#include "base/memalloc.h"
#include "testfilters/delivery.h"
#include "testfilters/pattern.h"

namespace testfilters {

// {3F7D9C21-6A4B-4E0C-8F51-2A9B7C3D1E02}: the checking sink (not registered).
extern const GUID CLSID_DemoCheckingSink;

struct SinkConfig {
    LONG pitch = 0;                         // pixels to announce; 0 = announce none
    REFERENCE_TIME frameDuration = 400000;  // as the source draws the times
    // While connected, QueryAccept (and Receive) take a type of another
    // frame size; false: only the connection's size.
    bool acceptSizeChanges = true;
    // Buffers hold at least this many bytes, as a renderer's surfaces may
    // be larger than the picture; 0: one frame of the connection.
    size_t minBufferBytes = 0;
    // false: the buffers are sized for the connection's packed frame, not
    // for the pitch announced, as a renderer that announces more than its
    // buffers hold.
    bool buffersHoldPitch = true;
};


// One QueryAccept the sink answered while connected.
struct AcceptRecord {
    Geometry geometry;  // of the proposed type
    HRESULT answer;
    size_t received;    // frames received before it (filled in when recorded)
};

// A buffer pool whose buffers are at least minBytes and come out filled
// with kPaddingMarker.
class CMarkedAllocator : public CMemAllocator {
public:
    CMarkedAllocator(size_t minBytes, HRESULT* phr);
    // Any thread: raises the request's cbBuffer to minBytes, then the base's.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    // Streaming thread: the base's buffer, then filled with the marker.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;

private:
    const size_t m_minBytes;
};

class CCheckingSink;

class CCheckingPin : public CBaseInputPin {
public:
    CCheckingPin(CCheckingSink* filter, CCritSec* lock, const SinkConfig& config);

    // Connecting, filter lock held: YUY2 or YV12 video of a geometry the
    // pattern allows, with either video header; else S_FALSE. Connected, and
    // not configured to accept size changes: only the connection's size.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Upstream, any thread: CheckMediaType's answer, recorded.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    // Connecting, filter lock held: a marked allocator sized for the pitch.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // Connecting: records whether upstream took our allocator.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Graph thread, filter lock held: announces the pitch upstream.
    HRESULT Active() override;
    // Streaming thread: checks and records the frame. S_OK, or the base's
    // refusal (stopped, flushing, a type CheckMediaType refuses).
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Streaming thread: EC_COMPLETE now when running, else at the next run.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // The pitch frames are checked at: the announced one once QueryAccept
    // took it, else the width. Filter lock held, or while streaming.
    LONG CheckPitch() const { return m_checkPitch; }
    HRESULT AnnounceResult() const { return m_announceResult; }

private:
    friend class CCheckingSink;
    // Receive's work; may throw std::bad_alloc, which Receive catches.
    void CheckAndRecord(IMediaSample* pSample);

    const SinkConfig m_config;
    CCheckingSink* const m_sink;
    // Set while connecting or on Active (filter lock), read while streaming.
    Geometry m_geometry;
    LONG m_checkPitch = 0;
    HRESULT m_announceResult = S_FALSE;
    bool m_ourAllocator = false;
    std::vector<BYTE> m_scratch;  // streaming thread only
    LONG m_lastNumber = -1;       // streaming thread only: the highest frame seen
};

class CCheckingSink : public CBaseFilter, public IAMFilterMiscFlags {
public:
    explicit CCheckingSink(const SinkConfig& config);
    ~CCheckingSink() override;

    DECLARE_IUNKNOWN
    // Adds IAMFilterMiscFlags to the base filter's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // IAMFilterMiscFlags: a renderer.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // Graph thread: the base's, then a pending EC_COMPLETE goes out.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    // Graph thread: the base's; forgets the end of stream.
    STDMETHODIMP Stop() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CCheckingPin* Pin() { return &m_pin; }

    // Before streaming: who tells the sink which frame is being pushed
    // (for the observed delay), and who sees each frame as it comes (the
    // demo writes pictures); both called on the streaming thread.
    void SetPushProbe(std::function<LONG()> probe);
    void SetFrameCallback(std::function<void(const DeliveryRecord&, const BYTE*, size_t)> cb);

    // Any thread: copies of what was received so far.
    std::vector<DeliveryRecord> Records() const;
    std::vector<AcceptRecord> Accepts() const;
    // Samples refused for the media type they carried.
    LONG RefusedTypes() const;
    LONG BeginFlushes() const;
    LONG EndFlushes() const;
    LONG EndsOfStream() const;
    LONG CompletesSent() const;

private:
    friend class CCheckingPin;
    void Record(DeliveryRecord record);
    void RecordAccept(AcceptRecord record);
    void RecordRefusedType();
    void OnEndOfStream();
    void OnFlush(bool begin);

    CCritSec m_lock;  // the filter lock, also the pin's
    CCheckingPin m_pin;

    std::function<LONG()> m_probe;  // set before streaming
    std::function<void(const DeliveryRecord&, const BYTE*, size_t)> m_callback;  // same

    mutable std::mutex m_mutex;  // guards the members below it
    std::vector<DeliveryRecord> m_records;
    std::vector<AcceptRecord> m_accepts;
    LONG m_refusedTypes = 0;
    LONG m_beginFlushes = 0;
    LONG m_endFlushes = 0;
    LONG m_endsOfStream = 0;
    LONG m_completes = 0;
    bool m_eosPending = false;  // end of stream seen while not running
};

}  // namespace testfilters
