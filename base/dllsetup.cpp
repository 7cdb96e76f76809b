// AMovieDllRegisterServer2: the COM server keys and the filter-mapper
// entries of every class in the module's template table.
#include "base/dllsetup.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/dllfactory.h"
#include "base/mapper.h"
#include "base/setup.h"

namespace {

// The first buffer tried for the module path, and the largest: the longest
// path Windows can hand out (32767 characters) and its terminator.
constexpr DWORD kFirstPathBuffer = MAX_PATH;
constexpr DWORD kMaxPathBuffer = 32768;

// Longest subkey name read while removing a key tree, without the terminator.
constexpr DWORD kMaxSubkeyName = 260;

// The mapper's answer for a filter it never had; not an error for us.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

// A Win32 error code as the HRESULT registration returns. Not
// HRESULT_FROM_WIN32, which maps a zero code to S_OK: a failing call that left
// no code must still fail.
HRESULT Win32Failure(DWORD code) { return static_cast<HRESULT>(0x80070000u | code); }
HRESULT Win32FailureLow16(DWORD code) { return Win32Failure(code & 0xFFFFu); }

// Closes a registry key on every path out of a scope.
class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() {
        // Result ignored: there is nothing useful to do if closing fails.
        if (m_h) RegCloseKey(m_h);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY get() const { return m_h; }
    HKEY* put() { return &m_h; }

private:
    HKEY m_h = nullptr;
};

// The module's full path, exactly as the file system has it: grows the buffer
// until the answer fits rather than registering a truncated path.
HRESULT GetModulePath(std::wstring* path) {
    std::vector<WCHAR> buf;
    DWORD size = kFirstPathBuffer;
    for (;;) {
        buf.assign(size, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(g_hInst, buf.data(), size);
        if (n == 0) return Win32Failure(GetLastError());
        const bool truncated = n >= size || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        if (!truncated) {
            path->assign(buf.data(), n);
            return S_OK;
        }
        if (size >= kMaxPathBuffer) return Win32Failure(ERROR_INSUFFICIENT_BUFFER);
        size = std::min(size * 2, kMaxPathBuffer);
    }
}

// "CLSID\{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", below HKEY_CLASSES_ROOT.
std::wstring ClassKeyName(REFCLSID clsid) {
    WCHAR text[CHARS_IN_GUID] = {};
    // Result ignored: the buffer always holds a GUID's text.
    StringFromGUID2(clsid, text, CHARS_IN_GUID);
    return std::wstring(L"CLSID\\") + text;
}

// Writes a REG_SZ value (null name: the key's default value). Returns the
// Win32 code.
LONG SetStringValue(HKEY key, LPCWSTR valueName, LPCWSTR text) {
    if (!text) text = L"";
    const size_t chars = std::wcslen(text) + 1;
    if (chars > 0x7FFFFFFFu / sizeof(WCHAR)) return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(chars * sizeof(WCHAR)));
}

// HKCR\CLSID\{clsid} = name; \InprocServer32 = path, ThreadingModel = Both.
HRESULT WriteServerKeys(REFCLSID clsid, LPCWSTR name, const std::wstring& path) {
    const std::wstring keyName = ClassKeyName(clsid);
    ScopedKey classKey;
    LONG rc = RegCreateKeyW(HKEY_CLASSES_ROOT, keyName.c_str(), classKey.put());
    if (rc != ERROR_SUCCESS) return Win32Failure(static_cast<DWORD>(rc));
    rc = SetStringValue(classKey.get(), nullptr, name);
    if (rc != ERROR_SUCCESS) return Win32Failure(static_cast<DWORD>(rc));

    ScopedKey serverKey;
    rc = RegCreateKeyW(classKey.get(), L"InprocServer32", serverKey.put());
    if (rc != ERROR_SUCCESS) return Win32Failure(static_cast<DWORD>(rc));
    rc = SetStringValue(serverKey.get(), nullptr, path.c_str());
    if (rc != ERROR_SUCCESS) return Win32Failure(static_cast<DWORD>(rc));
    rc = SetStringValue(serverKey.get(), L"ThreadingModel", L"Both");
    if (rc != ERROR_SUCCESS) return Win32FailureLow16(static_cast<DWORD>(rc));
    return S_OK;
}

// COM server keys for every template, in table order; stops at the first
// failure and leaves the keys written before it.
HRESULT WriteAllServerKeys(const std::wstring& path) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (!t.m_ClsID) continue;
        const HRESULT hr = WriteServerKeys(*t.m_ClsID, t.m_Name, path);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Every template's filter-mapper entry, through IFilterMapper2 where the
// system has it, else IFilterMapper. Returns the first failure: of a filter,
// or of creating the second mapper when neither exists. The mapper is
// released before returning, so before COM is uninitialised.
HRESULT UpdateMapper(BOOL bRegister) {
    ComPtr<IFilterMapper2> mapper2;
    ComPtr<IFilterMapper> mapper1;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper2.put_void());
    if (FAILED(hr) || !mapper2) {
        mapper2.reset();
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper, mapper1.put_void());
        if (FAILED(hr)) return hr;
        if (!mapper1) return E_UNEXPECTED;
    }

    hr = S_OK;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
        if (!setup) continue;
        const CLSID* clsid = setup->clsID ? setup->clsID : t.m_ClsID;
        if (!clsid) continue;

        hr = mapper2 ? UpdateFilterWithMapper2(mapper2.get(), *setup, *clsid, bRegister)
                     : UpdateFilterWithMapper1(mapper1.get(), *setup, *clsid, bRegister);
        if (hr == kFileNotFound) hr = S_OK;
        if (FAILED(hr)) break;
    }
    return hr;
}

