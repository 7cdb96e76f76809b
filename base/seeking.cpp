#include "base/seeking.h"

#include <cmath>
#include <cstdint>

#include "base/basepin.h"

namespace {

constexpr double kUnitsPerSecond = 1e7;  // REFERENCE_TIME: 100 ns units

// Seconds from an application as reference time, clamped to the range so
// no value (infinite, NaN, huge) can overflow the conversion.
LONGLONG ToReferenceTime(REFTIME seconds) {
    // Rounded rather than truncated, so a product that lands just below a whole number does not
    // lose a unit. 1.5 s becomes 15,000,000.
    const double units = std::nearbyint(seconds * kUnitsPerSecond);
    // NaN compares false with both bounds below and would otherwise reach the cast, whose result
    // is then undefined.
    if (std::isnan(units)) return 0;
    // As a double, INT64_MAX rounds up to 2^63, one more than a LONGLONG holds. With > instead of
    // >=, a value of exactly 2^63 would slip through to the cast.
    if (units >= static_cast<double>(INT64_MAX)) return INT64_MAX;
    if (units <= static_cast<double>(INT64_MIN)) return INT64_MIN;
    return static_cast<LONGLONG>(units);
}

REFTIME ToSeconds(LONGLONG units) { return static_cast<double>(units) / kUnitsPerSecond; }

// IMediaPosition is in seconds whatever time format the upstream pin was
// set to (frames, fields, bytes): positions in that format are converted by
// the pin itself, to reference time (toMedia) or from it, and a pin that
// cannot convert says so.
HRESULT ConvertUpstream(IMediaSeeking* upstream, LONGLONG value, bool toMedia, LONGLONG* out) {
    GUID format = TIME_FORMAT_MEDIA_TIME;
    const HRESULT hr = upstream->GetTimeFormat(&format);
    if (FAILED(hr)) return hr;
    if (IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME)) {
        *out = value;
        return S_OK;
    }
    return toMedia ? upstream->ConvertTimeFormat(out, &TIME_FORMAT_MEDIA_TIME, value, &format)
                   : upstream->ConvertTimeFormat(out, &format, value, &TIME_FORMAT_MEDIA_TIME);
}

// OLE automation's booleans, as IMediaPosition answers them.
constexpr LONG kOaTrue = -1;
constexpr LONG kOaFalse = 0;

}  // namespace

CSeekingPassThru::CSeekingPassThru(IUnknown* owner, CBasePin* input)
    : m_pOwner(owner), m_pInput(input) {}

