// ISpecifyPropertyPages: the filter names its one property page, so a graph
// editor (or OleCreatePropertyFrame in an application) can show it. The page
// is a class of its own (page/), served by the same module, and reaches the
// filter only through its public interfaces.
#include "filter/strandel.h"

STDMETHODIMP CStrandel::GetPages(CAUUID* pPages) {
    if (pPages == nullptr) return E_POINTER;
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pPages->pElems == nullptr) return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_StrandelPropertyPage;
    pPages->cElems = 1;
    return S_OK;
}
