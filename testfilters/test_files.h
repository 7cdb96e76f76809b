// Files the test programs and the demo write and read back: a C stream that
// closes itself, a path in the temporary directory, a file's bytes whole.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"

namespace testfiles {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
// An open file, closed when it goes.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// name in the temporary directory; empty when the system names none.
std::string TempPath(const std::string& name);

// The file's bytes; empty when it cannot be read (or is empty).
std::vector<BYTE> ReadWhole(const std::string& path);

// Writes data as the whole file; false when it cannot.
bool WriteWhole(const std::string& path, const std::vector<BYTE>& data);

}  // namespace testfiles
