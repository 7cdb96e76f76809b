// TestRenderer: a filter with one input pin (IPin + IMemInputPin) that plays
// the downstream filter for the pin under test and records everything it is
// handed.
//
// Each Receive is read back at once through the IMediaSample interface (the
// whole buffer, the actual length, times, flags, media type) and stored, so a
// test checks delivered samples after the fact, deterministically. Nothing
// runs by itself. Connection state follows what a graph would see, but the
// renderer accepts samples in any state and records the state instead, so a
// test can tell a filter that delivers when it should not.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"
#include "tests/harness/filter_shell.h"
#include "tests/harness/media_types.h"
#include "tests/harness/pin_shell.h"
#include "tests/harness/test_allocator.h"

namespace harness {

// One Receive, as the sample answered at the time.
struct ReceivedSample {
    const IMediaSample* sample = nullptr;  // identity only, no reference kept
    HRESULT pointerResult = E_PENDING;
    const BYTE* pointer = nullptr;
    LONG size = 0;                         // GetSize()
    LONG actualLength = 0;                 // GetActualDataLength()
    std::vector<BYTE> buffer;              // all size bytes (empty if no pointer)
    HRESULT timeResult = E_PENDING;        // GetTime
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_PENDING;   // GetMediaTime
    LONGLONG mediaStart = 0, mediaStop = 0;
    HRESULT syncPoint = E_PENDING;         // IsSyncPoint
    HRESULT preroll = E_PENDING;           // IsPreroll
    HRESULT discontinuity = E_PENDING;     // IsDiscontinuity
    HRESULT mediaTypeResult = E_PENDING;   // GetMediaType
    std::optional<TestMediaType> mediaType;
    HRESULT sample2Result = E_PENDING;     // QueryInterface for IMediaSample2
    DWORD streamId = 0;                    // from it when it answered, else media
    DWORD typeSpecificFlags = 0;           // from it too, else 0
    FILTER_STATE state = State_Stopped;    // the renderer's, at the time
    bool flushing = false;                 // between BeginFlush and EndFlush

    // The first actualLength bytes of buffer (clamped to what was copied).
    std::vector<BYTE> Data() const;
};

struct SegmentCall {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

struct NotifyCall {
    // Referenced while connected, null after Disconnect: a record must not
    // keep another filter's allocator alive.
    ComPtr<IMemAllocator> allocator;
    const IMemAllocator* identity;  // kept after Disconnect
    BOOL readOnly;
    bool ours;  // the renderer's own TestAllocator
};

// What a renderer with surfaces of its own does beside recording (see
// vmr_like.h). Each is called with no lock of the renderer's held, on the
// caller's thread; null for nothing.
struct SurfaceHooks {
    // After a NotifyAllocator that succeeded, with the allocator granted.
    std::function<void(IMemAllocator* allocator)> allocatorAgreed;
    // Inside Receive, for a sample that carries a media type, before the
    // receive hook.
    std::function<void(const AM_MEDIA_TYPE& type)> typedSample;
};

// The order the stream calls came in.
enum class StreamEvent { Receive, EndOfStream, BeginFlush, EndFlush, NewSegment };

class TestRenderer final : public FilterShell {
public:
    static ComPtr<TestRenderer> Create(const std::wstring& name = L"TestRenderer");

    IPin* Pin();  // lives as long as the filter; no reference added
    // Offered by GetAllocator unless SetOfferAllocator(false); set its knobs
    // before the connection to shape what the upstream pin gets.
    TestAllocator* Allocator();

