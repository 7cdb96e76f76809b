// The module's one class: the factory-template entry for the filter and the
// data registration gives the filter mapper.
#include "base/dllfactory.h"
#include "base/setup.h"
#include "filter/strandel.h"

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
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
