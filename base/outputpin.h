// CBaseOutputPin: an output pin that delivers samples to an IMemInputPin.
//
// On connection it decides the allocator: the downstream pin's first, then a
// CMemAllocator of ours, each sized by DecideBufferSize. The allocator is
// committed when the filter pauses and decommitted when it stops.
#pragma once

#include "base/basepin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // Refuses a peer without IMemInputPin (E_NOINTERFACE); keeps it.
    HRESULT CheckConnect(IPin* pPin) override;
    // Decides the allocator; a failure fails the connection.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Decommits and drops the allocator and the peer's IMemInputPin.
    HRESULT BreakConnect() override;
    // Commits the allocator (VFW_E_NO_ALLOCATOR without one).
    HRESULT Active() override;
    // Decommits it.
    HRESULT Inactive() override;

    // Sizes the allocator. Graph thread, filter lock held, while connecting.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    // Picks and sizes the allocator for pPin; see the class comment.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Our own allocator: a new CMemAllocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // Streaming thread: a buffer from the agreed allocator.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Streaming thread: passes a sample to the peer's Receive.
    virtual HRESULT Deliver(IMediaSample* pSample);
    // Pass the stream's control calls downstream; VFW_E_NOT_CONNECTED
    // without a peer.
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // An output pin receives none of these.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    IMemAllocator* Allocator() const { return m_pAllocator.get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;  // guarded by the filter lock
    ComPtr<IMemInputPin> m_pInputPin;    // the peer's; guarded by the filter lock
};
