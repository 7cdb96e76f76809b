// CTransformFilter: a filter with one input and one output pin that turns
// each input sample into one output sample (or none).
//
// Use: derive, create the two pins in GetPin, and override CheckInputType,
// CheckTransform, DecideBufferSize, GetMediaType and Transform. Samples take
// this road on the upstream streaming thread: the input pin's Receive (under
// m_csReceive) -> Receive -> InitializeOutputSample (a buffer from the output
// pin's allocator, with the input's times and flags) -> Transform -> Deliver
// on S_OK, drop on S_FALSE.
//
// Locks, outermost first: m_csFilter (state, connection; also both pins'
// lock), m_csReceive (around Receive and EndOfStream on the streaming
// thread; taken by Stop after m_csFilter). Subclass locks come after these.
#pragma once

#include <atomic>

#include "base/basefilter.h"
#include "base/critsec.h"
#include "base/inputpin.h"
#include "base/mediatype.h"
#include "base/outputpin.h"
#include "base/seeking.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(LPCWSTR objectName, CTransformFilter* pFilter, HRESULT* phr, LPCWSTR pinName);

    // Identifier "In".
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // CheckInputType, then CheckTransform against the output's type when the
    // output is connected.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Stores the type, then tells the filter (PINDIR_INPUT).
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    // Streaming thread: under m_csReceive, the pin's checks then the filter's
    // Receive.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Streaming thread: under m_csReceive, to the filter's EndOfStream.
    STDMETHODIMP EndOfStream() override;
    // Under the filter lock; both pins must be connected (VFW_E_NOT_CONNECTED).
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    CTransformFilter* const m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    // The filter's input pin must exist already: seeking passes through it.
    CTransformOutputPin(LPCWSTR objectName, CTransformFilter* pFilter, HRESULT* phr, LPCWSTR pinName);

    // Adds IMediaSeeking and IMediaPosition, passed through to the pin
    // upstream of the filter's input (base/seeking.h). Any thread.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Identifier "Out".
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // E_INVALIDARG while the input is not connected; else the filter's
    // CheckTransform(input type, pmt).
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // The filter's GetMediaType; VFW_S_NO_MORE_ITEMS while the input is not
    // connected.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // E_UNEXPECTED while the input is not connected; then the filter's.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    // The filter's CompleteConnect first, then the allocator is decided.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    // Renderer's thread: the filter's AlterQuality; on S_FALSE the message
    // goes on to the upstream pin's IQualityControl.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

protected:
    CTransformFilter* const m_pTransformFilter;

private:
    CSeekingPassThru m_Seeking;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(LPCWSTR name, LPUNKNOWN outer, REFCLSID clsid);
    // Deletes the input pin, then the output pin.
    ~CTransformFilter() override;

    // Always 2.
    int GetPinCount() override;
    // Any thread, no lock held: pin n (0 in, 1 out) without a reference, or
    // null. The first call from any thread makes both pins (CreatePins),
    // once per filter however many threads ask at the same moment.
    CBasePin* GetPin(int n) override;
    // "In" and "Out".
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    // Graph thread. Under m_csFilter: input pin inactive, then m_csReceive,
    // output pin inactive, StopStreaming; stopped only if that succeeds.
    STDMETHODIMP Stop() override;
    // Graph thread. From stopped with both pins connected: StartStreaming
    // under m_csFilter and m_csReceive, before the pins are activated.
    STDMETHODIMP Pause() override;

    // --- what a transform provides; see each for its caller and lock ---

    // The first GetPin, under m_csPins (nothing else held): makes both pins
    // into m_pInput and m_pOutput, or neither, the input first (the output
    // pin's seeking goes through it). S_OK or E_OUTOFMEMORY. The default
    // makes the kit's pin classes; a subclass with its own pins overrides
    // this.
    virtual HRESULT CreatePins();

    // Streaming thread, m_csReceive held: fill pOut from pIn. S_OK delivers
    // pOut, S_FALSE drops it, a failure stops the stream.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    // Connecting (filter lock): can the input take this type?
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    // Connecting (filter lock): can this input become this output?
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    // Connecting the output (filter lock): size the downstream allocator.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) = 0;
    // Connecting the output (filter lock): output type at iPosition.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    // Stopped -> paused, both locks held. Default S_OK.
    virtual HRESULT StartStreaming();
    // -> stopped, both locks held. Default S_OK.
    virtual HRESULT StopStreaming();
    // A quality message from downstream: S_OK handled, S_FALSE pass it
    // upstream (the default).
    virtual HRESULT AlterQuality(Quality q);
    // A pin's type was set (filter lock). Default S_OK.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    // A pin is about to connect (filter lock). Default S_OK.
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
    // A pin disconnected or failed to connect (filter lock). Default S_OK.
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    // A pin connected (filter lock). Default S_OK.
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // Streaming thread, m_csReceive held: the default sample path above.
    virtual HRESULT Receive(IMediaSample* pSample);
    // Streaming thread, m_csReceive held: passes end of stream downstream.
    virtual HRESULT EndOfStream();
    // Pass the flush and the segment downstream; S_OK without an output pin.
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    // A buffer from the output allocator, carrying pSample's times and flags.
    HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

    friend class CTransformInputPin;
    friend class CTransformOutputPin;

    CCritSec m_csFilter;   // the filter lock, also both pins'
    CCritSec m_csReceive;  // held around Receive and EndOfStream
    // Leaf lock around making the pins; nothing else is taken under it.
    CCritSec m_csPins;

    // Made once by the first GetPin (under m_csPins), then fixed until the
    // destructor deletes them; read without a lock after that.
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
    std::atomic<bool> m_bPinsMade{false};

    BOOL m_bEOSDelivered = FALSE;  // guarded by m_csFilter
    // Set on the streaming thread, reset by Pause on the graph thread.
    std::atomic<BOOL> m_bSampleSkipped{FALSE};
    std::atomic<BOOL> m_bQualityChanged{FALSE};
};
