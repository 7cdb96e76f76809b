// Registering a built module the way an installer does, under Wine.
#pragma once

#include <string>
#include <vector>

#include "base/platform.h"

// The Windows path of a Unix file: Wine maps the Unix file system on Z:.
inline std::wstring WinePathOf(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* c = unixPath; *c; ++c) path += (*c == '/') ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

// regsvr32 /s [/u] on the module: its exit code (0 on success), or
// 0x8000xxxx when it could not be run.
inline DWORD RunRegsvr32(const std::wstring& modulePath, bool unregister) {
    std::wstring cmd = L"regsvr32.exe /s ";
    if (unregister) cmd += L"/u ";
    cmd += L"\"" + modulePath + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return GetLastError() | 0x80000000u;
    }
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    if (waited == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}
