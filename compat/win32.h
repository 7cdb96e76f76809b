// Kernel services the code uses: critical sections, interlocked arithmetic,
// the thread's last error, the module and DLL entry-point names, and code
// page conversion.
#pragma once

#include <pthread.h>

#include "compat/types.h"

// ---- Critical sections (compat/critical_section.cpp) -----------------------
// A recursive pthread mutex, so the owning thread may re-enter and
// ThreadSanitizer and valgrind see an ordinary lock. Misuse that Windows
// leaves undefined (leaving a section the thread does not hold, deleting a
// held one) aborts with a message instead, so tests catch it.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);
EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
// TRUE if the calling thread now holds the section (again, if it already did).
EXTERN_C BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// ---- Interlocked arithmetic: full barriers, like Windows' ------------------
// Return the new value.
inline LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// Return the previous value.
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;  // on failure the builtin stored the value it found
}

// ---- Last error, per thread (compat/last_error.cpp) ------------------------
EXTERN_C DWORD WINAPI GetLastError();
EXTERN_C void WINAPI SetLastError(DWORD dwErrCode);

// ---- Modules and DLL entry (compat/module_entry.cpp) ----------------------
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Return the characters copied without the terminator; a result equal to
// nSize means the path was truncated.
EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
EXTERN_C BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// ---- Code pages (compat/module_entry.cpp) ---------------------------------
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// cbMultiByte -1 converts through the terminator; cchWideChar 0 asks for the
// size needed. Returns the wide characters written (or needed), 0 on failure.
EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                        int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);

// ---- The environment and the debugger's output (compat/debug_output.cpp) ---
// As Windows': the characters copied without the terminator, or, when nSize
// is too small, the size needed with the terminator; 0 for a variable that
// is not set (last error ERROR_ENVVAR_NOT_FOUND).
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
EXTERN_C DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// The host has no debugger to hear it: the text goes to standard error, as
// Wine's +debugstr channel shows it (or to a test's capture, compat/testing.h).
EXTERN_C void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
