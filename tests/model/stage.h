// Stage: the graph the model test drives a Strandel filter in, behind one
// interface, so the same sequences run over the harness's source, graph
// and renderer (every tree) and over Wine's filter graph manager, Sample
// Grabber and Null Renderer (the Windows tree).
//
// The filter is always this build's CStrandel, made by CreateInstance, so
// the model can read its private state (StrandelProbe) and the kit's object
// count. The source is the harness's TestSource in both: the streaming
// thread pushes through it, and the graph thread flushes, ends and segments
// the stream through it, as an upstream filter does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/sample_props.h"

namespace model {

class Stage {
public:
    virtual ~Stage() = default;

    // The filter; its pins are not asked for until Assemble (the model
    // races threads for them first).
    virtual CStrandel* Filter() const = 0;
    virtual IBaseFilter* Base() const = 0;
    virtual IVLStatus* Status() const = 0;
    virtual IStrandel* Control() const = 0;
    virtual IStrandelStats* Stats() const = 0;
    // Puts the filter into the graph. HRESULT of the first failing step.
    virtual HRESULT Assemble() = 0;

    // The graph thread: connections (a null type: what the pins agree on)
    // and states.
    virtual HRESULT ConnectInput(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT DisconnectInput() = 0;
    virtual HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT DisconnectOutput() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run() = 0;
    // The stream calls of the source's pin.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

    // The renderer side. Refusing: every video type is turned down at the
    // next connection. The hook runs inside every delivery, on the
    // delivering thread, with no lock of the renderer's held.
    virtual void SetRefuse(bool refuse) = 0;
    virtual void SetReceiveHook(std::function<void(IMediaSample*)> hook) = 0;
    // Runs with each buffer the renderer hands out, inside GetBuffer on the
    // delivering thread (nothing, where the stage cannot tell).
    virtual void SetHandOutHook(std::function<void(IMediaSample*)> hook) = 0;
    // A pitch proposal through the filter's output pin's QueryAccept, as
    // the renderer makes it.
    virtual HRESULT Announce(const AM_MEDIA_TYPE* mt) = 0;
    // Inside the hook: the type the delivered sample carries is the
    // renderer's own, put on the buffer it handed out (its layout), not one
    // the filter set on it.
    virtual bool RendererTyped(IMediaSample* sample) const = 0;
    // Bytes each renderer buffer holds whatever the connection asks (0:
    // what the connection asks).
    virtual LONG RendererBufferFloor() const = 0;
    // The renderer's allocator grants at most `count` buffers from its next
    // connection on (0: what it is asked). False: this stage's renderer
    // cannot be told so (Wine's).
    virtual bool LimitRendererBuffers(LONG count) {
        (void)count;
        return false;
    }
    // End-of-stream notices downstream so far (-1: this stage cannot tell).
    virtual int EndOfStreamCount() const = 0;
    // EC_QUALITY_CHANGE notices the graph got so far (-1: cannot tell).
    virtual int QualityChangeCount() const = 0;

    // The streaming thread: one frame through the source's pin.
    virtual HRESULT Push(const std::vector<BYTE>& bytes, const harness::SampleProps& props) = 0;
    // Drops what the stage recorded of the deliveries (the model keeps its
    // own); the streaming thread, now and then.
    virtual void ForgetRecords() = 0;

    // Stopped: every upstream and renderer sample given back. Sets *why.
    virtual bool SamplesBack(std::string* why) const = 0;
    // Stops, disconnects and releases the graph; afterwards only the model's
    // own references keep the filter.
    virtual void TearDown() = 0;
};

// Over the harness's TestSource, TestGraph and TestRenderer (tests/rig/).
std::unique_ptr<Stage> MakeHarnessStage();
// The same, the renderer connecting as a VMR does (tests/harness/vmr_like.h).
std::unique_ptr<Stage> MakeVmrLikeStage();
#if defined(_WIN32)
// Over Wine's filter graph manager, Sample Grabber and Null Renderer.
std::unique_ptr<Stage> MakeWineStage();
#endif

}  // namespace model
