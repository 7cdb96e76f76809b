// Names kept in fixed arrays: a filter's and a pin's name are reported in
// the 128-character fields of FILTER_INFO and PIN_INFO, so keeping them the
// same size means no allocation (and no exception) to store one.
#pragma once

#include <cstddef>

#include "base/platform.h"

constexpr size_t kMaxNameChars = 128;  // with the terminator

// Copies src (null: empty) into dst, cut to fit, always terminated.
inline void CopyName(WCHAR (&dst)[kMaxNameChars], LPCWSTR src) {
    size_t i = 0;
    for (; src && src[i] && i + 1 < kMaxNameChars; ++i) dst[i] = src[i];
    dst[i] = L'\0';
}
