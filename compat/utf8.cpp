/*
 * Converts between UTF-8 and wide strings, one code point at a time. Utf8ToWide walks the bytes
 * and moves on by whatever length DecodeUtf8 reports, while WideToUtf8 encodes each element by
 * itself. Surrogates are not paired in either direction, so a wchar_t must hold a whole code
 * point, 32 bits as on Linux.
 */
#include "compat/utf8.h"

#include <cstdint>

namespace {

// Decodes one UTF-8 sequence at s[0..n); malformed input gives U+FFFD and
// consumes one byte, as Windows does without MB_ERR_INVALID_CHARS.
size_t DecodeUtf8(const unsigned char* s, size_t n, wchar_t* out) {
    const unsigned char c = s[0];
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (c < 0x80) {
        *out = static_cast<wchar_t>(c);
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    }
    // len stays 0 for a stray continuation byte or for 0xF8 and up. Testing len against n here
    // keeps the loop below from reading past the input.
    if (len == 0 || len > n) {
        *out = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *out = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // min catches overlong forms: C0 80 gives 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    *out = static_cast<wchar_t>(cp);
    return len;
}

}  // namespace

std::wstring Utf8ToWide(const char* s, size_t n) {
    std::wstring w;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        wchar_t wc = 0;
        // The step is at least 1, so the loop ends.
        i += DecodeUtf8(p + i, n - i, &wc);
        w += wc;
    }
    return w;
}


std::string WideToUtf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        // Unsigned, so a negative wchar_t lands above 0x10FFFF and is replaced too.
        auto c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