// Asking the owner keeps COM identity: a client holding either interface can reach the pin's other
// interfaces, and gets the same IUnknown from each.
STDMETHODIMP CSeekingPassThru::QueryInterface(REFIID riid, void** ppv) {
    return m_pOwner->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CSeekingPassThru::AddRef() { return m_pOwner->AddRef(); }
STDMETHODIMP_(ULONG) CSeekingPassThru::Release() { return m_pOwner->Release(); }

// The local reference keeps the peer alive during the query even if the input disconnects
// meanwhile; after that, out holds a reference of its own. Any failed query is reported as
// E_NOTIMPL, whatever code the peer gave.
HRESULT CSeekingPassThru::Upstream(ComPtr<IMediaSeeking>* out) const {
    const ComPtr<IPin> peer = m_pInput->Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    if (FAILED(peer->QueryInterface(IID_IMediaSeeking, out->put_void()))) return E_NOTIMPL;
    return S_OK;
}

// One forwarding body for every IMediaSeeking method.
#define PASS_UPSTREAM(call)                        \
    ComPtr<IMediaSeeking> upstream;                \
    const HRESULT hrUp = Upstream(&upstream);      \
    if (FAILED(hrUp)) return hrUp;                 \
    return upstream->call

// The macro declares locals and ends in a return, so it has to be the whole body of a method. The
// upstream result comes back untouched, success codes such as S_FALSE included.
STDMETHODIMP CSeekingPassThru::GetCapabilities(DWORD* p) { PASS_UPSTREAM(GetCapabilities(p)); }
STDMETHODIMP CSeekingPassThru::CheckCapabilities(DWORD* p) { PASS_UPSTREAM(CheckCapabilities(p)); }
STDMETHODIMP CSeekingPassThru::IsFormatSupported(const GUID* f) { PASS_UPSTREAM(IsFormatSupported(f)); }
STDMETHODIMP CSeekingPassThru::QueryPreferredFormat(GUID* f) { PASS_UPSTREAM(QueryPreferredFormat(f)); }
STDMETHODIMP CSeekingPassThru::GetTimeFormat(GUID* f) { PASS_UPSTREAM(GetTimeFormat(f)); }
STDMETHODIMP CSeekingPassThru::IsUsingTimeFormat(const GUID* f) { PASS_UPSTREAM(IsUsingTimeFormat(f)); }
STDMETHODIMP CSeekingPassThru::SetTimeFormat(const GUID* f) { PASS_UPSTREAM(SetTimeFormat(f)); }
STDMETHODIMP CSeekingPassThru::GetDuration(LONGLONG* d) { PASS_UPSTREAM(GetDuration(d)); }
STDMETHODIMP CSeekingPassThru::GetStopPosition(LONGLONG* s) { PASS_UPSTREAM(GetStopPosition(s)); }
STDMETHODIMP CSeekingPassThru::GetCurrentPosition(LONGLONG* c) { PASS_UPSTREAM(GetCurrentPosition(c)); }
STDMETHODIMP CSeekingPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                 LONGLONG Source, const GUID* pSourceFormat) {
    PASS_UPSTREAM(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CSeekingPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                            LONGLONG* pStop, DWORD dwStopFlags) {
    PASS_UPSTREAM(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CSeekingPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { PASS_UPSTREAM(GetPositions(c, s)); }
STDMETHODIMP CSeekingPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { PASS_UPSTREAM(GetAvailable(e, l)); }
STDMETHODIMP CSeekingPassThru::SetRate(double r) { PASS_UPSTREAM(SetRate(r)); }
STDMETHODIMP CSeekingPassThru::GetRate(double* r) { PASS_UPSTREAM(GetRate(r)); }
STDMETHODIMP CSeekingPassThru::GetPreroll(LONGLONG* p) { PASS_UPSTREAM(GetPreroll(p)); }

#undef PASS_UPSTREAM

// ---- IDispatch ----

STDMETHODIMP CSeekingPassThru::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CSeekingPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CSeekingPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

STDMETHODIMP CSeekingPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                      EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// ---- IMediaPosition ----

HRESULT CSeekingPassThru::ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG*),
                                      REFTIME* seconds) const {
    if (!seconds) return E_POINTER;
    ComPtr<IMediaSeeking> upstream;
    HRESULT hr = Upstream(&upstream);
    if (FAILED(hr)) return hr;
    LONGLONG value = 0;
    hr = (upstream.get()->*get)(&value);
    if (FAILED(hr)) return hr;
    LONGLONG units = 0;
    const HRESULT converted = ConvertUpstream(upstream.get(), value, true, &units);
    if (FAILED(converted)) return converted;
    *seconds = ToSeconds(units);
    return hr;
}

HRESULT CSeekingPassThru::SeekSeconds(REFTIME seconds, bool current) {
    ComPtr<IMediaSeeking> upstream;
    HRESULT hr = Upstream(&upstream);
    if (FAILED(hr)) return hr;
    LONGLONG position = 0;
    hr = ConvertUpstream(upstream.get(), ToReferenceTime(seconds), false, &position);
    if (FAILED(hr)) return hr;
    if (current) {
        return upstream->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning);
    }
    return upstream->SetPositions(nullptr, AM_SEEKING_NoPositioning, &position,
                                  AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CSeekingPassThru::get_Duration(REFTIME* plength) {
    return ReadSeconds(&IMediaSeeking::GetDuration, plength);
}

STDMETHODIMP CSeekingPassThru::get_CurrentPosition(REFTIME* pllTime) {
    return ReadSeconds(&IMediaSeeking::GetCurrentPosition, pllTime);
}

STDMETHODIMP CSeekingPassThru::get_StopTime(REFTIME* pllTime) {
    return ReadSeconds(&IMediaSeeking::GetStopPosition, pllTime);
}

STDMETHODIMP CSeekingPassThru::get_PrerollTime(REFTIME* pllTime) {
    return ReadSeconds(&IMediaSeeking::GetPreroll, pllTime);
}

STDMETHODIMP CSeekingPassThru::put_CurrentPosition(REFTIME llTime) {
    return SeekSeconds(llTime, true);
}

STDMETHODIMP CSeekingPassThru::put_StopTime(REFTIME llTime) { return SeekSeconds(llTime, false); }

STDMETHODIMP CSeekingPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

// A rate is a plain ratio with no unit to convert, so the IMediaSeeking method serves both
// interfaces.
STDMETHODIMP CSeekingPassThru::put_Rate(double dRate) { return SetRate(dRate); }

STDMETHODIMP CSeekingPassThru::get_Rate(double* pdRate) { return GetRate(pdRate); }

// Reads the upstream capabilities and tests one bit. The answer has to be -1 or 0, not the raw
// masked value, because automation callers compare with -1.
HRESULT CSeekingPassThru::CanSeek(DWORD capability, LONG* answer) const {
    if (!answer) return E_POINTER;
    ComPtr<IMediaSeeking> upstream;
    HRESULT hr = Upstream(&upstream);
    if (FAILED(hr)) return hr;
    DWORD caps = 0;
    hr = upstream->GetCapabilities(&caps);
    if (FAILED(hr)) return hr;
    *answer = (caps & capability) != 0 ? kOaTrue : kOaFalse;
    return S_OK;
}

STDMETHODIMP CSeekingPassThru::CanSeekForward(LONG* pCanSeekForward) {
    return CanSeek(AM_SEEKING_CanSeekForwards, pCanSeekForward);
}

STDMETHODIMP CSeekingPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    return CanSeek(AM_SEEKING_CanSeekBackwards, pCanSeekBackward);
}
