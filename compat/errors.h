// HRESULTs, the generic COM codes and the Win32 error codes the code returns
// or maps. Values are Windows' own, so logs and tests read the same in both
// builds.
#pragma once

#include "compat/types.h"

// Sorts results by sign, since a failure has bit 31 set and so is negative as an HRESULT. The
// Win32 codes further down are positive numbers, so SUCCEEDED would accept ERROR_ACCESS_DENIED.
// Such a code has to go through HRESULT_FROM_WIN32 before either test is applied to it.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr DWORD FACILITY_ITF = 4;
constexpr DWORD FACILITY_WIN32 = 7;
constexpr DWORD SEVERITY_SUCCESS = 0;
constexpr DWORD SEVERITY_ERROR = 1;

// The casts to uint32_t come before the shifts so that severity 1 reaches bit 31 without
// overflowing a signed int. Severity 1, FACILITY_ITF and code 0x200 give 0x80040200.
#define MAKE_HRESULT(sev, fac, code)                                   \
    static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) |          \
                         (static_cast<uint32_t>(fac) << 16) |          \
                         static_cast<uint32_t>(code))
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// Shifting a negative HRESULT copies its sign bit downward, and the mask removes those copies.
// 0x80070005 shifts to 0xFFFF8007, and masking leaves 7, FACILITY_WIN32.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)

// Zero and negative values pass through (they are HRESULTs already); a
// positive Win32 code becomes a FACILITY_WIN32 failure.
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long code) {
    // ERROR_ACCESS_DENIED, 5, becomes 5 | 0x70000 | 0x80000000 = 0x80070005, the same value as
    // E_ACCESSDENIED. Only the low 16 bits of a positive code survive.
    return static_cast<HRESULT>(code) <= 0
               ? static_cast<HRESULT>(code)
               : static_cast<HRESULT>((code & 0x0000FFFFu) | (FACILITY_WIN32 << 16) |
                                      0x80000000u);
}

// ---- Generic COM codes --------------------------------------------------
constexpr HRESULT S_OK = 0;
// Counts as success under SUCCEEDED, so a caller that must tell it from S_OK has to compare the
// value itself.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NOERROR = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// ---- Win32 error codes (GetLastError, registry results) -------------------
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
// Maps to E_OUTOFMEMORY, 0x8007000E, whereas ERROR_NOT_ENOUGH_MEMORY maps to 0x80070008, so a
// comparison with E_OUTOFMEMORY misses the latter.
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;
