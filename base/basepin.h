// CBasePin: IPin and IQualityControl, with the connection protocol.
//
// A pin's lifetime is its filter's: AddRef and Release go to the filter.
// Connection state changes under the filter lock (*m_pLock), and also under
// the pin's own m_csConnection, a leaf lock that lets any thread read the
// peer and the type without the filter lock: a renderer inside Receive, or
// an application while another thread stops the graph, must never wait for
// a lock a state change holds. Connecting
// tries, in order: a complete type given by the caller; the receiving pin's
// own types; then this pin's types (GetMediaType). Each candidate must pass
// CheckConnect, CheckMediaType and the peer's ReceiveConnection, after which
// CompleteConnect runs; any failure undoes the attempt with BreakConnect.
#pragma once

#include "base/basefilter.h"
#include "base/comptr.h"
#include "base/critsec.h"
#include "base/mediatype.h"
#include "base/name.h"
#include "base/unknown.h"

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // lock: the filter lock. phr is left alone: construction cannot fail.
    CBasePin(LPCWSTR objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pinName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // References count on the filter, which owns and deletes its pins.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin. Connect/ReceiveConnection/Disconnect run on the graph thread and
    // take the filter lock; they need the filter stopped (VFW_E_NOT_STOPPED).
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    // The pin's identifier; by default its name.
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // S_OK when CheckMediaType accepts the type, else S_FALSE.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    // Records the segment; subclasses pass it on.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl. The base pin handles no quality message (E_NOTIMPL);
    // SetSink records where messages should go.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // --- overridables; all run under the filter lock on the graph thread ---

    // Whether this pin can take the type. S_OK or a failure.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // This pin's preferred type at iPosition: S_OK, VFW_S_NO_MORE_ITEMS
    // beyond the last, or a failure. Default: none (E_UNEXPECTED).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Records the agreed type in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Before a type is tried: refuses a peer of the same direction.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes CheckConnect/CompleteConnect after a failed attempt or on
    // Disconnect.
    virtual HRESULT BreakConnect();
    // After the peer accepted the type.
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // Stopped -> paused, for a connected pin; called by the filter.
    virtual HRESULT Active();
    // -> stopped, for a connected pin; called by the filter.
    virtual HRESULT Inactive();
    // Paused -> running, for a connected pin; called by the filter.
    virtual HRESULT Run(REFERENCE_TIME tStart);
    virtual LONG GetMediaTypeVersion();

    // Any thread, no lock needed.
    BOOL IsConnected() const { return m_bConnected.load() ? TRUE : FALSE; }
    // The peer, referenced; null when not connected. Any thread.
    ComPtr<IPin> Peer() const;
    // A copy of the connection's type (empty when not connected). Any thread.
    CMediaType ConnectionType() const;
    // The peer and the type as they stand: for code that holds the filter
    // lock (connection and state changes, which are the only writers) or
    // runs on the streaming thread (no connection changes while streaming).
    IPin* GetConnected() const { return m_Connected.get(); }
    CMediaType& CurrentMediaType() { return m_mt; }
    LPCWSTR Name() const { return m_PinName; }
    PIN_DIRECTION Direction() const { return m_dir; }
    BOOL IsStopped() const { return m_pFilter->IsStopped(); }
    CBaseFilter* Filter() const { return m_pFilter; }

protected:
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmtPartial, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    // Drops the peer and the type, after BreakConnect.
    void ClearConnection();
    // The peer as recorded by a connection attempt. Caller holds *m_pLock.
    void SetConnected(IPin* pPeer);
    // The quality sink set with SetSink, referenced; null for none.
    ComPtr<IQualityControl> QualitySink() const;

    CBaseFilter* const m_pFilter;
    CCritSec* const m_pLock;
    WCHAR m_PinName[kMaxNameChars] = {};
    const PIN_DIRECTION m_dir;

    // Leaf lock: taken last, and nothing is called while it is held.
    mutable CCritSec m_csConnection;
    // Written under *m_pLock and m_csConnection; read under either.
    ComPtr<IPin> m_Connected;
    CMediaType m_mt;
    std::atomic<bool> m_bConnected{false};  // mirrors m_Connected
    REFERENCE_TIME m_tStart = 0;     // last NewSegment, streaming thread
    REFERENCE_TIME m_tStop = 0;
    double m_dRate = 1.0;
    // Weak, as the sink owns us; m_csConnection.
    IQualityControl* m_pQSink = nullptr;
    std::atomic<LONG> m_TypeVersion{1};
};
