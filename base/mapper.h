// One filter's entry in the system's filter mapper, written or removed from
// its setup data: what a module's registration does for each of its classes
// and what a filter's IAMovieSetup does for itself.
#pragma once

#include "base/platform.h"
#include "base/setup.h"

// Through IFilterMapper2: the old entry is removed first, then (registering)
// the filter is written with its pins, at version 1 of REGFILTER2. Returns
// the mapper's last answer; 0x80070002 means "was not registered".
HRESULT UpdateFilterWithMapper2(IFilterMapper2* mapper, const AMOVIESETUP_FILTER& setup,
                                REFCLSID clsid, BOOL bRegister);

// The same through the older IFilterMapper: the filter, then each pin and
// each of its media types; the first refusal stops it.
HRESULT UpdateFilterWithMapper1(IFilterMapper* mapper, const AMOVIESETUP_FILTER& setup,
                                REFCLSID clsid, BOOL bRegister);
