// GuardedBuffer: bytes that end exactly where an inaccessible page begins,
// so a copy that reads or writes one byte past its buffer faults at once,
// in every build (no sanitizer needed, under Wine too).
#pragma once

#include <cstddef>

#include "base/platform.h"

namespace harness {

class GuardedBuffer {
public:
    // `bytes` usable bytes, each set to `fill`; the page after them is
    // inaccessible. data() is null if the memory cannot be had.
    GuardedBuffer(size_t bytes, BYTE fill);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    BYTE* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void* m_base = nullptr;  // the mapping: whole pages, the guard last
    size_t m_mapped = 0;
    BYTE* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace harness
