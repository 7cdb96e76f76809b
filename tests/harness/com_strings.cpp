/*
 * Moves names between std::wstring and the raw wide strings of COM interfaces.
 */
#include "tests/harness/com_strings.h"

#include <algorithm>
#include <cstring>

namespace harness {

void CopyName(WCHAR* dst, size_t capacity, const std::wstring& src) {
    if (!dst || capacity == 0) return;
    // One slot is kept for the terminator: six characters into a capacity of 4 copy three. The
    // early return above keeps capacity - 1 from wrapping.
    const size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = L'\0';
}

LPWSTR CoTaskMemString(const std::wstring& src) {
    const size_t bytes = (src.size() + 1) * sizeof(WCHAR);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (p) CopyName(p, src.size() + 1, src);
    return p;
}

std::wstring ToWString(LPCWSTR src) { return src ? std::wstring(src) : std::wstring(); }

}  // namespace harness
