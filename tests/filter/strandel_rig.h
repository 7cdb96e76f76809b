// A Strandel filter wired between a TestSource and a TestRenderer in a
// TestGraph, plus the small helpers the filter tests share.
//
// The source uses its own TestAllocator, so a test can see that every
// upstream buffer came back; the renderer offers its TestAllocator, whose
// buffers end exactly at their size, so ASan catches any write past them.
#pragma once

#include <vector>

#include "base/comptr.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"

// Reads what the filter keeps private (it is a friend of CStrandel).
class StrandelProbe {
public:
    static ALLOCATOR_PROPERTIES PrivateAllocatorProperties(CStrandel* filter);
    static LONG PrivateFreeCount(CStrandel* filter);
    static int HeldCount(CStrandel* filter);
    // The copy flags of a filter that is not connected (IVLStatus needs a
    // connected input to write them).
    static void SetCopyFlags(CStrandel* filter, DWORD flags);
};

namespace ftest {

// One filter made by CreateInstance, held by its IBaseFilter.
class FilterHandle {
public:
    FilterHandle();
    CStrandel* get() const { return m_filter; }
    CStrandel* operator->() const { return m_filter; }
    IBaseFilter* base() const { return m_base.get(); }
    ComPtr<IVLStatus> Status() const;
    ComPtr<IStrandel> Control() const;

private:
    CStrandel* m_filter = nullptr;
    ComPtr<IBaseFilter> m_base;
};

class Rig {
public:
    Rig();
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    CStrandel* filter() const { return m_filter.get(); }
    IBaseFilter* base() const { return m_filter.base(); }
    IPin* in() const { return m_in; }
    IPin* out() const { return m_out; }
    harness::TestSource* source() const { return m_source.get(); }
    harness::TestRenderer* renderer() const { return m_renderer.get(); }
    harness::TestGraph* graph() const { return m_graph.get(); }
    IVLStatus* status() const { return m_status.get(); }
    IStrandel* control() const { return m_control.get(); }

    // The source's pin to our input with mt; our output to the renderer
    // (with mt, or with what the pins agree on when null).
    HRESULT ConnectInput(const harness::TestMediaType& mt);
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt = nullptr);
    // Both; the first failure.
    HRESULT Connect(const harness::TestMediaType& mt);
    HRESULT DisconnectOutput();

    // Pauses the filter and recommits the source's allocator, as an upstream
    // pin does when it becomes active (our input pin decommits it on Stop).
    HRESULT Pause();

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

    // The frame size of the connected input type.
    DWORD fourcc = 0;
    LONG width = 0;
    LONG height = 0;

private:
    FilterHandle m_filter;
    IPin* m_in = nullptr;
    IPin* m_out = nullptr;
    ComPtr<harness::TestSource> m_source;
    ComPtr<harness::TestRenderer> m_renderer;
    ComPtr<harness::TestGraph> m_graph;
    ComPtr<IVLStatus> m_status;
    ComPtr<IStrandel> m_control;
};

// The filter's statistics now.
STRANDEL_STATS Stats(const Rig& rig);

// A YUY2 or YV12 type of w x h (VIDEOINFOHEADER), fixed-size samples.
harness::TestMediaType VideoType(DWORD fourcc, LONG w, LONG h);
// The packed w x h frame read back from a buffer whose rows are `stride`
// pixels apart (the renderer's layout); empty when the buffer is too small.
std::vector<BYTE> Unlaid(DWORD fourcc, LONG w, LONG h, const std::vector<BYTE>& buffer,
                         LONG stride);

}  // namespace ftest
