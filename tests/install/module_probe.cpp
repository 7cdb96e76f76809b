// strandel_probe: which strandel.ax does this process get? Built for each
// architecture; the two-architecture and release-package tests run the
// 64-bit and the 32-bit one in a prefix where both modules are registered.
//
//   strandel_probe.exe EXPECTED_MODULE    the class is registered in this
//                                         process's registry view to that
//                                         file, and CoCreateInstance loads it
//   strandel_probe.exe --absent           the class is not registered here
//
// Prints what it found; exit status 0 when that is what was expected, 1
// when not, 2 for a bad command line.
#include <cstdio>
#include <cwchar>
#include <string>

#include "base/comptr.h"
// This program defines the identifiers itself, as an application does.
#include <initguid.h>
#include "include/strandel.h"

namespace {

const wchar_t kServerKey[] = L"CLSID\\{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}\\InprocServer32";
const char* const kArch = sizeof(void*) == 8 ? "x64" : "x86";

// The server path of the class in this process's registry view (a 32-bit
// process reads Wow6432Node), or empty.
std::wstring RegisteredServer() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof(path) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::wstring(path) : std::wstring();
}

// The file of the module whose code implements `object` (its vtable's).
std::wstring ModuleOf(IUnknown* object) {
    HMODULE module = nullptr;
    const void* vtable = *reinterpret_cast<void* const*>(object);
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(vtable), &module)) {
        return L"";
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(path) : std::wstring();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

int Probe(const std::wstring& expected, bool absent) {
    const std::wstring registered = RegisteredServer();
    ComPtr<IBaseFilter> filter;
    const HRESULT hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, filter.put_void());
    if (absent) {
        std::printf("%s process: registered \"%ls\", CoCreateInstance 0x%08lX\n", kArch,
                    registered.c_str(), static_cast<unsigned long>(hr));
        return registered.empty() && hr == REGDB_E_CLASSNOTREG ? 0 : 1;
    }
    if (FAILED(hr)) {
        std::printf("%s process: registered \"%ls\", CoCreateInstance failed 0x%08lX\n", kArch,
                    registered.c_str(), static_cast<unsigned long>(hr));
        return 1;
    }
    // The filter works through its own interface, not only its creation.
    ComPtr<IVLStatus> status;
    QUEUE_SETTINGS settings = {};
    SIZE_T size = sizeof(settings);
    const bool answers = SUCCEEDED(filter.As(IID_IVLStatus, &status)) &&
                         status->GetStatus(&settings, &size, STATUSITEM_QUEUESETTINGS) == S_OK;
    const std::wstring loaded = ModuleOf(filter.get());
    std::printf("%s process: registered \"%ls\", loaded \"%ls\"%s\n", kArch, registered.c_str(),
                loaded.c_str(), answers ? "" : ", IVLStatus did not answer");
    return SamePath(registered, expected) && SamePath(loaded, expected) && answers ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: strandel_probe EXPECTED_MODULE | --absent\n");
        return 2;
    }
    const bool absent = std::wcscmp(argv[1], L"--absent") == 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    const int status = Probe(absent ? L"" : argv[1], absent);
    CoUninitialize();
    return status;
}
