/*
 * Puts one filter between a test source and a test renderer in a test graph and lets a test drive
 * the whole chain through a single object. FilterHandle owns the filter's COM reference, and Rig
 * fetches the control interfaces from it and adds the three filters to the graph. A test connects
 * first, which records the frame geometry, then pauses or starts, which commits the source's
 * allocator, and then pushes frames generated from that geometry. Unlaid strips the row padding
 * from an output buffer so that it can be compared with such a tightly packed frame.
 */
#include "tests/rig/strandel_rig.h"

#include <gtest/gtest.h>

#include "filter/video_header.h"

namespace rig {

using harness::TestMediaType;

FilterHandle::FilterHandle() {
    HRESULT hr = S_OK;
    m_filter = static_cast<CStrandel*>(CStrandel::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    if (m_filter == nullptr) return;
    // The first reference, as the class factory takes it.
    EXPECT_EQ(m_filter->NonDelegatingQueryInterface(IID_IBaseFilter, m_base.put_void()), S_OK);
}

ComPtr<IVLStatus> FilterHandle::Status() const {
    ComPtr<IVLStatus> status;
    EXPECT_EQ(m_base->QueryInterface(IID_IVLStatus, status.put_void()), S_OK);
    return status;
}

ComPtr<IStrandel> FilterHandle::Control() const {
    ComPtr<IStrandel> control;
    EXPECT_EQ(m_base->QueryInterface(IID_IStrandel, control.put_void()), S_OK);
    return control;
}

ComPtr<IStrandelStats> FilterHandle::Stats() const {
    ComPtr<IStrandelStats> stats;
    EXPECT_EQ(m_base->QueryInterface(IID_IStrandelStats, stats.put_void()), S_OK);
    return stats;
}

ComPtr<IStrandelDelay> FilterHandle::Delay() const {
    ComPtr<IStrandelDelay> delay;
    EXPECT_EQ(m_base->QueryInterface(IID_IStrandelDelay, delay.put_void()), S_OK);
    return delay;
}

// Interfaces handed out earlier hold references of their own, so the filter lives on until those
// are released too.
void FilterHandle::Reset() {
    m_base = nullptr;
    m_filter = nullptr;
}

Rig::Rig(const RigOptions& options)
    : m_source(harness::TestSource::Create()),
      m_renderer(harness::TestRenderer::Create()),
      m_graph(harness::TestGraph::Create()) {
    m_status = m_filter.Status();
    m_control = m_filter.Control();
    m_stats = m_filter.Stats();
    m_delay = m_filter.Delay();
    if (options.makePins) {
        EXPECT_NE(in(), nullptr);
        EXPECT_NE(out(), nullptr);
    }
    // Read, changed and written back, so the source's other settings survive. Pause and
    // UpstreamOutstanding work on the source's own allocator, hence useOwnAllocator.
    harness::SourceConfig config = m_source->Config();
    config.useOwnAllocator = true;
    config.cBuffers = options.sourceBuffers;
    m_source->SetConfig(config);
    EXPECT_EQ(m_graph->AddFilter(m_source.get(), L"source"), S_OK);
    EXPECT_EQ(m_graph->AddFilter(m_filter.base(), L"strandel"), S_OK);
    EXPECT_EQ(m_graph->AddFilter(m_renderer.get(), L"renderer"), S_OK);
}

Rig::~Rig() { TearDown(); }

// Stops before disconnecting, because DirectShow pins refuse to disconnect while their filter is
// active. The destructor calls this again after a test has called it.
void Rig::TearDown() {
    // Results ignored: each step only undoes what a test may have left.
    if (m_filter.base() != nullptr) (void)m_filter.base()->Stop();
    DisconnectAll();
    m_graph->RemoveAll();
}

IPin* Rig::in() const { return m_filter->GetPin(0); }
IPin* Rig::out() const { return m_filter->GetPin(1); }

HRESULT Rig::ConnectInput(const TestMediaType& mt) { return ConnectInput(mt.get()); }

HRESULT Rig::ConnectInput(const AM_MEDIA_TYPE* mt) {
    BITMAPINFOHEADER bih;
    // Recorded before the connection is tried, so a refused type still replaces the geometry; a
    // null or unreadable one leaves it alone. A top-down height of -240 is kept as 240.
    if (mt != nullptr && ReadVideoHeader(mt, &bih)) {
        fourcc = bih.biCompression;
        width = bih.biWidth;
        height = AbsoluteLong(bih.biHeight);
    }
    return m_source->ConnectTo(in(), mt);
}

HRESULT Rig::ConnectOutput(const AM_MEDIA_TYPE* mt) { return out()->Connect(m_renderer->Pin(), mt); }

HRESULT Rig::Connect(const TestMediaType& mt) {
    const HRESULT hr = ConnectInput(mt);
    // When the output fails, the input stays connected.
    return FAILED(hr) ? hr : ConnectOutput();
}

HRESULT Rig::DisconnectInput() {
    // The source decommits its allocator and drops both sides.
    return m_source->Disconnect();
}

HRESULT Rig::DisconnectOutput() {
    // Result ignored: S_FALSE when the renderer was not connected.
    (void)m_renderer->Pin()->Disconnect();  // the peer's side first, as a graph does
    return out()->Disconnect();
}

void Rig::DisconnectAll() {
    // Results ignored: S_FALSE for a side that was not connected.
    (void)DisconnectInput();
    (void)DisconnectOutput();
}

HRESULT Rig::Pause() {
    const HRESULT hr = m_filter.base()->Pause();
    if (FAILED(hr)) return hr;
    // Only the filter changes state here; the source just needs its allocator committed, since an
    // uncommitted one hands out no buffers to push.
    return m_source->OwnAllocator()->Commit();
}

HRESULT Rig::Start() {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    return m_filter.base()->Run(0);
}

HRESULT Rig::SetQueue(LONG bufferCount, LONG delay, DWORD mask) {
    const QUEUE_SETTINGS settings = {mask, bufferCount, delay};
    return m_status->SetStatus(&settings, sizeof(settings), STATUSITEM_QUEUESETTINGS);
}

HRESULT Rig::SetCopyFlags(DWORD flags) {
    return m_status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
}

QUEUE_SETTINGS Rig::Queue() const {
    // Starts from values no valid setting has, so a failed read cannot pass for a queue of 0
    // buffers and 0 delay.
    QUEUE_SETTINGS settings = {0xdead, -1, -1};
    SIZE_T size = sizeof(settings);
    EXPECT_EQ(m_status->GetStatus(&settings, &size, STATUSITEM_QUEUESETTINGS), S_OK);
    return settings;
}

DWORD Rig::CopyFlags() const {
    DWORD flags = 0xdeadbeef;
    SIZE_T size = sizeof(flags);
    EXPECT_EQ(m_status->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS), S_OK);
    return flags;
}

std::vector<BYTE> Rig::Frame(uint32_t seed) const {
    return harness::FrameBytes(fourcc, width, height, seed);
}

HRESULT Rig::PushFrame(uint32_t seed, const harness::SampleProps& props) {
    return m_source->Push(Frame(seed), props);
}

LONG Rig::UpstreamOutstanding() const { return m_source->OwnAllocator()->Outstanding(); }

STRANDEL_STATS Stats(const Rig& rig) {
    STRANDEL_STATS stats = {};
    stats.cbSize = sizeof(stats);
    EXPECT_EQ(rig.stats()->GetStats(&stats), S_OK);
    return stats;
}

TestMediaType VideoType(DWORD fourcc, LONG w, LONG h) { return harness::MakeVideoType(fourcc, w, h); }

// The stride counts pixels, not bytes. YUY2 at 320 x 240 with stride 384 reads 640 bytes from
// every 768, giving 153600 in all. A buffer that is too short yields an empty result, never a
// partial frame.
std::vector<BYTE> Unlaid(DWORD fourcc, LONG w, LONG h, const std::vector<BYTE>& buffer,
                         LONG stride) {
    const size_t uw = static_cast<size_t>(w);
    const size_t us = static_cast<size_t>(stride);
    const size_t rows = static_cast<size_t>(h);
    std::vector<BYTE> frame;
    auto take = [&](size_t offset, size_t count) {
        if (offset + count > buffer.size()) return false;
        frame.insert(frame.end(), buffer.begin() + offset, buffer.begin() + offset + count);
        return true;
    };
    // Packed: rows of B bytes a pixel.
    size_t pixelBytes = 0;
    if (fourcc == harness::kFourccYUY2 || fourcc == harness::kFourccUYVY) pixelBytes = 2;
    if (fourcc == harness::kFourccRGB) pixelBytes = 4;
    if (pixelBytes != 0) {
        for (size_t r = 0; r < rows; ++r) {
            if (!take(r * pixelBytes * us, pixelBytes * uw)) return {};
        }
        return frame;
    }
    // Planar formats start with the luma plane, one byte a pixel.
    for (size_t r = 0; r < rows; ++r) {
        if (!take(r * us, uw)) return {};
    }
    if (fourcc == harness::kFourccNV12) {
        // Half as many rows of interleaved U and V, as wide as a luma row.
        for (size_t r = 0; r < rows / 2; ++r) {
            // Chroma follows the padded luma: at stride 384 and 240 rows it begins at byte 92160.
            if (!take(rows * us + r * us, uw)) return {};
        }
        return frame;
    }
    // YV12, I420: both chroma planes' rows together at the chroma pitch.
    const size_t chromaPitch = uw / 2 + (us - uw) / 2;
    // Each plane has half the rows, so both together make 240 rows of 160 bytes at pitch 160 + 32
    // = 192. The second plane starts at row 120, byte 115200, and the planes keep their order in
    // the buffer.
    for (size_t r = 0; r < rows; ++r) {
        if (!take(rows * us + r * chromaPitch, uw / 2)) return {};
    }
    return frame;
}

}  // namespace rig
