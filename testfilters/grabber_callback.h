// CGrabberCallback: what every callback of Wine's Sample Grabber shares
// when its owner keeps it for longer than the grabber holds it (on a test's
// stack, in a rig): the IUnknown of an object that is never freed through
// it, and no BufferCB. A subclass gives SampleCB, which the grabber calls
// on its streaming thread.
#pragma once

#include "base/platform.h"

#include <qedit.h>

namespace testfilters {

class CGrabberCallback : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The owner frees it, after the grabber has let it go.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

protected:
    ~CGrabberCallback() = default;
};

}  // namespace testfilters
