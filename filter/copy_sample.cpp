// One frame from one sample into another, then its sample properties.
//
// The geometry comes from the recorded types, never from the samples: the
// source's from m_mtInput, the destination's default pitch from m_mtOutput.
// What the layout will touch is measured first and checked against both
// buffers, so a lying type or a small buffer gets E_UNEXPECTED with nothing
// written. Both run under m_csQueue, which keeps the types and the copy
// flags steady through one copy.
#include "base/mediatype.h"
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

}  // namespace

HRESULT CStrandel::CopyFrame(IMediaSample* pSrc, IMediaSample* pDst, LONG stride) {
    if (pSrc == nullptr || pDst == nullptr) return E_POINTER;
    BITMAPINFOHEADER src;
    BITMAPINFOHEADER dst;
    if (!ReadVideoHeader(&m_mtInput, &src) || !ReadVideoHeader(&m_mtOutput, &dst)) {
        return E_UNEXPECTED;
    }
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
    if (extent.cbRead > Capacity(pSrc) || extent.cbWrite > Capacity(pDst)) return E_UNEXPECTED;
    // Nothing to move (no rows, or rows of no bytes); rows may then be too
    // many for a LONG, but they are not copied.
    if (extent.cbRead == 0) return S_OK;
    // cbRead >= rows here and fits a LONG size, so rows fits a LONG.
    const LONG lRows = static_cast<LONG>(rows);
    if (src.biCompression == kFourccYUY2) {
        CopyYUY2Rows(src.biWidth, lRows, srcData, stride, dstData);
    } else {
        CopyYV12Planes(src.biWidth, lRows, srcData, stride, dstData);
    }
    return S_OK;
}

HRESULT CStrandel::CopySample(IMediaSample* pSrc, IMediaSample* pDst, LONG stride) {
    if (pSrc == nullptr || pDst == nullptr) return E_POINTER;
    const HRESULT hr = CopyFrame(pSrc, pDst, stride);
    if (FAILED(hr)) return hr;
    if ((m_dwCopyFlags & STRANDEL_COPY_PIXELS_ONLY) != 0) return S_OK;

    // The Set calls on the destination are not checked: a sample that
    // refuses a property simply goes without it.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (pSrc->GetTime(&start, &stop) == S_OK) pDst->SetTime(&start, &stop);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (pSrc->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
        pDst->SetMediaTime(&mediaStart, &mediaStop);
    }

    BOOL flag = FALSE;
    if (!AsFlag(pSrc->IsSyncPoint(), &flag)) return E_UNEXPECTED;
    pDst->SetSyncPoint(flag);

    AM_MEDIA_TYPE* type = nullptr;
    pSrc->GetMediaType(&type);  // S_FALSE and null when the type is unchanged
    pDst->SetMediaType(type);
    DeleteMediaType(type);

    if (!AsFlag(pSrc->IsPreroll(), &flag)) return E_UNEXPECTED;
    pDst->SetPreroll(flag);
    if (!AsFlag(pSrc->IsDiscontinuity(), &flag)) return E_UNEXPECTED;
    pDst->SetDiscontinuity(flag);

    if ((m_dwCopyFlags & STRANDEL_COPY_CLEAR_TIMES) != 0) pDst->SetTime(nullptr, nullptr);
    pDst->SetActualDataLength(pSrc->GetActualDataLength());
    return S_OK;
}
