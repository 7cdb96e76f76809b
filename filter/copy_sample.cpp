// One frame from one sample into another, then its sample properties.
//
// The geometry comes from the recorded types, never from the samples: the
// source's from m_mtInput (every frame in the line has it: a format change
// drains the line first), the destination's default pitch from m_mtOutput.
// What the layout will touch is measured first and checked against both
// buffers, so a lying type or a small buffer gets an error with nothing
// written. The source sample's data length must be that of its frame: as
// the type lays it out, or with every row padded to 4 bytes as some
// splitters send it (read so, never sheared); any other length is refused.
// All of it runs under m_csQueue, which keeps the types and the copy flags
// steady through one copy.
//
// Which properties travel:
//   - into a private buffer, all of the frame's own, whatever the copy flags:
//     they are applied when the frame goes out;
//   - into the renderer's buffer, what describes the picture always (the
//     preroll mark, IMediaSample2's per-frame flags, the data length of the
//     frame as laid out), and the rest as the copy flags say: with 0 the
//     frame's own time stamps (both, a start alone, or none), media times,
//     sync point and discontinuity; STRANDEL_COPY_CLEAR_TIMES clears the
//     time stamps; STRANDEL_COPY_PIXELS_ONLY leaves those of the frame that
//     arrived when it went out, as the delivery stamped them.
// The media type a source sample carries is never passed on: the output's
// type changes only through a format change the renderer accepted.
#include <algorithm>

#include "base/mediatype.h"
#include "base/sample_props.h"
#include "filter/padded_rows.h"
#include "filter/row_copy.h"
#include "filter/strandel.h"
#include "filter/video_header.h"

