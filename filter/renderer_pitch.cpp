// The renderer's pitch and IStrandel.
//
// A renderer whose buffers are wider than the frame proposes a video type
// through QueryAccept on our output pin; its width is the pitch, in pixels,
// of every frame delivered after it. The connection is not renegotiated.
// The pair is kept in two atomics: QueryAccept may come on any thread,
// Transform reads the pitch once per delivered frame.
#include "filter/strandel.h"
#include "filter/video_header.h"

STDMETHODIMP CStrandelOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (pmt->formattype != FORMAT_VideoInfo2 && pmt->formattype != FORMAT_VideoInfo) {
        return S_FALSE;
    }
    // Any video proposal is taken; one without a (complete) header records
    // 0 and 0, which sends the copy back to the output type's width.
    BITMAPINFOHEADER bih;
    LONG width = 0;
    LONG height = 0;
    if (ReadVideoHeader(pmt, &bih)) {
        width = AbsoluteLong(bih.biWidth);
        height = AbsoluteLong(bih.biHeight);
    }
    if (m_pOwner == nullptr) return S_OK;
    m_pOwner->m_lRendererStride.store(width);
    m_pOwner->m_lRendererHeight.store(height);
    return S_OK;
}

STDMETHODIMP CStrandel::SetOutputMediaType(const AM_MEDIA_TYPE* pmt) {
    // A null pmt clears the recorded bit and keeps the last type.
    if (pmt == nullptr) return SetMediaType(PINDIR_OUTPUT, nullptr);
    // The caller's structure is a bare AM_MEDIA_TYPE; SetMediaType takes a
    // CMediaType, so it gets a deep copy (one without its block if memory
    // runs out, which SetMediaType records all the same).
    const CMediaType type(*pmt);
    return SetMediaType(PINDIR_OUTPUT, &type);
}

STDMETHODIMP CStrandel::GetRendererFrameSize(LONG* plPitch, LONG* plHeight) {
    const LONG pitch = m_lRendererStride.load();
    const LONG height = m_lRendererHeight.load();
    if (pitch == 0 || height == 0) return E_FAIL;
    HRESULT hr = E_FAIL;
    if (plPitch != nullptr) {
        *plPitch = pitch;
        hr = S_OK;
    }
    if (plHeight != nullptr) {
        *plHeight = height;
        hr = S_OK;
    }
    return hr;
}
