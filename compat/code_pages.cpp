// The host stand-in for code page conversion: narrow text is UTF-8.
#include <climits>
#include <cstring>
#include <string>

#include "compat/compat.h"
#include "compat/utf8.h"

EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCCH lpMultiByteStr,
                                        int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    // The host's narrow text is UTF-8, whichever code page is named.
    (void)CodePage;
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t bytes = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1
                                           : static_cast<size_t>(cbMultiByte);
    const std::wstring wide = Utf8ToWide(lpMultiByteStr, bytes);
    if (wide.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int need = static_cast<int>(wide.size());
    if (cchWideChar == 0) return need;
    if (need > cchWideChar) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return need;
}
