// CSeekingPassThru: IMediaSeeking and IMediaPosition for an output pin,
// passed through to the pin upstream of the filter's input.
//
// A transform filter does not own the stream's position: the source (or the
// splitter) upstream does. The graph manager seeks through the renderers,
// which ask the pin they connect to, so a transform's output pin answers
// these interfaces by handing every call to the pin its input connects to.
// IMediaPosition (seconds, automation-style) is served on top of the same
// upstream IMediaSeeking in reference time. It has no type library:
// IDispatch reports no type information and Invoke is not implemented.
//
// The object lives inside the pin and answers IUnknown through it, so the
// pin (and with it the filter) stays alive while either interface is held.
// Any thread, no lock of the filter's: each call takes a reference on the
// upstream pin and calls it, so seeking from an application thread never
// waits for a state change in progress. While the input is not connected
// every call answers VFW_E_NOT_CONNECTED; an upstream pin without
// IMediaSeeking gives E_NOTIMPL.
#pragma once

#include "base/comptr.h"
#include "base/platform.h"

class CBasePin;

class CSeekingPassThru final : public IMediaSeeking, public IMediaPosition {
public:
    // owner: the pin's controlling unknown; input: the filter's input pin,
    // whose peer takes the calls. Both outlive this object.
    CSeekingPassThru(IUnknown* owner, CBasePin* input);
    CSeekingPassThru(const CSeekingPassThru&) = delete;
    CSeekingPassThru& operator=(const CSeekingPassThru&) = delete;

    // IUnknown, to the owner. Disambiguated: both interfaces derive from it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSeeking, each the upstream pin's answer.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IDispatch: no type information (0 infos, E_NOTIMPL otherwise).
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

    // IMediaPosition, in seconds, through the upstream IMediaSeeking,
    // converted by the upstream pin from and to whatever time format it was
    // set to (its failure to convert is the answer). put_PrerollTime is not
    // supported upstream of a renderer (E_NOTIMPL).
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

private:
    // The upstream pin's IMediaSeeking: S_OK, VFW_E_NOT_CONNECTED or E_NOTIMPL.
    HRESULT Upstream(ComPtr<IMediaSeeking>* out) const;
    // The current (or else the stop) position set upstream, from seconds.
    HRESULT SeekSeconds(REFTIME seconds, bool current);
    // A position read upstream, in seconds.
    HRESULT ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG*),
                        REFTIME* seconds) const;
    HRESULT CanSeek(DWORD capability, LONG* answer) const;

    IUnknown* const m_pOwner;
    CBasePin* const m_pInput;
};
