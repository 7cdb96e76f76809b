// Registration of the module's classes: the COM server keys under
// HKEY_CLASSES_ROOT\CLSID and the filter mapper's entries, for every template
// in g_Templates. A module's DllRegisterServer / DllUnregisterServer call
// AMovieDllRegisterServer2(TRUE / FALSE).
#pragma once

#include "base/platform.h"

// Registering writes each template's COM keys first, then its filter-mapper
// entry; unregistering removes the mapper entries first, then the class keys.
// Returns S_OK, or the first failure (module path, registry write, mapper).
// Called by regsvr32 (or a test) on its thread; takes no kit lock; needs
// DllEntryPoint to have recorded the module's instance handle.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// Removes the key `name` below `parent` with everything under it. An empty
// or null name is E_FAIL; a key that cannot be opened is left alone (S_OK).
HRESULT EliminateSubKey(HKEY parent, LPCWSTR name);
