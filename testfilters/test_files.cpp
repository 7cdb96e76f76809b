/*
 * Builds paths in the temporary directory and moves whole files to and from memory through C
 * streams that close themselves on every return.
 */
#include "testfilters/test_files.h"

namespace testfiles {

std::string TempPath(const std::string& name) {
    char dir[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof(dir), dir);
    // For a buffer that is too small GetTempPathA returns the size it needs and no usable path,
    // hence the upper check.
    if (n == 0 || n >= sizeof(dir)) return {};
    return std::string(dir) + name;
}

std::vector<BYTE> ReadWhole(const std::string& path) {
    std::vector<BYTE> data;
    const UniqueFile f(std::fopen(path.c_str(), "rb"));
    if (!f) return data;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f.get())) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    return data;
}

bool WriteWhole(const std::string& path, const std::vector<BYTE>& data) {
    const UniqueFile f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    // A full disk may show only when the last buffer goes out.
    return std::fwrite(data.data(), 1, data.size(), f.get()) == data.size() &&
           std::fflush(f.get()) == 0;
}

}  // namespace testfiles
