// GUID text in the registry's braced, upper-case form.
#include "compat/compat.h"

namespace {

constexpr int kGuidChars = 39;  // braces, 32 digits, 4 dashes, terminator

// Writes value as `digits` upper-case hex digits, most significant first.
LPOLESTR PutHex(LPOLESTR out, uint32_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) *out++ = static_cast<OLECHAR>(kHex[(value >> (4 * i)) & 0xF]);
    return out;
}

}  // namespace

EXTERN_C int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < kGuidChars) return 0;
    LPOLESTR p = lpsz;
    *p++ = L'{';
    p = PutHex(p, rguid.Data1, 8);
    *p++ = L'-';
    p = PutHex(p, rguid.Data2, 4);
    *p++ = L'-';
    p = PutHex(p, rguid.Data3, 4);
    *p++ = L'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) *p++ = L'-';
        p = PutHex(p, rguid.Data4[i], 2);
    }
    *p++ = L'}';
    *p++ = L'\0';
    return kGuidChars;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(kGuidChars * sizeof(OLECHAR)));
    if (!*lplpsz) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, kGuidChars);  // cannot fail: the buffer fits exactly
    return S_OK;
}
