// Media types: what each pin takes, what the output proposes, the recorded
// types the frame copy works from, and the renderer's buffer size.
//
// The input takes YUY2 or YV12 video with a video header. The output takes
// the same compression, at least as wide and as tall as the input (raw
// signed values), and by default proposes the input's own type.
#include <cstdint>

#include "filter/strandel.h"
#include "filter/video_header.h"

namespace {

constexpr DWORD kOutputRecorded = 1;  // m_dwTypeFlags: m_mtOutput holds a type
constexpr DWORD kInputRecorded = 2;   // m_dwTypeFlags: m_mtInput holds a type

// What a variable-size input asks of the renderer's allocator.
constexpr LONG kVariableSampleBuffer = 100000;

}  // namespace

HRESULT CStrandel::CheckInputType(const CMediaType* mtIn) {
    if (mtIn == nullptr) return E_POINTER;
    if (mtIn->formattype != FORMAT_VideoInfo && mtIn->formattype != FORMAT_VideoInfo2) {
        return E_INVALIDARG;
    }
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(mtIn, &bih)) return E_INVALIDARG;
    return bih.biCompression == kFourccYUY2 || bih.biCompression == kFourccYV12 ? S_OK
                                                                                 : E_INVALIDARG;
}

HRESULT CStrandel::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (mtIn == nullptr || mtOut == nullptr) return E_POINTER;
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr)) return hr;
    hr = CheckInputType(mtOut);
    if (FAILED(hr)) return hr;
    BITMAPINFOHEADER in;
    BITMAPINFOHEADER out;
    if (!ReadVideoHeader(mtIn, &in) || !ReadVideoHeader(mtOut, &out)) return E_INVALIDARG;
    // Raw signed values: the sign of biHeight takes part in the height test.
    const bool fits = out.biCompression == in.biCompression && in.biHeight <= out.biHeight &&
                      in.biWidth <= out.biWidth;
    return fits ? S_OK : E_INVALIDARG;
}

HRESULT CStrandelOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (m_pOwner == nullptr) return E_FAIL;
    if (!m_pOwner->InputConnected()) return E_INVALIDARG;
    // The recorded input type is read under its guard; the input pin's own
    // type is guarded by the filter lock the caller holds.
    CAutoLock lock(&m_pOwner->m_csQueue);
    const CMediaType* input = m_pOwner->m_dwTypeFlags != 0
                                  ? &m_pOwner->m_mtInput
                                  : &m_pOwner->m_pInput->CurrentMediaType();
    return m_pOwner->CheckTransform(input, pmt);
}

HRESULT CStrandel::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!InputConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (pMediaType == nullptr) return E_POINTER;
    CAutoLock lock(&m_csQueue);
    // Running out of memory leaves the copy without a format block, which
    // the output pin's check then refuses; nothing to report here.
    *pMediaType = (m_dwTypeFlags & kOutputRecorded) != 0 ? m_mtOutput
                                                          : m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CStrandel::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT && direction != PINDIR_OUTPUT) return E_FAIL;
    CAutoLock lock(&m_csQueue);
    const DWORD bit = direction == PINDIR_INPUT ? kInputRecorded : kOutputRecorded;
    CMediaType& recorded = direction == PINDIR_INPUT ? m_mtInput : m_mtOutput;
    m_dwTypeFlags &= ~bit;
    if (pmt != nullptr) {
        // A copy without its block (out of memory) has no video header; the
        // frame copy then refuses each frame. The bit is set all the same.
        recorded = *pmt;
        m_dwTypeFlags |= bit;
    }
    return S_OK;
}

HRESULT CStrandel::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    if (pAllocator == nullptr || pProp == nullptr) return E_POINTER;
    if (!InputConnected()) return E_UNEXPECTED;
    const CMediaType& input = m_pInput->CurrentMediaType();
    pProp->cBuffers = 1;
    if (input.bFixedSizeSamples) {
        // A size no LONG can hold is one no allocator can grant.
        if (input.lSampleSize > static_cast<ULONG>(INT32_MAX)) return E_FAIL;
        pProp->cbBuffer = static_cast<LONG>(input.lSampleSize);
    } else {
        pProp->cbBuffer = kVariableSampleBuffer;
    }
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    const HRESULT hr = pAllocator->SetProperties(pProp, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer) return E_FAIL;
    return S_OK;
}
