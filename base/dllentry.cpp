// The module's COM entry points: process attach/detach, the class objects,
// and the unload query.
#include <new>

#include "base/dllfactory.h"

HINSTANCE g_hInst = nullptr;

// Tells each template that the module was loaded (TRUE) or is going away
// (FALSE), in table order.
static void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (t.m_lpfnInit) t.m_lpfnInit(bLoading, t.m_ClsID);
    }
}

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pReserved*/) {
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        // Result ignored: failing only means thread notifications keep
        // arriving, and this entry point ignores them anyway.
        DisableThreadLibraryCalls(hInstance);
        g_hInst = hInstance;
        CallInitRoutines(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        CallInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
    if (!pv) return E_POINTER;
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;

    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate* pTemplate = &g_Templates[i];
        if (!pTemplate->IsClassID(rClsID)) continue;

        CClassFactory* pFactory = new (std::nothrow) CClassFactory(pTemplate);
        if (!pFactory) return E_OUTOFMEMORY;
        pFactory->AddRef();
        *pv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    // A negative lock count (more unlocks than locks) does not pin the module.
    if (CClassFactory::ServerLockCount() > 0 || CBaseObject::ObjectsActive() != 0) {
        return S_FALSE;
    }
    return S_OK;
}
