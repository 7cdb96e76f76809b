// Wide-string helpers for the fixed name buffers and CoTaskMem strings that
// the pin and filter interfaces hand out.
#pragma once

#include <cstddef>
#include <string>

#include "base/platform.h"

namespace harness {

// Copies src into dst[capacity], truncating, always terminated.
void CopyName(WCHAR* dst, size_t capacity, const std::wstring& src);
// A CoTaskMemAlloc'ed copy (the caller frees it with CoTaskMemFree), or null.
LPWSTR CoTaskMemString(const std::wstring& src);
// src as a string; null gives an empty one.
std::wstring ToWString(LPCWSTR src);

}  // namespace harness
