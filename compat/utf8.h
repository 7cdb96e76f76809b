// UTF-8 text for the host stand-ins: the host's narrow strings are UTF-8,
// where Windows' ANSI functions would use a code page. Internal to compat/.
#pragma once

#include <string>

// Every wide character as UTF-8; an unpaired surrogate or a value beyond
// Unicode becomes U+FFFD.
std::string WideToUtf8(const std::wstring& w);

// n bytes of UTF-8 as wide characters; a malformed sequence becomes U+FFFD
// and costs one byte, as Windows decodes without MB_ERR_INVALID_CHARS.
std::wstring Utf8ToWide(const char* s, size_t n);
