// The frame path: Transform, the delay line, the private allocator, and the
// connection and streaming hooks that keep the two consistent.
//
// Phases of one Transform call, with N frames held and a delay of D:
//   pass-through  D = 0          held frames dropped; the input goes out now
//   filling       0 < D, N < D   input copied into a private buffer, held
//   steady        0 < D, N = D   input held; the oldest held frame goes out
//   shrinking     N > D          input dropped; the oldest held frame goes out
//   starved       no free private buffer: input dropped, nothing goes out
// Held frames are private buffers (the upstream sample is given back within
// the call), each owning one reference; list nodes come from the list's
// cache, so a steady line allocates nothing per frame.
#include <cstdint>

#include "base/comptr.h"
#include "base/mediatype.h"
#include "filter/strandel.h"
#include "filter/video_header.h"

// --- Transform ---

HRESULT CStrandel::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    CAutoLock lock(&m_csQueue);
    if (m_lDelay == 0 && m_SampleQueue.GetCount() > 0) FlushQueue();
    if (m_SampleQueue.GetCount() <= m_lDelay) HoldInputFrame(pIn);
    // else shrinking: the input frame is dropped.

    if (m_SampleQueue.GetCount() <= m_lDelay) return S_FALSE;
    IMediaSample* oldest = m_SampleQueue.RemoveHead();
    // A copy that stops early still delivers: the renderer shows what the
    // buffer holds rather than lose its place in the stream.
    CopySample(oldest, pOut, m_lRendererStride.load());
    oldest->Release();
    return S_OK;
}

// Puts the input frame at the tail: the sample itself at delay 0 (taken out
// again in this call), else a private copy. Caller holds m_csQueue.
void CStrandel::HoldInputFrame(IMediaSample* pIn) {
    if (m_lDelay == 0) {
        pIn->AddRef();
        AppendOrRelease(pIn);
        return;
    }
    IMediaSample* copy = PrivateCopyOf(pIn);
    if (copy != nullptr) AppendOrRelease(copy);
}

// A private buffer holding pIn's frame and properties, with one reference,
// or null when no buffer is free (starved). Never waits: every buffer may be
// held by this very line. Caller holds m_csQueue; takes m_csAllocator.
IMediaSample* CStrandel::PrivateCopyOf(IMediaSample* pIn) {
    CAutoLock lock(&m_csAllocator);
    if (m_pPrivateAllocator == nullptr) return nullptr;
    IMediaSample* copy = nullptr;
    const HRESULT hr =
        m_pPrivateAllocator->GetBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT);
    if (FAILED(hr) || copy == nullptr) return nullptr;
    // The input's own row layout: its biWidth as the pitch. A copy that
    // stops early is held all the same, keeping the line's timing.
    BITMAPINFOHEADER in;
    const LONG stride = ReadVideoHeader(&m_mtInput, &in) ? in.biWidth : 0;
    CopySample(pIn, copy, stride);
    return copy;
}

// The queue takes over the sample's reference; without a list node the
// sample is released on the spot. Caller holds m_csQueue.
void CStrandel::AppendOrRelease(IMediaSample* pSample) {
    if (m_SampleQueue.AddTail(pSample) == nullptr) pSample->Release();
}

void CStrandel::FlushQueue() {
    CAutoLock lock(&m_csQueue);
    while (IMediaSample* held = m_SampleQueue.RemoveHead()) held->Release();
}

// --- the private allocator ---

namespace {

// Frees a connection type's block and pUnk on every way out.
struct ConnectionType {
    AM_MEDIA_TYPE mt{};
    ~ConnectionType() { FreeMediaType(mt); }
};

// Bytes of one frame in the input's layout: rows of W*B bits rounded up to
// whole 32-bit words. 0 without a video header; INT64_MAX for a frame too
// large to count (above any LONG either way).
int64_t FrameBytes(const AM_MEDIA_TYPE& mt) {
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih)) return 0;
    const int64_t width = AbsoluteValue(bih.biWidth);    // <= 2^31
    const int64_t height = AbsoluteValue(bih.biHeight);  // <= 2^31
    const int64_t rowBytes = ((width * bih.biBitCount + 31) >> 5) * 4;  // < 2^45
    if (rowBytes != 0 && height > INT64_MAX / rowBytes) return INT64_MAX;
    return height * rowBytes;
}

}  // namespace

HRESULT CStrandel::SetupPrivateAllocator() {
    CAutoLock filterLock(&m_csFilter);
    if (!InputConnected()) return VFW_E_NOT_CONNECTED;
    CAutoLock queueLock(&m_csQueue);
    CAutoLock allocatorLock(&m_csAllocator);
    FlushQueue();

    ComPtr<IMemInputPin> memInput;
    ComPtr<IMemAllocator> upstream;
    ALLOCATOR_PROPERTIES props = {0, 0, 0, 0};
    CBasePin* pin = GetPin(0);
    if (pin == nullptr || FAILED(pin->QueryInterface(IID_IMemInputPin, memInput.put_void())) ||
        FAILED(memInput->GetAllocator(upstream.put())) ||
        FAILED(upstream->GetProperties(&props))) {
        return E_FAIL;
    }
    ConnectionType type;
    const HRESULT hrType = pin->ConnectionMediaType(&type.mt);
    if (FAILED(hrType)) return hrType;

    const int64_t frame = FrameBytes(type.mt);
    if (frame > INT32_MAX) return E_FAIL;  // no LONG buffer can hold it
    ALLOCATOR_PROPERTIES request = props;
    if (frame > request.cbBuffer) request.cbBuffer = static_cast<LONG>(frame);
    request.cBuffers = m_lBufferCount;
    if (m_pPrivateAllocator == nullptr) return S_OK;

    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    const HRESULT hr = m_pPrivateAllocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return m_pPrivateAllocator->Commit();
}

// --- connection and streaming hooks ---

HRESULT CStrandel::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (direction != PINDIR_OUTPUT) return S_OK;
    LONG buffers = 0;
    {
        // The count cannot change after this: writers need m_csFilter,
        // which the connecting thread holds.
        CAutoLock lock(&m_csQueue);
        buffers = m_lBufferCount;
    }
    // A failed setup leaves the line starved; the connection stands.
    if (buffers > 0) SetupPrivateAllocator();
    return S_OK;
}

HRESULT CStrandel::BreakConnect(PIN_DIRECTION dir) {
    if (dir != PINDIR_OUTPUT) return S_OK;
    CAutoLock lock(&m_csAllocator);
    // Always S_OK; held frames keep their memory until they are released.
    if (m_pPrivateAllocator != nullptr) m_pPrivateAllocator->Decommit();
    return S_OK;
}

HRESULT CStrandel::StartStreaming() {
    FlushQueue();
    return S_OK;
}

HRESULT CStrandel::StopStreaming() {
    if (m_pOutput != nullptr) {
        // The renderer drops any frame it still holds; a renderer that
        // refuses the flush has nothing to drop.
        m_pOutput->DeliverBeginFlush();
        m_pOutput->DeliverEndFlush();
    }
    FlushQueue();
    return S_OK;
}
