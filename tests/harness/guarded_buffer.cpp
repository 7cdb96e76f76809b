/*
 * Maps whole pages, makes the last one inaccessible and sets the caller's bytes flush against it,
 * so an overrun faults on the spot. The constructor leaves data null if either step fails. The
 * destructor unmaps a mapping that was kept.
 */
#include "tests/harness/guarded_buffer.h"

#include <cstring>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace harness {

namespace {

constexpr size_t kPage = 4096;

void* MapPages(size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

bool ProtectPage(void* page) {
#ifdef _WIN32
    DWORD old = 0;
    return VirtualProtect(page, kPage, PAGE_NOACCESS, &old) != 0;
#else
    return mprotect(page, kPage, PROT_NONE) == 0;
#endif
}

void UnmapPages(void* base, size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    // MEM_RELEASE demands a size of 0 and frees the whole reservation.
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, bytes);
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t bytes, BYTE fill) {
    // Rounds up to whole pages: 5000 bytes take 8192, and the guard makes 12288.
    const size_t usable = (bytes + kPage - 1) / kPage * kPage;
    m_mapped = usable + kPage;
    m_base = MapPages(m_mapped);
    if (m_base == nullptr) return;
    BYTE* guard = static_cast<BYTE*>(m_base) + usable;
    if (!ProtectPage(guard)) {
        UnmapPages(m_base, m_mapped);
        m_base = nullptr;
        return;
    }
    m_size = bytes;
    m_data = guard - bytes;
    std::memset(m_data, fill, bytes);
}

GuardedBuffer::~GuardedBuffer() {
    if (m_base != nullptr) UnmapPages(m_base, m_mapped);
}

}  // namespace harness
