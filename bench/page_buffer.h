// PageBuffer: a page-aligned block of memory, touched once so that no page
// fault lands inside a timed copy. Video buffers from real allocators
// (VirtualAlloc, renderer surfaces) start on a page, so the copies are
// timed on page-aligned rows too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr size_t kPage = 4096;

inline size_t RoundUpToPage(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

class PageBuffer {
public:
    PageBuffer() = default;
    // bytes rounded up to whole pages, every byte set to fill. Empty (null
    // data) when the memory cannot be had.
    PageBuffer(size_t bytes, uint8_t fill);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void Free();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace bench
