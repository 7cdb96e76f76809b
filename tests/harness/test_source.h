// TestSource: a filter with one output pin that plays the upstream filter
// for the pin under test, the way GStreamer's harness drives a floating pad.
//
// ConnectTo runs the whole output-side negotiation (ReceiveConnection,
// allocator requirements, GetAllocator or our own TestAllocator,
// SetProperties, NotifyAllocator, Commit) and records what came of it. Push
// fills a buffer and delivers it with Receive on the caller's thread. Nothing
// runs by itself. Disconnect before dropping the last reference: a
// connection is a reference cycle, as between any two connected pins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/platform.h"
#include "tests/harness/filter_shell.h"
#include "tests/harness/media_types.h"
#include "tests/harness/pin_shell.h"
#include "tests/harness/sample_props.h"
#include "tests/harness/test_allocator.h"

namespace harness {

struct SourceConfig {
    // The SetProperties request. cbBuffer empty: the type's lSampleSize.
    LONG cBuffers = 1;
    std::optional<LONG> cbBuffer;
    LONG cbAlign = 1;
    LONG cbPrefix = 0;
    // Raise the request to what GetAllocatorRequirements asked (counts and
    // size to the larger, non-zero align and prefix taken).
    bool mergeRequirements = true;
    // Use our TestAllocator even if the receiver offers one.
    bool useOwnAllocator = false;
    BOOL readOnly = FALSE;  // passed to NotifyAllocator
    // When the receiver's allocator fails SetProperties or NotifyAllocator,
    // try our own, as output pins do.
    bool fallBackToOwn = true;
    // Our pin answers IMediaSeeking (see SeekingState), as a splitter's does.
    bool seekable = false;
};

// What our pin's IMediaSeeking holds and was told. A seek to a new current
// position flushes downstream and starts a new segment there, as a source
// does. Positions are kept in reference time; with frameTime set the pin
// also speaks TIME_FORMAT_FRAME (frame n starts at n * frameTime), as a
// splitter does, and answers in the format the caller set.
struct SeekingState {
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                         AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                         AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    LONGLONG duration = 100000000;  // 10 s
    LONGLONG current = 0;
    LONGLONG stop = 100000000;
    double rate = 1.0;
    int seeks = 0;  // SetPositions calls that moved the current position
    LONGLONG frameTime = 0;  // 0: TIME_FORMAT_MEDIA_TIME only
    bool inFrames = false;   // TIME_FORMAT_FRAME is the format in use
};

// One allocator tried during ConnectTo.
struct AllocatorAttempt {
    bool own = false;
    // Referenced while connected, null once the connection is dropped (or
    // failed): a record must not keep another filter's allocator alive.
    ComPtr<IMemAllocator> allocator;
    const IMemAllocator* identity = nullptr;  // kept
    ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
    HRESULT setProperties = E_PENDING;
    HRESULT notifyAllocator = E_PENDING;
};

// What ConnectTo did and got. HRESULTs stay E_PENDING for steps not reached.
struct Negotiation {
    HRESULT receiveConnection = E_PENDING;
    HRESULT requirements = E_PENDING;
    ALLOCATOR_PROPERTIES required = {0, 0, 0, 0};  // valid when requirements == S_OK
    HRESULT getAllocator = E_PENDING;  // stays E_PENDING with useOwnAllocator
    ALLOCATOR_PROPERTIES requested = {0, 0, 0, 0};
    std::vector<AllocatorAttempt> attempts;  // in order tried
    // The allocator in use (null once disconnected) and what it granted,
    // from the attempt that succeeded.
    bool ownAllocator = false;
    ComPtr<IMemAllocator> allocator;
    ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
    HRESULT commit = E_PENDING;
};

class TestSource final : public FilterShell {
public:
    static ComPtr<TestSource> Create(const std::wstring& name = L"TestSource");

    // IMediaFilter: as an output pin going active does, Pause and Run commit
    // the allocator in use again (the peer's input pin may have decommitted
    // it on Stop) and return the failure if that fails. Stop leaves it be.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    IPin* Pin();  // lives as long as the filter; no reference added
    TestAllocator* OwnAllocator();  // always there; used when chosen or needed

    // Our pin's IMediaSeeking state (with SourceConfig::seekable).
    SeekingState Seeking() const;
    void SetSeeking(const SeekingState& state);

    // Predicate for our pin's QueryAccept (default S_OK) and the types it
    // enumerates (default none).
    void SetAccept(AcceptFn accept);
    void SetTypes(std::vector<TestMediaType> types);
    std::vector<TestMediaType> QueryAcceptCalls() const;

    void SetConfig(const SourceConfig& config);
    SourceConfig Config() const;

    // Connects our pin to receiver with mt, as an upstream output pin does.
    // On failure both sides are left unconnected and the HRESULT of the step
    // that failed is returned (VFW_E_NO_TRANSPORT without IMemInputPin).
    HRESULT ConnectTo(IPin* receiver, const AM_MEDIA_TYPE* mt);
    Negotiation Negotiated() const;
    bool IsConnected() const;
    ComPtr<IPin> Peer() const;
    TestMediaType ConnectedType() const;

    // One sample from the allocator (GetBuffer flags 0), filled and described
    // by props, delivered with Receive; returns Receive's HRESULT, or the
    // failure of an earlier step. More bytes than the buffer holds:
    // VFW_E_BUFFER_OVERFLOW, nothing delivered. A receiver's own allocator
    // may block in GetBuffer while all its buffers are out (ours never does):
    // with one, push no more than it has free.
    HRESULT Push(const std::vector<BYTE>& bytes, const SampleProps& props = SampleProps());
    HRESULT Push(const BYTE* data, size_t size, const SampleProps& props = SampleProps());
    // Delivers a sample the test made itself.
    HRESULT PushSample(IMediaSample* sample);
    // The peer's downstream calls, passed straight through.
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Decommits the allocator and disconnects both pins. S_FALSE when not
    // connected.
    HRESULT Disconnect();

private:
    class OutputPin;
    class PinSeeking;

    explicit TestSource(const std::wstring& name);
    ~TestSource() override;

    IPin* OnlyPin() override;
    std::wstring PinId() const override;

    HRESULT Negotiate(IPin* receiver, const AM_MEDIA_TYPE* mt);
    HRESULT TryAllocator(IMemInputPin* input, IMemAllocator* allocator, bool own,
                         const ALLOCATOR_PROPERTIES& request, const SourceConfig& config);
    // Decommits and forgets the connection; alsoPeer disconnects the peer too.
    void DropConnection(bool alsoPeer);
    HRESULT CommitInUse();
    ComPtr<IMemInputPin> Input() const;

    OutputPin* m_pin;  // owned, deleted with the filter
    PinSeeking* m_seeking;  // owned; the pin's IMediaSeeking
    ComPtr<TestAllocator> m_ownAllocator;

    mutable CCritSec m_lock;  // guards everything below
    SourceConfig m_config;
    SeekingState m_seekingState;
    Negotiation m_negotiated;
    ComPtr<IMemInputPin> m_input;  // the peer's transport while connected
};

}  // namespace harness
