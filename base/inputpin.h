// CBaseInputPin: an input pin that takes samples through IMemInputPin.
//
// The upstream pin chooses the allocator (GetAllocator offers a CMemAllocator
// of ours) and tells us with NotifyAllocator. Receive on the streaming thread
// checks the pin may take a sample; subclasses do the work.
#pragma once

#include "base/basepin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // Adds IMemInputPin to the pin's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin.
    // The allocator in use, or a new CMemAllocator of ours when none was
    // notified yet. Upstream calls it while connecting, under our filter lock.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // Records the allocator upstream chose and whether its buffers are
    // read-only.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // No requirements by default: E_NOTIMPL.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Streaming thread. S_OK when the pin may take the sample (CheckStreaming),
    // VFW_E_INVALIDMEDIATYPE when the sample carries a type we refuse;
    // subclasses call this first and then process the sample.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Calls Receive for each sample until one fails.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    // S_OK: Receive may block (it delivers downstream).
    STDMETHODIMP ReceiveCanBlock() override;

    // Flushing: Receive refuses samples (S_FALSE) between the two.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Drops the allocator on disconnect.
    HRESULT BreakConnect() override;
    // Leaving the stopped state clears a run-time error.
    HRESULT Active() override;
    // Decommits the allocator in use, which releases an upstream thread that
    // waits for a buffer, and ends any flush.
    HRESULT Inactive() override;

    // S_OK when a sample may be taken; VFW_E_WRONG_STATE while stopped,
    // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after an error was reported.
    virtual HRESULT CheckStreaming();

    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* Allocator() const { return m_pAllocator.get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;  // guarded by the filter lock
    BOOL m_bReadOnly = FALSE;            // guarded by the filter lock
    std::atomic<BOOL> m_bFlushing{FALSE};
    std::atomic<BOOL> m_bRunTimeError{FALSE};
};
