// The module's classes: the filter, with the data registration gives the
// filter mapper, and on Windows its property page (COM keys only: a page is
// no filter).
#include "base/dllfactory.h"
#include "base/setup.h"
#include "filter/strandel.h"
#ifdef _WIN32
#  include "page/property_page.h"
#endif

namespace {

// Video in and video out, any subtype: the pins' own checks decide which
// formats they really take.
const AMOVIESETUP_MEDIATYPE kPinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

// The SDK declares the pin name writable; the mapper only reads it.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1,
     &kPinTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1,
     &kPinTypes},
};

const AMOVIESETUP_FILTER kFilter = {&CLSID_Strandel, L"Vandrel Quillon", MERIT_DO_NOT_USE,
                                    sizeof(kPins) / sizeof(kPins[0]), kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Strandel", &CLSID_Strandel, CStrandel::CreateInstance, nullptr, &kFilter},
#ifdef _WIN32
    // The host build has no window code, so no page to serve.
    {L"Strandel Property Page", &CLSID_StrandelPropertyPage, CStrandelPage::CreateInstance,
     nullptr, nullptr},
#endif
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
