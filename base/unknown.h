// CBaseObject and CUnknown: the module's live-object count, reference
// counting, and aggregation.
//
// Every object of the module derives from CBaseObject, so DllCanUnloadNow can
// tell when none is alive. CUnknown implements the non-delegating IUnknown; a
// class that also exposes COM interfaces forwards their IUnknown methods to
// GetOwner() with DECLARE_IUNKNOWN, which is the outer object when aggregated.
#pragma once

#include <atomic>

#include "base/platform.h"

// The non-delegating IUnknown of an aggregatable object. Same layout as
// IUnknown, different names, so one class can carry both.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CBaseObject {
public:
    // name is for debugging only and may be null; it is not copied.
    explicit CBaseObject(LPCWSTR name);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Number of live CBaseObjects in this module. Thread-safe.
    static LONG ObjectsActive();

private:
    static std::atomic<LONG> s_cObjects;
    LPCWSTR m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // outer: the controlling IUnknown when aggregated, else null (the object
    // then controls itself).
    CUnknown(LPCWSTR name, LPUNKNOWN outer);
    ~CUnknown() override;

    // Answers IID_IUnknown with the non-delegating IUnknown; subclasses add
    // their interfaces and defer to this for the rest. Stores null and
    // returns E_NOINTERFACE for an unknown iid, E_POINTER for a null ppv.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Thread-safe. The last NonDelegatingRelease deletes the object.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The IUnknown that QueryInterface/AddRef/Release of this object's
    // interfaces must reach.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // The non-delegating IUnknown as a real IUnknown: what an aggregating
    // outer object holds, and what QueryInterface(IID_IUnknown) gives when
    // the object is not aggregated.
    LPUNKNOWN GetInner() { return &m_Inner; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // Forwards IUnknown to the non-delegating methods. A separate object, so
    // the pointer handed out really is an IUnknown.
    struct InnerUnknown final : public IUnknown {
        explicit InnerUnknown(CUnknown* owner) : m_pOwner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pOwner->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->NonDelegatingRelease(); }
        CUnknown* const m_pOwner;
    };

    InnerUnknown m_Inner;
    LPUNKNOWN const m_pUnknown;
};

// Stores pUnk in *ppv and adds a reference through it. Returns E_POINTER for
// a null ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// Forwards a COM interface's IUnknown methods to the controlling unknown.
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {        \
        return GetOwner()->QueryInterface(riid, ppv);                       \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
