/*
 * Turns a frame buffer into RGB pixels and writes them as a BMP. WriteBmp checks the buffer first,
 * because ConvertToRgb reads it without checks of its own, then builds the whole file in memory
 * and hands it to a single fwrite. The pitch serves as the picture's width throughout.
 */
#include "demo/bmp_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "testfilters/test_files.h"

namespace demo {

using testfilters::FrameBytes;
using testfilters::Geometry;
using testfilters::IsValidGeometry;
using testfilters::IsValidPitch;
using testfilters::SampleAt;

namespace {

BYTE Clip(int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }

// Fixed-point arithmetic scaled by 256: 298 stretches luma 16..235 to 0..255, and the 128 added
// before the shift rounds. With u and v at 128, y 235 gives c = 65262 and (65262 + 128) >> 8 =
// 255. Sums outside 0..255 are left to Clip.
void YuvToRgb(BYTE y, BYTE u, BYTE v, BYTE* rgb) {
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    rgb[0] = Clip((c + 409 * e + 128) >> 8);
    rgb[1] = Clip((c - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = Clip((c + 516 * d + 128) >> 8);
}

void Put16(std::vector<BYTE>& out, uint32_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

// Low half first, so the bytes are little-endian on any host: 54 becomes 36 00 00 00.
void Put32(std::vector<BYTE>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::vector<BYTE> ConvertToRgb(const Geometry& g, const BYTE* data, LONG pitch) {
    // Widened first, so sizes and indexes are multiplied in size_t, not LONG.
    const size_t p = static_cast<size_t>(pitch);
    const size_t h = static_cast<size_t>(g.height);
    std::vector<BYTE> rgb(p * h * 3);
    // Every column up to the pitch, padding included, so the padding shows.
    for (LONG y = 0; y < g.height; ++y) {
        for (LONG x = 0; x < pitch; ++x) {
            BYTE luma = 0, u = 0, v = 0;
            SampleAt(g, data, pitch, x, y, &luma, &u, &v);
            YuvToRgb(luma, u, v, &rgb[(static_cast<size_t>(y) * p + x) * 3]);
        }
    }
    return rgb;
}

bool WriteBmp(const std::string& path, const Geometry& g, const BYTE* data, size_t size,
              LONG pitch, std::string* error) {
    // The order counts: geometry and pitch must pass before FrameBytes computes a size from them.
    if (!data || !IsValidGeometry(g) || !IsValidPitch(g, pitch) || size < FrameBytes(g, pitch)) {
        *error = "buffer smaller than a frame at the pitch";
        return false;
    }
    const std::vector<BYTE> rgb = ConvertToRgb(g, data, pitch);
    const uint32_t width = static_cast<uint32_t>(pitch);
    const uint32_t height = static_cast<uint32_t>(g.height);
    // BMP rows are padded to a multiple of 4 bytes: a width of 322 has 966 bytes of pixels and
    // takes 968.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * height;
    std::vector<BYTE> file;
    // 14 bytes of file header and 40 of BITMAPINFOHEADER come before the pixels.
    file.reserve(54 + imageBytes);
    file.push_back('B');
    file.push_back('M');
    Put32(file, 54 + imageBytes);  // file size
    Put32(file, 0);                // reserved
    Put32(file, 54);               // offset of the pixels
    Put32(file, 40);               // BITMAPINFOHEADER
    Put32(file, width);
    Put32(file, height);           // positive: bottom row first
    Put16(file, 1);                // planes
    Put16(file, 24);               // bits per pixel
    Put32(file, 0);                // BI_RGB
    Put32(file, imageBytes);
    Put32(file, 2835);             // 72 dpi
    Put32(file, 2835);
    Put32(file, 0);
    Put32(file, 0);
    // The test comes before the decrement, so the unsigned y runs from height - 1 to 0 and the
    // loop stops without using a wrapped value.
    for (uint32_t y = height; y-- > 0;) {
        const BYTE* row = &rgb[static_cast<size_t>(y) * width * 3];
        for (uint32_t x = 0; x < width; ++x) {
            file.push_back(row[x * 3 + 2]);  // BMP stores B, G, R
            file.push_back(row[x * 3 + 1]);
            file.push_back(row[x * 3 + 0]);
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad) file.push_back(0);
    }
    testfiles::UniqueFile f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        *error = "cannot open " + path + " for writing";
        return false;
    }
    if (std::fwrite(file.data(), 1, file.size(), f.get()) != file.size()) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace demo
