// The enumerators a filter and a pin hand out: IEnumPins over a filter's
// pins and IEnumMediaTypes over a pin's preferred types.
//
// Both hold a reference on the filter, so the pins they walk stay alive, and
// compare a version number on every call, so a change to the set under them
// shows as VFW_E_ENUM_OUT_OF_SYNC instead of a stale answer.
#pragma once

#include "base/basefilter.h"
#include "base/basepin.h"
#include "base/unknown.h"

class CEnumPins : public CUnknown, public IEnumPins {
public:
    explicit CEnumPins(CBaseFilter* pFilter, int position = 0);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

    CBaseFilter* const m_pFilter;  // referenced for our lifetime
    int m_Position;
    LONG m_Version;
};

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(CBasePin* pPin, int position = 0);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Each type is a CreateMediaType copy; the caller frees it with
    // DeleteMediaType.
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

    CBasePin* const m_pPin;  // its filter is referenced for our lifetime
    int m_Position;
    LONG m_Version;
};
