// The module's exported entry points. The runtime's start-up routine calls
// DllMain; the rest come from the kit's module support.
#include "base/dllfactory.h"
#include "base/dllsetup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    return DllEntryPoint(hInstance, dwReason, pReserved);
}

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
