// The one rig every test program of the filter builds on: a Strandel filter
// wired between the harness's TestSource and TestRenderer in a TestGraph,
// and the small helpers the tests share. The unit tests (as ftest::Rig),
// the fault tests, the stress test, the model test and the fuzz targets all
// use it.
//
// The source uses its own TestAllocator, so a test can see that every
// upstream buffer came back; the renderer offers its TestAllocator, whose
// buffers end exactly at their size, so ASan catches any write past them.
// A rig made with makePins false leaves the pins to their first use (in(),
// out()), so a test can race threads for them on a filter nobody has asked.
#pragma once

#include <cstdint>
#include <vector>

#include "base/comptr.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/harness/sample_props.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"
#include "tests/rig/strandel_probe.h"

namespace rig {

// One filter made by CreateInstance, held by its IBaseFilter.
class FilterHandle {
public:
    FilterHandle();
    FilterHandle(const FilterHandle&) = delete;
    FilterHandle& operator=(const FilterHandle&) = delete;

    CStrandel* get() const { return m_filter; }
    CStrandel* operator->() const { return m_filter; }
    IBaseFilter* base() const { return m_base.get(); }
    ComPtr<IVLStatus> Status() const;
    ComPtr<IStrandel> Control() const;
    ComPtr<IStrandelStats> Stats() const;
    ComPtr<IStrandelDelay> Delay() const;
    // Drops the reference: the filter goes unless another holds it.
    void Reset();

private:
    CStrandel* m_filter = nullptr;
    ComPtr<IBaseFilter> m_base;
};

struct RigOptions {
    LONG sourceBuffers = 2;  // the source's own allocator
    bool makePins = true;    // ask the filter for its pins at once
};

class Rig {
public:
    explicit Rig(const RigOptions& options = RigOptions());
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    CStrandel* filter() const { return m_filter.get(); }
    IBaseFilter* base() const { return m_filter.base(); }
    // The pins (made by the first call when the rig did not make them).
    IPin* in() const;
    IPin* out() const;
    harness::TestSource* source() const { return m_source.get(); }
    harness::TestRenderer* renderer() const { return m_renderer.get(); }
    harness::TestGraph* graph() const { return m_graph.get(); }
    IVLStatus* status() const { return m_status.get(); }
    IStrandel* control() const { return m_control.get(); }
    IStrandelStats* stats() const { return m_stats.get(); }
    IStrandelDelay* delay() const { return m_delay.get(); }

    // The source's pin to our input with mt; our output to the renderer
    // (with mt, or with what the pins agree on when null).
    HRESULT ConnectInput(const harness::TestMediaType& mt);
    HRESULT ConnectInput(const AM_MEDIA_TYPE* mt);
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt = nullptr);
    // Both; the first failure.
    HRESULT Connect(const harness::TestMediaType& mt);
    HRESULT DisconnectInput();
    HRESULT DisconnectOutput();
    void DisconnectAll();

    // Pauses the filter and recommits the source's allocator, as an upstream
    // pin does when it becomes active (our input pin decommits it on Stop).
    HRESULT Pause();
    // Pause, then run.
    HRESULT Start();

    // IVLStatus writes and reads.
    HRESULT SetQueue(LONG bufferCount, LONG delay, DWORD mask = 3);
    HRESULT SetCopyFlags(DWORD flags);
    QUEUE_SETTINGS Queue() const;
    DWORD CopyFlags() const;

    // Pushes one frame of the input's geometry made from seed.
    HRESULT PushFrame(uint32_t seed, const harness::SampleProps& props = harness::SampleProps());
    // The frame PushFrame(seed) sends.
    std::vector<BYTE> Frame(uint32_t seed) const;
    // Upstream buffers the filter has not given back.
    LONG UpstreamOutstanding() const;

    // Stops, disconnects and empties the graph; what the destructor does,
    // for a test that must see everything released before it ends.
    void TearDown();

    // The frame size of the connected input type.
    DWORD fourcc = 0;
    LONG width = 0;
    LONG height = 0;

private:
    FilterHandle m_filter;
    ComPtr<harness::TestSource> m_source;
    ComPtr<harness::TestRenderer> m_renderer;
    ComPtr<harness::TestGraph> m_graph;
    ComPtr<IVLStatus> m_status;
    ComPtr<IStrandel> m_control;
    ComPtr<IStrandelStats> m_stats;
    ComPtr<IStrandelDelay> m_delay;
};

// The filter's statistics now.
STRANDEL_STATS Stats(const Rig& rig);

// A YUY2 or YV12 type of w x h (VIDEOINFOHEADER), fixed-size samples.
harness::TestMediaType VideoType(DWORD fourcc, LONG w, LONG h);
// The packed w x h frame read back from a buffer whose rows are `stride`
// pixels apart (the renderer's layout); empty when the buffer is too small.
std::vector<BYTE> Unlaid(DWORD fourcc, LONG w, LONG h, const std::vector<BYTE>& buffer,
                         LONG stride);

}  // namespace rig
