// The registry API that filter registration uses. Declared here, implemented
// in compat/registry.cpp over an in-memory tree.
#pragma once

#include "compat/types.h"

// The predefined roots: sign-extended 32-bit values, as on 64-bit Windows.
#define STRANDEL_PREDEFINED_HKEY(v) \
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(v))))
// The inner cast to LONG makes the value negative and LONG_PTR then sign-extends it, so this root
// is 0xFFFFFFFF80000000 in a 64-bit handle; a zero-extended 0x80000000 would compare unequal. The
// roots are macros because a reinterpret_cast to a pointer cannot initialise a constexpr.
#define HKEY_CLASSES_ROOT STRANDEL_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER STRANDEL_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE STRANDEL_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS STRANDEL_PREDEFINED_HKEY(0x80000003u)

// Access rights.
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM SYNCHRONIZE = 0x00100000;
// Read and write share this one bit, so a non-zero samDesired & KEY_WRITE does not prove write
// access; test KEY_SET_VALUE or KEY_CREATE_SUB_KEY instead.
constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// The two view flags are in none of the combined masks below, so a caller that needs a particular
// view must OR one in.
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// Works out to 0x20019; no operand holds SYNCHRONIZE, so the mask clears nothing here.
constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_EXECUTE = KEY_READ & ~SYNCHRONIZE;
// Here the mask matters: STANDARD_RIGHTS_ALL contains the SYNCHRONIZE bit, so 0x1F003F becomes
// 0xF003F.
constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE |
                                   KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
                                   KEY_CREATE_LINK) &
                                  ~SYNCHRONIZE;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
// Dispositions come back through lpdwDisposition. This one equals REG_OPTION_VOLATILE and both are
// plain DWORDs, so the compiler accepts one in place of the other.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// These functions return Win32 error codes, 0 for success, not HRESULTs. Both types are int32_t,
// so a mix-up compiles, and a failure such as 2 is positive and would pass a SUCCEEDED-style sign
// test.
EXTERN_C LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
EXTERN_C LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
EXTERN_C LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                        LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                        PHKEY phkResult, LPDWORD lpdwDisposition);
EXTERN_C LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions,
                                      REGSAM samDesired, PHKEY phkResult);
EXTERN_C LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                      REGSAM samDesired, PHKEY phkResult);
// Each handle obtained from an open or create call needs one close; OpenRegistryHandles in the
// testing hooks counts those still open.
EXTERN_C LSTATUS WINAPI RegCloseKey(HKEY hKey);
// Sets the unnamed value of lpSubKey (created if missing); dwType must be
// REG_SZ and cbData is ignored.
EXTERN_C LSTATUS WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData,
                                     DWORD cbData);
EXTERN_C LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved,
                                       DWORD dwType, const BYTE* lpData, DWORD cbData);
// cbData is in bytes and, for strings, includes the terminator. A four-letter name takes 5 *
// sizeof(WCHAR): 10 bytes on Windows but 20 where wchar_t is 4 bytes, so never hard-code a factor
// of 2.
EXTERN_C LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                       DWORD dwType, const BYTE* lpData, DWORD cbData);
EXTERN_C LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
EXTERN_C LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
EXTERN_C LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                      LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                      PFILETIME lpftLastWriteTime);
// By the Win32 contract lpcchName counts characters, not bytes: capacity with terminator on entry,
// length without it on return. A loop must therefore restore it before each call.
EXTERN_C LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName,
                                      LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// Deletes a key that has no subkeys.
EXTERN_C LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Removing a whole tree means deleting the deepest keys first.
EXTERN_C LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
