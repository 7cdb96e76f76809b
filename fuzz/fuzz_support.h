// What the fuzz targets share: a reader over the fuzzer's bytes, hostile
// media types built from them, and the tests' rig.
//
// Every format block is its own heap allocation of exactly cbFormat bytes
// and every sample buffer ends exactly at its size, so ASan reports any read
// or write past what another filter handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/comptr.h"
#include "filter/strandel.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/rig/strandel_rig.h"

// A broken promise of the filter: reported and the run stopped, so the
// fuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond, ...)                                                                   \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d): ", #cond, __FILE__, __LINE__); \
            std::fprintf(stderr, __VA_ARGS__);                                                  \
            std::fprintf(stderr, "\n");                                                         \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace fuzz {

// Consumes the fuzzer's bytes front to back; past the end every read is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    template <class T>
    T Take() {
        T value{};
        uint8_t raw[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i) raw[i] = Byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
    // A value in [0, n); n > 0.
    uint32_t Below(uint32_t n) { return Take<uint16_t>() % n; }
    bool Bool() { return (Byte() & 1) != 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// An AM_MEDIA_TYPE that owns its format block: malloc'd, exactly cbFormat
// bytes, or null with any cbFormat (a type that lies about its block).
class HostileType {
public:
    HostileType();
    HostileType(const HostileType&) = delete;
    HostileType& operator=(const HostileType&) = delete;
    ~HostileType();

    // Any format type, sizes, header values and block length the bytes say,
    // leaning towards the interesting ones (the two video formats, the two
    // compressions, lengths at and around the structures' sizes).
    static void Build(Input& in, HostileType* out);
    // A well-formed YUY2 or YV12 type whose frame is at most maxBytes, built
    // from the bytes; used where the filter must connect and allocate.
    static void BuildConnectable(Input& in, HostileType* out, int64_t maxBytes);

    AM_MEDIA_TYPE* get() { return &m_mt; }
    const AM_MEDIA_TYPE* get() const { return &m_mt; }
    // The video header as the filter's rule reads it, when there is one.
    bool Header(BITMAPINFOHEADER* out) const;

private:
    void SetBlock(const void* data, size_t size, bool nullBlock, ULONG claimed);

    AM_MEDIA_TYPE m_mt;
};

// The shared rig (tests/rig/): a CStrandel between a TestSource and a
// TestRenderer in a TestGraph. Its destructor stops, disconnects and
// releases everything, so each run starts from nothing and LeakSanitizer
// sees what a run left behind.
using Rig = rig::Rig;

// Turns on the input formats the next byte names (STRANDEL_FORMAT_* bits,
// any of them), and returns them.
DWORD TurnOnFormats(Input& in, CStrandel* filter);

// The HRESULT is one of the listed ones.
bool OneOf(HRESULT hr, std::initializer_list<HRESULT> allowed);

}  // namespace fuzz
