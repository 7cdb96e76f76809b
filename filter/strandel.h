// CStrandel: a one-in, one-out video filter that sits just upstream of a
// renderer.
//
// It serves three uses:
//   - pass-through (delay 0): each YUY2 or YV12 frame is copied straight into
//     the renderer's buffer, its rows laid out at the pitch the renderer
//     announced through QueryAccept;
//   - delay line (delay D > 0): each frame is first copied into a buffer of
//     a private allocator, so the upstream buffer goes back at once, and it
//     comes out D frames later;
//   - run-time control through IStrandel (output type, renderer frame size)
//     and IVLStatus (delay, buffer count, copy flags).
//
// Files: strandel.cpp (identity, creation, pins), negotiation.cpp (media
// types, buffer size), copy_sample.cpp (one frame and its properties),
// delay_line.cpp (Transform, the private allocator, the streaming hooks),
// renderer_pitch.cpp (QueryAccept, IStrandel), settings.cpp (IVLStatus),
// statistics.cpp (IStrandelStats), property_pages.cpp (the page's class).
//
// Lock order, outermost first; a thread holding one takes only later ones
// (or one it already holds):
//   m_csFilter  (base: state, connection, both pins' lock)
//   m_csReceive (base: around Receive and EndOfStream)
//   m_csQueue   (the delay line, its settings, the recorded types, the flags)
//   m_csAllocator (the private allocator and its commit state)
#pragma once

#include <atomic>

#include "base/genericlist.h"
#include "base/memalloc.h"
#include "base/transform.h"
#include "filter/statistics.h"
#include "include/strandel.h"

class CStrandel;

class CStrandelInputPin : public CTransformInputPin {
public:
    CStrandelInputPin(CStrandel* pOwner, HRESULT* phr);
    ~CStrandelInputPin() override;

    // IMemInputPin, each the base behaviour unchanged.
    // Upstream, connecting (filter lock): records its allocator.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Upstream, connecting: no requirements (E_NOTIMPL).
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Streaming thread: to CTransformInputPin::Receive (m_csReceive, Transform).
    STDMETHODIMP Receive(IMediaSample* pSample) override;

private:
    CCritSec m_csPin;          // the pin's own lock; only the constructor takes it
    CStrandel* const m_pOwner; // the filter that made the pin
};

class CStrandelOutputPin : public CTransformOutputPin {
public:
    CStrandelOutputPin(CStrandel* pOwner, HRESULT* phr);
    ~CStrandelOutputPin() override;

    // Connecting (filter lock held): the candidate must be a transform of
    // the recorded input type (or the input connection's). negotiation.cpp.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // The renderer, any thread, no lock: takes a video proposal's width as
    // the pitch of the following frames. S_OK, S_FALSE (not video),
    // E_POINTER. renderer_pitch.cpp.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;

private:
    CCritSec m_csPin;    // the pin's own lock; only the constructor takes it
    CStrandel* m_pOwner; // the filter that made the pin; set under m_csPin
};

