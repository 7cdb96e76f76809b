// An IUnknown that only counts its references, for tests that check that a
// media type's pUnk is added to and released exactly once. It lives on the
// stack and never deletes itself.
#pragma once

#include <atomic>

#include "base/platform.h"

class CountingUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG refs() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};
