// Filter registration data: the structures a module's factory templates point
// to. The SDK publishes the underlying REGFILTER* records; these aliases are
// the names the kit uses.
#pragma once

#include "base/platform.h"

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
