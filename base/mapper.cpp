/*
 * Turns static setup tables into filter mapper calls, starting in both functions with removal of
 * the class's old entry. The IFilterMapper2 path passes the whole pin table in one REGFILTER2,
 * while the older path makes a separate call for the filter, each pin and each media type. Neither
 * undoes earlier calls when a later one fails.
 */
#include "base/mapper.h"

namespace {

CLSID ClsidOrNull(const CLSID* p) {
    if (p) return *p;
    CLSID none = {};
    return none;
}

}  // namespace

// Registering drops any old entry first; that answer is not examined, as a
// filter never registered is refused.
HRESULT UpdateFilterWithMapper2(IFilterMapper2* mapper, const AMOVIESETUP_FILTER& setup,
                                REFCLSID clsid, BOOL bRegister) {
    HRESULT hr = mapper->UnregisterFilter(nullptr, nullptr, clsid);
    if (!bRegister) return hr;

    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = setup.dwMerit;
    // A null pin table forces the count to zero, so the mapper is never given a count without an
    // array behind it.
    rf2.cPins = setup.lpPin ? setup.nPins : 0;
    rf2.rgPins = setup.lpPin;
    hr = mapper->RegisterFilter(clsid, setup.strName, nullptr, nullptr, nullptr, &rf2);
    return hr;
}

HRESULT UpdateFilterWithMapper1(IFilterMapper* mapper, const AMOVIESETUP_FILTER& setup,
                                REFCLSID clsid, BOOL bRegister) {
    HRESULT hr = mapper->UnregisterFilter(clsid);
    if (!bRegister) return hr;

    hr = mapper->RegisterFilter(clsid, setup.strName, setup.dwMerit);
    const UINT pins = setup.lpPin ? setup.nPins : 0;
    // Parents go before children, because a type is registered under its pin's name. Testing hr
    // first in both loops means a refused pin skips its types and ends the walk.
    for (UINT p = 0; SUCCEEDED(hr) && p < pins; ++p) {
        const AMOVIESETUP_PIN& pin = setup.lpPin[p];
        hr = mapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                 pin.bMany, ClsidOrNull(pin.clsConnectsToFilter),
                                 pin.strConnectsToPin);
        const UINT types = pin.lpMediaType ? pin.nMediaTypes : 0;
        for (UINT m = 0; SUCCEEDED(hr) && m < types; ++m) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[m];
            hr = mapper->RegisterPinType(clsid, pin.strName, ClsidOrNull(type.clsMajorType),
                                         ClsidOrNull(type.clsMinorType));
        }
    }
    return hr;
}
