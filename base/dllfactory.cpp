#include "base/dllfactory.h"

#include <new>

std::atomic<LONG> CClassFactory::s_cServerLocks{0};

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory"), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    const LONG ref = --m_cRef;
    if (ref == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(ref);
}

// Runs the template's creation function, turning an escaping exception into a
// failure code: the caller is COM and must never see one.
static CUnknown* RunCreationFunction(const CFactoryTemplate* pTemplate, LPUNKNOWN pUnkOuter,
                                     HRESULT* phr) {
    try {
        return pTemplate->CreateInstance(pUnkOuter, phr);
    } catch (const std::bad_alloc&) {
        *phr = E_OUTOFMEMORY;
    } catch (...) {
        *phr = E_UNEXPECTED;
    }
    return nullptr;
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
    if (!pv) return E_POINTER;
    *pv = nullptr;
    // COM aggregation: the outer object may only ask for the inner object's
    // non-delegating IUnknown.
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* pObj = RunCreationFunction(m_pTemplate, pUnkOuter, &hr);
    if (!pObj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pObj;
        return hr;
    }

    // Hold the object across the query so a refused iid destroys it with the
    // final release instead of leaking it.
    pObj->NonDelegatingAddRef();
    hr = pObj->NonDelegatingQueryInterface(riid, pv);
    pObj->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        ++s_cServerLocks;
    } else {
        --s_cServerLocks;
    }
    return S_OK;
}

LONG CClassFactory::ServerLockCount() { return s_cServerLocks.load(); }
