// Host stand-ins for the module file name and the DLL entry services, and
// their test hooks (compat/testing_module.h).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "compat/testing_module.h"
#include "compat/utf8.h"

namespace {

constexpr DWORD kErrorModNotFound = 126;

// ---- Module state (guarded by g_moduleMutex) --------------------------------

std::mutex g_moduleMutex;
bool g_modulePathSet = false;
std::wstring g_modulePath;
DWORD g_moduleFailure = 0;
int g_moduleFileNameCalls = 0;
int g_disableCalls = 0;
HMODULE g_lastDisabled = nullptr;

// The address of this variable stands for the module's instance handle.
char g_moduleToken;

// This executable's path: the kit is linked into the program, not into this
// library (which may be a shared object), so the program is the module.
// Caller holds g_moduleMutex.
std::wstring RealModulePathLocked() {
    char resolved[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (n > 0) return Utf8ToWide(resolved, static_cast<size_t>(n));
    // No /proc: ask the loader which object holds the program's main().
    Dl_info info = {};
    void* mainSymbol = dlsym(RTLD_DEFAULT, "main");
    if (mainSymbol && dladdr(mainSymbol, &info) && info.dli_fname) {
        const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        return Utf8ToWide(path, std::strlen(path));
    }
    return L"/proc/self/exe";
}

// The path GetModuleFileName gives for `h`, or a Win32 failure code.
DWORD ModulePathFor(HMODULE h, std::wstring* path) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ++g_moduleFileNameCalls;
    if (g_moduleFailure) return g_moduleFailure;
    if (h != nullptr && h != compat_testing::ModuleHandle()) return kErrorModNotFound;
    if (!g_modulePathSet) {
        g_modulePath = RealModulePathLocked();
        g_modulePathSet = true;
    }
    *path = g_modulePath;
    return ERROR_SUCCESS;
}

// Windows' (Vista and later) copy rule: a path that does not fit is cut to
// nSize - 1 characters and terminated, the answer is nSize and the last
// error ERROR_INSUFFICIENT_BUFFER.
template <class Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* buf, DWORD nSize) {
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < nSize) {
        std::memcpy(buf, path.c_str(), (path.size() + 1) * sizeof(Char));
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(buf, path.c_str(), (nSize - 1) * sizeof(Char));
    buf[nSize - 1] = Char(0);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

}  // namespace

// ---- Modules and DLL entry -------------------------------------------------------

namespace {

// Both entry points: the path in the caller's character width.
template <class Char>
DWORD ModuleFileName(HMODULE hModule, Char* lpFilename, DWORD nSize) {
    std::wstring path;
    if (DWORD code = ModulePathFor(hModule, &path)) {
        SetLastError(code);
        return 0;
    }
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if constexpr (sizeof(Char) == 1) {
        return CopyModulePath(WideToUtf8(path), lpFilename, nSize);
    } else {
        return CopyModulePath(path, lpFilename, nSize);
    }
}

}  // namespace

EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    return ModuleFileName(hModule, lpFilename, nSize);
}

EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    return ModuleFileName(hModule, lpFilename, nSize);
}

EXTERN_C BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ++g_disableCalls;
    g_lastDisabled = hLibModule;
    return TRUE;
}

namespace compat_testing {

HMODULE ModuleHandle() { return reinterpret_cast<HMODULE>(&g_moduleToken); }

void SetModulePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_modulePath = path;
    g_modulePathSet = true;
}

void ResetModulePath() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_modulePathSet = false;
    g_modulePath.clear();
    g_moduleFailure = 0;
}

void FailModuleFileName(DWORD code) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_moduleFailure = code;
}

int ModuleFileNameCalls() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_moduleFileNameCalls;
}

int DisableThreadLibraryCallsCount() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_disableCalls;
}

HMODULE LastDisableThreadLibraryCallsModule() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_lastDisabled;
}

}  // namespace compat_testing
