// NullRenderer: a renderer stand-in for timing the filter's frame path. Its
// input pin takes every sample and does nothing with it but count it and
// remember where its buffer is, so what is timed is the filter's own work.
// (The harness's TestRenderer copies and stores every sample it receives,
// which would dominate a frame's time and allocate per frame.)
//
// Like a real renderer whose surfaces are wider than the frame, it offers
// an allocator (the kit's CMemAllocator behind a thin wrapper) that grants
// buffers of at least `surfaceBytes`, and announces its pitch to the
// upstream pin with QueryAccept.
#pragma once

#include <atomic>
#include <string>

#include "base/comptr.h"
#include "base/platform.h"
#include "tests/harness/filter_shell.h"
#include "tests/harness/pin_shell.h"

namespace bench {

class NullRenderer final : public harness::FilterShell {
public:
    // Null when the allocator cannot be made.
    static ComPtr<NullRenderer> Create(LONG surfaceBytes);

    IPin* Pin();  // lives as long as the filter; no reference added
    // The connected peer's QueryAccept with mt: how a renderer announces a
    // new pitch. VFW_E_NOT_CONNECTED without a peer.
    HRESULT AnnounceFormat(const AM_MEDIA_TYPE* mt);

    // Samples received, and the buffer of the last one (no reference kept:
    // valid while the allocator stays committed).
    long ReceiveCount() const { return m_received.load(); }
    const BYTE* LastBuffer() const { return m_lastBuffer.load(); }
    // The allocator the upstream pin settled on, after the connection.
    ComPtr<IMemAllocator> NotifiedAllocator() const;

private:
    class InputPin;
    class SurfaceAllocator;

    NullRenderer(LONG surfaceBytes, HRESULT* phr);
    ~NullRenderer() override;

    IPin* OnlyPin() override;
    std::wstring PinId() const override { return L"In"; }

    InputPin* m_pin = nullptr;  // owned
    ComPtr<IMemAllocator> m_offered;
    // Written by the streaming thread, read by the benchmark after it.
    std::atomic<long> m_received{0};
    std::atomic<const BYTE*> m_lastBuffer{nullptr};
};

}  // namespace bench
