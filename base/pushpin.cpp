#include "base/pushpin.h"

#include "base/comptr.h"

CPushPin::CPushPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, const CMediaType& type,
                   LONG buffers, size_t bufferBytes, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, lock, nullptr, pinName),
      m_type(type),
      m_buffers(buffers),
      m_bufferBytes(bufferBytes) {}

CPushPin::~CPushPin() {
    // Only a last resort: by now the subclass is gone, so its owner must
    // have stopped the thread (CPushSource does).
    StopStreaming();
}

// ---- connection ----

HRESULT CPushPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt == m_type ? S_OK : S_FALSE;
}

HRESULT CPushPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pmt) return E_POINTER;
    return pmt->Set(m_type);
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    if (!alloc || !props) return E_POINTER;
    props->cBuffers = m_buffers;
    props->cbBuffer = static_cast<LONG>(m_bufferBytes);  // the subclass's promise
    if (props->cbAlign == 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

// ---- state ----

HRESULT CPushPin::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (m_thread.joinable()) return S_OK;  // already streaming
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_stop = false;
    }
    try {
        m_thread = std::thread(&CPushPin::StreamingThread, this);
    } catch (...) {  // no thread: the source cannot stream
        CBaseOutputPin::Inactive();  // undoing the commit; its answer adds nothing
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CPushPin::Inactive() {
    AskStop();
    // Decommitting before the join fails a GetDeliveryBuffer that waits for
    // a buffer, which only the stop of downstream would otherwise bring.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

void CPushPin::StopStreaming() {
    if (!m_thread.joinable()) return;
    // The answer is the decommit's, and nobody is left to tell.
    (void)CPushPin::Inactive();
}

void CPushPin::AskStop() {
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_stop = true;
    }
    m_streamWake.notify_all();
}

bool CPushPin::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point due) {
    return !m_streamWake.wait_until(lock, due, [&] { return m_stop; });
}

// ---- the streaming thread ----

void CPushPin::StreamingThread() {
    try {
        Stream();
    } catch (...) {
        // No memory in a subclass: stop pushing; the stop still joins us.
    }
}

void CPushPin::Stream() {
    OnStreamStart();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_streamLock);
            if (m_stop) return;
        }
        switch (NextStep()) {
        case Step::Stop:
            return;
        case Step::EndOfStream:
            // The graph learns of the end from the renderer; nothing
            // follows it in this run.
            DeliverEndOfStream();
            return;
        case Step::Frame:
            if (!FrameDone(PushFrame())) return;
            break;
        }
    }
}

HRESULT CPushPin::PushFrame() {
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_UNEXPECTED;
    const LONG size = sample->GetSize();
    if (size < 0) return E_FAIL;
    hr = FillSample(sample.get(), data, static_cast<size_t>(size));
    if (FAILED(hr)) return hr;
    return Deliver(sample.get());
}