namespace {

// A buffer's size as a byte count; a negative size holds nothing.
uint64_t Capacity(IMediaSample* sample) {
    const LONG size = sample->GetSize();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Maps an IsXxx answer to a SetXxx flag; false for any other answer.
bool AsFlag(HRESULT answer, BOOL* flag) {
    if (answer == S_OK) *flag = TRUE;
    else if (answer == S_FALSE) *flag = FALSE;
    else return false;
    return true;
}

// How the source sample lays out its frame: as its type says (the data
// length is that frame's), or with every row padded to 4 bytes (exactly
// that frame's length instead; padded_rows.h). S_OK with *padded set, or
// E_UNEXPECTED for a buffer too small for the layout, VFW_E_BUFFER_UNDERFLOW
// for a length that is neither.
HRESULT SourceLayout(IMediaSample* pSrc, const BITMAPINFOHEADER& src, int64_t rows,
                     uint64_t packedBytes, bool* padded) {
    const LONG length = pSrc->GetActualDataLength();
    const uint64_t have = length > 0 ? static_cast<uint64_t>(length) : 0;
    const uint64_t paddedBytes = PaddedFrameBytes(src.biCompression, src.biWidth, rows);
    *padded = have != packedBytes && have == paddedBytes;
    const uint64_t read = *padded ? paddedBytes : packedBytes;
    if (read > Capacity(pSrc)) return E_UNEXPECTED;  // the source lies about its frame
    if (!*padded && have != packedBytes) return VFW_E_BUFFER_UNDERFLOW;
    return S_OK;
}

// The frame as laid out at `stride`: every plane's rows at their pitch, so
// a renderer that honours the data length sees all of it. At most the
// buffer's size (the last row's padding may lie beyond it).
LONG LaidOutLength(DWORD compression, LONG width, int64_t rows, LONG stride, IMediaSample* dst) {
    FrameExtent extent;
    if (!MeasureFrame(compression, width, rows, stride, &extent)) return 0;
    return static_cast<LONG>(std::min(extent.cbLaidOut, Capacity(dst)));
}

}  // namespace

HRESULT CStrandel::CopyFrame(IMediaSample* pSrc, IMediaSample* pDst, LONG stride) {
    if (pSrc == nullptr || pDst == nullptr) return E_POINTER;
    BITMAPINFOHEADER src;
    BITMAPINFOHEADER dst;
    if (!ReadVideoHeader(&m_mtInput, &src) || !ReadVideoHeader(&m_mtOutput, &dst)) {
        return E_UNEXPECTED;
    }
    // Only a format the input takes now has a layout to copy with.
    if (!TakesInputFormat(src)) return E_UNEXPECTED;
    // A failed GetPointer shows as a null pointer, which is all we need.
    BYTE* srcData = nullptr;
    BYTE* dstData = nullptr;
    pSrc->GetPointer(&srcData);
    pDst->GetPointer(&dstData);
    if (srcData == nullptr || dstData == nullptr) return E_UNEXPECTED;
    if (stride == 0) stride = dst.biWidth;

    FrameExtent extent;
    const int64_t rows = AbsoluteValue(src.biHeight);
    if (!MeasureFrame(src.biCompression, src.biWidth, rows, stride, &extent)) return E_UNEXPECTED;
    bool padded = false;
    const HRESULT layout = SourceLayout(pSrc, src, rows, extent.cbRead, &padded);
    if (FAILED(layout)) return layout;
    if (extent.cbWrite > Capacity(pDst)) return VFW_E_BUFFER_OVERFLOW;
    // Nothing to move (no rows, or rows of no bytes); rows may then be too
    // many for a LONG, but they are not copied.
    if (extent.cbRead == 0) return S_OK;
    // cbRead >= rows here and fits a LONG size, so rows fits a LONG.
    const LONG lRows = static_cast<LONG>(rows);
    // While the line holds frames, each copy shares the cache with theirs.
    const bool delaying = FrameDelayInForce() > 0;
    if (padded) {
        CopyPaddedFrame(src.biCompression, src.biWidth, lRows, srcData, stride, dstData);
    } else {
        CopyFrameRows(src.biCompression, src.biWidth, lRows, srcData, stride, dstData, delaying);
    }
    return S_OK;
}

HRESULT CStrandel::CopySample(IMediaSample* pSrc, IMediaSample* pDst, LONG stride) {
    if (pSrc == nullptr || pDst == nullptr) return E_POINTER;
    const HRESULT hr = CopyFrame(pSrc, pDst, stride);
    if (FAILED(hr)) return hr;
    return TransferDeliveryProperties(pSrc, pDst, stride);
}

HRESULT CStrandel::TransferDeliveryProperties(IMediaSample* pSrc, IMediaSample* pDst,
                                              LONG stride) {
    // What describes the picture goes with it whatever the flags. The Set
    // calls on the destination are not checked: a sample that refuses a
    // property simply goes without it.
    BITMAPINFOHEADER dst;
    ReadVideoHeader(&m_mtOutput, &dst);  // found by CopyFrame before us
    pDst->SetActualDataLength(LaidOutLengthIn(pDst, stride != 0 ? stride : dst.biWidth));
    SetTypeSpecificFlags(pDst, TypeSpecificFlags(pSrc));
    BOOL flag = FALSE;
    if (!AsFlag(pSrc->IsPreroll(), &flag)) return E_UNEXPECTED;
    pDst->SetPreroll(flag);
    if ((m_dwCopyFlags & STRANDEL_COPY_PIXELS_ONLY) != 0) return S_OK;

    TransferTimes(pSrc, pDst);
    TransferMediaTimes(pSrc, pDst);
    if (!AsFlag(pSrc->IsSyncPoint(), &flag)) return E_UNEXPECTED;
    pDst->SetSyncPoint(flag);
    if (!AsFlag(pSrc->IsDiscontinuity(), &flag)) return E_UNEXPECTED;
    pDst->SetDiscontinuity(flag);
    if ((m_dwCopyFlags & STRANDEL_COPY_CLEAR_TIMES) != 0) pDst->SetTime(nullptr, nullptr);
    return S_OK;
}

LONG CStrandel::LaidOutLengthIn(IMediaSample* pDst, LONG pitch) {
    BITMAPINFOHEADER src;
    if (!ReadVideoHeader(&m_mtInput, &src)) return 0;
    return LaidOutLength(src.biCompression, src.biWidth, AbsoluteValue(src.biHeight), pitch, pDst);
}

void CStrandel::CopyOwnProperties(IMediaSample* pSrc, IMediaSample* pDst, LONG length) {
    // A flag the source cannot answer counts as not set: the frame is kept.
    TransferTimes(pSrc, pDst);
    TransferMediaTimes(pSrc, pDst);
    pDst->SetSyncPoint(pSrc->IsSyncPoint() == S_OK);
    pDst->SetPreroll(pSrc->IsPreroll() == S_OK);
    pDst->SetDiscontinuity(pSrc->IsDiscontinuity() == S_OK);
    SetTypeSpecificFlags(pDst, TypeSpecificFlags(pSrc));
    pDst->SetActualDataLength(length);
}

void CStrandel::StampArriving(IMediaSample* arriving, IMediaSample* out) {
    TransferTimes(arriving, out);
    TransferMediaTimes(arriving, out);
    out->SetSyncPoint(arriving->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(arriving->IsDiscontinuity() == S_OK || m_bSampleSkipped);
}
