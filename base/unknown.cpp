#include "base/unknown.h"

std::atomic<LONG> CBaseObject::s_cObjects{0};

CBaseObject::CBaseObject(LPCWSTR name) : m_pName(name) { ++s_cObjects; }

CBaseObject::~CBaseObject() { --s_cObjects; }

LONG CBaseObject::ObjectsActive() { return s_cObjects.load(); }

// Without an outer object the object controls itself through its inner
// IUnknown.
CUnknown::CUnknown(LPCWSTR name, LPUNKNOWN outer)
    : CBaseObject(name), m_Inner(this), m_pUnknown(outer ? outer : &m_Inner) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
        return GetInterface(GetInner(), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    const LONG ref = --m_cRef;
    if (ref == 0) {
        // Guard against a re-entrant release from the destructor (an
        // aggregated inner object releasing through its owner, say).
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(ref);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
