// GetEnvironmentVariableW and OutputDebugStringA over the host's process
// environment and standard error.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "compat/compat.h"
#include "compat/testing.h"
#include "compat/utf8.h"

namespace {

std::mutex g_outputLock;    // guards the two below
bool g_capturing = false;
std::string g_captured;

}  // namespace

EXTERN_C DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    if (lpName == nullptr) return 0;
    const char* value = std::getenv(WideToUtf8(lpName).c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The host's environment is UTF-8; the names and values read here are
    // ASCII, so each byte stands for one character.
    const std::wstring wide(value, value + std::char_traits<char>::length(value));
    if (lpBuffer == nullptr || nSize <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    wide.copy(lpBuffer, wide.size());
    lpBuffer[wide.size()] = L'\0';
    return static_cast<DWORD>(wide.size());
}

EXTERN_C void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    std::lock_guard<std::mutex> lock(g_outputLock);
    if (g_capturing) {
        g_captured += lpOutputString;
        return;
    }
    std::fputs(lpOutputString, stderr);
}

namespace compat_testing {

void CaptureDebugOutput(bool stop) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    g_capturing = !stop;
}

std::string TakeDebugOutput() {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::string text;
    text.swap(g_captured);
    return text;
}

}  // namespace compat_testing
