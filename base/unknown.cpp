#include "base/unknown.h"

std::atomic<LONG> CBaseObject::s_cObjects{0};

CBaseObject::CBaseObject(LPCWSTR name) : m_pName(name) { ++s_cObjects; }

CBaseObject::~CBaseObject() { --s_cObjects; }

LONG CBaseObject::ObjectsActive() { return s_cObjects.load(); }

// The non-delegating IUnknown stands in for IUnknown when there is no outer
// object; both have the same vtable layout.
CUnknown::CUnknown(LPCWSTR name, LPUNKNOWN outer)
    : CBaseObject(name),
      m_pUnknown(outer ? outer
                       : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this))) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
        return GetInterface(
            reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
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