class CStrandel : public CTransformFilter,
                  public IStrandel,
                  public IVLStatus,
                  public IStrandelStats,
                  public ISpecifyPropertyPages {
public:
    // The factory's creation function. outer: the controlling unknown, or
    // null. Returns the filter with no reference taken, or null with
    // E_OUTOFMEMORY in *phr (phr may be null) when it or its private
    // allocator cannot be made.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    // Last Release: drops the held frames, then the private allocator; the
    // base then deletes the pins.
    ~CStrandel() override;

    DECLARE_IUNKNOWN
    // IStrandel, IVLStatus, IStrandelStats, ISpecifyPropertyPages, then the
    // base filter's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Any thread, no lock: makes both pins on the first call. Pin n (0 in,
    // 1 out) without a reference, or null.
    CBasePin* GetPin(int n) override;
    // No setup data: the module registers the filter.
    const AMOVIESETUP_FILTER* GetSetupData() override;

    // --- negotiation.cpp; connecting, filter lock held ---
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Also from IStrandel on any thread. Takes m_csQueue.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

    // --- delay_line.cpp ---
    // Streaming thread, m_csReceive held; takes m_csQueue, then
    // m_csAllocator around the private copy. S_OK delivers pOut, S_FALSE
    // drops it; never a failure.
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    // Graph thread, m_csFilter and m_csReceive held: empty the line.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // Graph thread, m_csFilter held: the output's connection sets up, and
    // its disconnection decommits, the private allocator. Always S_OK.
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;

    // --- strandel.cpp: fixed answers ---
    // Renderer's thread: every quality message goes upstream (S_FALSE).
    HRESULT AlterQuality(Quality q) override;
    // Connecting: any peer (S_OK).
    HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) override;
    // Upstream flush: passed downstream; the held frames stay.
    HRESULT BeginFlush() override;

    // IStrandel (renderer_pitch.cpp). Any thread.
    STDMETHODIMP SetOutputMediaType(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetRendererFrameSize(LONG* plPitch, LONG* plHeight) override;

    // IVLStatus (settings.cpp). Any thread.
    STDMETHODIMP GetStatus(void* pData, SIZE_T* pcbData, DWORD dwItems) override;
    STDMETHODIMP SetStatus(const void* pData, SIZE_T cbData, DWORD dwItems) override;
    STDMETHODIMP Reserved() override;

    // IStrandelStats (statistics.cpp). Any thread; takes m_csQueue briefly.
    STDMETHODIMP GetStats(STRANDEL_STATS* pStats) override;

    // ISpecifyPropertyPages (property_pages.cpp). Any thread, no lock: the
    // one page, CLSID_StrandelPropertyPage, in a CoTaskMemAlloc'd array.
    // S_OK, E_POINTER, or E_OUTOFMEMORY with the array empty.
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // --- plain members ---
    // Sizes the private allocator from the input connection for
    // m_lBufferCount buffers and commits it, after emptying the line. Takes
    // m_csFilter, m_csQueue, m_csAllocator. S_OK, VFW_E_NOT_CONNECTED, E_FAIL
    // or the allocator's failure.
    HRESULT SetupPrivateAllocator();
    // Releases every held frame undelivered. Takes m_csQueue.
    void FlushQueue();
    // One frame from pSrc into pDst, rows `stride` pixels apart (0: the
    // output type's biWidth), then its properties as m_dwCopyFlags say.
    // Caller holds m_csQueue. S_OK, E_POINTER, E_UNEXPECTED.
    HRESULT CopySample(IMediaSample* pSrc, IMediaSample* pDst, LONG stride);
    // The pixels alone, checked against both buffers' sizes: a frame that
    // does not fit, a negative width or a stride below the width gets
    // E_UNEXPECTED and nothing written. Caller holds m_csQueue.
    HRESULT CopyFrame(IMediaSample* pSrc, IMediaSample* pDst, LONG stride);

private:
    friend class CStrandelInputPin;
    friend class CStrandelOutputPin;
    friend class StrandelProbe;  // tests: reads the private allocator's state

    CStrandel(LPUNKNOWN outer, HRESULT* phr);

    bool InputConnected() const;  // the input pin exists and is connected
    // The delay line's phases (delay_line.cpp); caller holds m_csQueue.
    void HoldInputFrame(IMediaSample* pIn);
    IMediaSample* PrivateCopyOf(IMediaSample* pIn);
    void AppendOrRelease(IMediaSample* pSample);

    CCritSec m_csQueue;  // see the lock order above
    // The renderer's last proposal (frame width = pitch, frame height);
    // 0 = none. Written by QueryAccept, read by Transform and
    // GetRendererFrameSize, all without locks: atomic.
    std::atomic<LONG> m_lRendererStride{0};
    std::atomic<LONG> m_lRendererHeight{0};
    // Bit 0: m_mtOutput recorded; bit 1: m_mtInput recorded. m_csQueue.
    DWORD m_dwTypeFlags = 0;
    CMediaType m_mtInput;   // the input connection's type; m_csQueue
    CMediaType m_mtOutput;  // the output's, or IStrandel's; m_csQueue
    // The queue settings, laid out like QUEUE_SETTINGS; m_csQueue.
    // 0 <= m_lDelay, and m_lDelay < m_lBufferCount unless m_lDelay is 0.
    DWORD m_dwQueueMask = 0;  // always 0
    LONG m_lBufferCount = 0;
    LONG m_lDelay = 0;
    // Held frames, oldest first, one reference each; m_csQueue.
    CGenericList<IMediaSample> m_SampleQueue;
    // The filter's own allocator, one reference; set from construction to
    // destruction. The pointer and its commit state: m_csAllocator.
    CMemAllocator* m_pPrivateAllocator = nullptr;
    CCritSec m_csAllocator;  // see the lock order above
    // STRANDEL_COPY_* bits; m_csQueue.
    DWORD m_dwCopyFlags = 1;
    // What happened to the frames; atomic, any thread.
    CFrameCounters m_Counters;
};