// Removes `name` below `parent` and everything under it. Returns whether the
// key is gone, so a child that cannot be removed ends its parent's loop
// instead of being found at index 0 forever.
bool RemoveKeyTree(HKEY parent, LPCWSTR name) {
    {
        ScopedKey key;
        if (RegOpenKeyExW(parent, name, 0, MAXIMUM_ALLOWED, key.put()) != ERROR_SUCCESS) {
            return false;
        }
        for (;;) {
            WCHAR child[kMaxSubkeyName + 1] = {};
            DWORD chars = kMaxSubkeyName + 1;
            if (RegEnumKeyExW(key.get(), 0, child, &chars, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            if (!RemoveKeyTree(key.get(), child)) break;
        }
    }  // closed before deleting it from its parent
    return RegDeleteKeyW(parent, name) == ERROR_SUCCESS;
}

// Every template's HKCR\CLSID\{clsid} tree, whatever it holds.
void RemoveAllServerKeys() {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (!t.m_ClsID) continue;
        const std::wstring keyName = ClassKeyName(*t.m_ClsID);
        // Result ignored: a key already gone (or never written) is the goal.
        EliminateSubKey(HKEY_CLASSES_ROOT, keyName.c_str());
    }
}

}  // namespace

HRESULT EliminateSubKey(HKEY parent, LPCWSTR name) {
    if (!name || !*name) return E_FAIL;
    // Result ignored: a key that cannot be opened or removed is left as it is.
    RemoveKeyTree(parent, name);
    return S_OK;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
    std::wstring path;
    HRESULT hr = GetModulePath(&path);
    if (FAILED(hr)) return hr;

    if (bRegister) {
        hr = WriteAllServerKeys(path);
        if (FAILED(hr)) return hr;
    }

    // Not examined for going on: S_FALSE (already initialised) and
    // RPC_E_CHANGED_MODE (the caller chose another apartment) both leave COM
    // usable on this thread, and any real trouble shows as the mapper's
    // creation failing. Only a successful call is balanced by CoUninitialize,
    // so the caller's own initialisation is never undone.
    const HRESULT hrInit = CoInitialize(nullptr);
    hr = UpdateMapper(bRegister);
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrInit)) CoUninitialize();
    if (FAILED(hr)) return hr;

    if (!bRegister) RemoveAllServerKeys();
    return S_OK;
}
