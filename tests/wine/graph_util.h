// Helpers for tests that build graphs in Wine's runtime.
#pragma once

#include "base/comptr.h"

// Wine's Sample Grabber and Null Renderer; their identifiers are not in the
// toolchain's import libraries under these names.
static const GUID kClsidSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3,
                                         {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
static const GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3,
                                        {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// The filter's first pin of the given direction, or null.
inline ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return {};
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK) return {};
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
    }
}

inline ComPtr<IBaseFilter> CreateFilter(REFCLSID clsid) {
    ComPtr<IBaseFilter> f;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.put_void()))) {
        return {};
    }
    return f;
}