    // Configuration. Thread-safe; takes effect on the next call.
    // Types ReceiveConnection and QueryAccept take (default all).
    void SetAccept(AcceptFn accept);
    // Types EnumMediaTypes lists (default none).
    void SetTypes(std::vector<TestMediaType> types);
    // false: GetAllocator answers VFW_E_NO_ALLOCATOR.
    void SetOfferAllocator(bool offer);
    // nullopt (default): GetAllocatorRequirements answers E_NOTIMPL.
    void SetRequirements(std::optional<ALLOCATOR_PROPERTIES> props);
    void SetReceiveResult(HRESULT hr);          // after recording; default S_OK
    void SetNotifyAllocatorResult(HRESULT hr);  // default S_OK
    // Called inside every Receive, after the sample is recorded and with no
    // lock of the renderer's held, on the delivering thread: what a Sample
    // Grabber callback or a renderer does there (call back into the filter,
    // wait for another thread). Null (the default) for none.
    void SetReceiveHook(std::function<void(IMediaSample*)> hook);
    // What the renderer does as a renderer with surfaces would.
    void SetSurfaceHooks(SurfaceHooks hooks);
    // Keep a reference on every received sample until ReleaseHeld.
    void SetHoldSamples(bool hold);
    void ReleaseHeld();
    size_t HeldCount() const;

    // Calls the connected peer's QueryAccept with mt, the way a renderer
    // announces a new format; VFW_E_NOT_CONNECTED without a peer.
    HRESULT AnnounceFormat(const AM_MEDIA_TYPE* mt);

    // Records. Thread-safe copies.
    bool IsConnected() const;
    ComPtr<IPin> Peer() const;
    TestMediaType ConnectedType() const;
    std::vector<TestMediaType> QueryAcceptCalls() const;
    std::vector<TestMediaType> ConnectionAttempts() const;  // every ReceiveConnection type
    std::vector<ReceivedSample> Received() const;
    size_t ReceiveCount() const;
    int EndOfStreamCount() const;
    int BeginFlushCount() const;
    int EndFlushCount() const;
    std::vector<SegmentCall> Segments() const;
    std::vector<NotifyCall> NotifyCalls() const;
    std::vector<StreamEvent> Events() const;
    ComPtr<IMemAllocator> CurrentAllocator() const;  // the last one notified
    // Forgets received samples and counts (not the connection or held samples).
    void ClearRecords();

private:
    class InputPin;
    friend class InputPin;

    explicit TestRenderer(const std::wstring& name);
    ~TestRenderer() override;

    IPin* OnlyPin() override;
    std::wstring PinId() const override;

    // Handlers for the pin, called on whatever thread the upstream pin uses.
    HRESULT OnReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt);
    HRESULT OnDisconnect();
    HRESULT OnGetAllocator(IMemAllocator** allocator);
    HRESULT OnNotifyAllocator(IMemAllocator* allocator, BOOL readOnly);
    HRESULT OnGetAllocatorRequirements(ALLOCATOR_PROPERTIES* props);
    HRESULT OnReceive(IMediaSample* sample);
    HRESULT OnStreamEvent(StreamEvent event, const SegmentCall* segment);
    ReceivedSample Inspect(IMediaSample* sample) const;

    InputPin* m_pin;  // owned, deleted with the filter
    ComPtr<TestAllocator> m_allocator;

    mutable CCritSec m_lock;  // guards everything below
    bool m_offerAllocator = true;
    std::optional<ALLOCATOR_PROPERTIES> m_requirements;
    HRESULT m_receiveResult = S_OK;
    HRESULT m_notifyResult = S_OK;
    std::function<void(IMediaSample*)> m_receiveHook;
    SurfaceHooks m_surfaceHooks;
    bool m_hold = false;
    bool m_flushing = false;
    std::vector<ComPtr<IMediaSample>> m_held;
    ComPtr<IMemAllocator> m_current;
    std::vector<TestMediaType> m_attempts;
    std::vector<ReceivedSample> m_received;
    int m_endOfStream = 0, m_beginFlush = 0, m_endFlush = 0;
    std::vector<SegmentCall> m_segments;
    std::vector<NotifyCall> m_notifies;
    std::vector<StreamEvent> m_events;
};

}  // namespace harness
