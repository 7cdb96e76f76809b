#include "filter/video_header.h"

#include <cstddef>
#include <cstring>

static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");

namespace {

// Copies the header at `offset` when the block holds the whole structure.
bool CopyHeaderAt(const AM_MEDIA_TYPE& mt, size_t structSize, size_t offset,
                  BITMAPINFOHEADER* out) {
    if (mt.pbFormat == nullptr || mt.cbFormat < structSize) return false;
    std::memcpy(out, mt.pbFormat + offset, sizeof(BITMAPINFOHEADER));
    return true;
}

}  // namespace

bool ReadVideoHeader(const AM_MEDIA_TYPE* pmt, BITMAPINFOHEADER* out) {
    if (pmt == nullptr || out == nullptr) return false;
    if (pmt->formattype == FORMAT_VideoInfo2) {
        return CopyHeaderAt(*pmt, sizeof(VIDEOINFOHEADER2), offsetof(VIDEOINFOHEADER2, bmiHeader),
                            out);
    }
    if (pmt->formattype == FORMAT_VideoInfo) {
        return CopyHeaderAt(*pmt, sizeof(VIDEOINFOHEADER), offsetof(VIDEOINFOHEADER, bmiHeader),
                            out);
    }
    return false;
}
