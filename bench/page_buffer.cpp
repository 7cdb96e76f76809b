/*
 * Takes whole pages from the platform's aligned allocator and passes their sole ownership between
 * objects by moves; a null pointer with size 0 is the empty state.
 */
#include "bench/page_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <malloc.h>  // _aligned_malloc: msvcrt has no aligned_alloc
#endif

namespace bench {
namespace {

void* AllocatePages(size_t bytes) {
#ifdef _WIN32
    return _aligned_malloc(bytes, kPage);
#else
    return std::aligned_alloc(kPage, bytes);  // bytes is a multiple of kPage
#endif
}

void FreePages(void* p) {
#ifdef _WIN32
    // Blocks from _aligned_malloc must not go to plain free.
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

PageBuffer::PageBuffer(size_t bytes, uint8_t fill) {
    // A request for 0 bytes becomes 1 and so still gets a page of 4096; 4097 gives 8192.
    const size_t size = RoundUpToPage(bytes == 0 ? 1 : bytes);
    m_data = static_cast<uint8_t*>(AllocatePages(size));
    if (m_data == nullptr) return;
    m_size = size;
    std::memset(m_data, fill, m_size);
}

PageBuffer::~PageBuffer() { Free(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Release the old block first: the next line overwrites its only pointer.
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageBuffer::Free() {
    if (m_data != nullptr) FreePages(m_data);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace bench
