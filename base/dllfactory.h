// The module's class objects: the factory-template table a module defines,
// and the class factory DllGetClassObject hands out for each entry.
//
// A module (strandel.ax, or a test executable) defines
//     CFactoryTemplate g_Templates[] = { { L"Name", &CLSID_X, X::CreateInstance, nullptr, &sudX } };
//     int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// and exports DllGetClassObject, DllCanUnloadNow and the registration entry
// points; the kit reads only these two globals.
#pragma once

#include <atomic>

#include "base/platform.h"
#include "base/setup.h"
#include "base/unknown.h"

// Makes one object of a class. Called by CClassFactory::CreateInstance on the
// caller's thread, no kit lock held. *phr arrives as S_OK; the function sets
// it to a failure to refuse. Returns the new object (no reference taken yet)
// or null.
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);

// Called by DllEntryPoint under the loader lock: bLoading TRUE when the
// module is attached to the process, FALSE when it is detached.
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One class the module serves. An aggregate, so the module's table is a
// constant initialiser list.
class CFactoryTemplate {
public:
    LPCWSTR m_Name;                                   // friendly name for the class key
    const CLSID* m_ClsID;                             // the class served
    LPFNNewCOMObject m_lpfnNew;                       // makes one object
    LPFNInitRoutine m_lpfnInit;                       // may be null
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // null: no filter-mapper entry

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && *m_ClsID == rclsid ? TRUE : FALSE; }

    // Runs the creation function; a template without one makes nothing.
    CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const {
        return m_lpfnNew ? m_lpfnNew(pUnkOuter, phr) : nullptr;
    }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's instance handle. Guard: written only by DllEntryPoint on
// process attach (under the loader lock, before any other call into the
// module), read-only after.
extern HINSTANCE g_hInst;

// The class object for one template. It counts as a live object of the
// module (CBaseObject), so DllCanUnloadNow says S_FALSE while one is held.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);
    ~CClassFactory() override = default;

    // IUnknown. Any thread; no lock. QueryInterface answers IUnknown and
    // IClassFactory; the last Release deletes the factory.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IClassFactory. Any thread; no lock. CreateInstance returns the new
    // object's riid interface, or the creation function's failure;
    // LockServer always S_OK.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // The module-wide LockServer count (may go below zero). Thread-safe.
    static LONG ServerLockCount();

private:
    const CFactoryTemplate* const m_pTemplate;
    std::atomic<LONG> m_cRef{0};            // guard: atomic
    static std::atomic<LONG> s_cServerLocks;  // guard: atomic
};

// The module's entry points (the module's DllMain forwards to DllEntryPoint;
// its .def file exports the other two).
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pReserved);
STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();
