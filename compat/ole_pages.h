// OLE's property-page discovery: ISpecifyPropertyPages and the counted GUID
// array it fills. The filter answers it on the host too; the page itself
// (page/) is a Windows class and has no host counterpart.
#pragma once

#include "compat/com.h"
#include "compat/types.h"

// A counted array of GUIDs; pElems is a CoTaskMemAlloc block the caller
// frees.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};
typedef CAUUID* LPCAUUID;

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pPages) = 0;
};

EXTERN_C const IID IID_ISpecifyPropertyPages;
