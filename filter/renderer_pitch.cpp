// The renderer's pitch and IStrandel.
//
// A renderer whose buffers are wider than the frame proposes, through
// QueryAccept on our output pin, a type for the same picture whose biWidth
// is its pitch; every frame delivered after that is laid out at that pitch,
// without renegotiating the connection. A type the renderer puts on a
// buffer it hands out is the layout of that buffer, and is followed the
// same way. The pitch belongs to the connection (VMRs propose theirs while
// the allocator is agreed): a new output connection starts from its own
// type's biWidth.
// The pair is written under m_csQueue and kept in atomics, so
// GetRendererFrameSize reads it from any thread without a lock.
#include "filter/strandel.h"
#include "filter/trace.h"
#include "filter/video_header.h"

bool CStrandel::IsPitchProposal(const AM_MEDIA_TYPE& pmt) const {
    // The same picture in the same compression (which the input's check
    // made YUY2 or YV12), at a pitch of at least its width.
    return m_bInputConnected && DescribesPicture(m_mtInput, pmt);
}

HRESULT CStrandel::FollowSampleLayout(const AM_MEDIA_TYPE& layout) {
    // A renderer that hands out a buffer with a type on it (VMR-7 and VMR-9
    // with their surface stride, the Video Renderer switching surfaces) says
    // how that buffer is laid out; it rules this frame and those after it.
    // Another picture would be shown with rows that were never written.
    if (!IsPitchProposal(layout)) return VFW_E_INVALIDMEDIATYPE;
    BITMAPINFOHEADER bih;
    ReadVideoHeader(&layout, &bih);  // found by IsPitchProposal already
    // Frames are written so from now on; the renderer reads it from the
    // frame in this buffer on (m_lViewStride follows when that goes out).
    // Until then it reads what it was last shown: the output type's width
    // is taken now, as a type recorded meanwhile never reaches it.
    if (m_lViewStride == 0) m_lViewStride = ViewPitch();
    m_lRendererStride.store(AbsoluteLong(bih.biWidth));
    m_lRendererHeight.store(AbsoluteLong(bih.biHeight));
    return S_OK;
}

void CStrandel::SetRendererFrameSize(LONG pitch, LONG height) {
    m_lRendererStride.store(pitch);
    m_lRendererHeight.store(height);
    m_lViewStride = pitch;  // the renderer's own proposal, or none
}

STDMETHODIMP CStrandelOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (m_pOwner == nullptr) return S_FALSE;
    CAutoLock lock(&m_pOwner->m_csQueue);
    // Anything else (another compression, another size, no header) would be
    // taken and then never written, so it is refused and the pitch in force
    // stays.
    if (!m_pOwner->IsPitchProposal(*pmt)) {
        STRANDEL_TRACE("output pin", this, "QueryAccept",
                       "refused, not a layout of the picture delivered: %s; input %s",
                       strandel_trace::Describe(pmt).c_str(),
                       m_pOwner->m_bInputConnected
                           ? strandel_trace::Describe(&m_pOwner->m_mtInput).c_str()
                           : "not connected");
        return S_FALSE;
    }
    BITMAPINFOHEADER bih;
    ReadVideoHeader(pmt, &bih);  // found by IsPitchProposal already
    m_pOwner->SetRendererFrameSize(AbsoluteLong(bih.biWidth), AbsoluteLong(bih.biHeight));
    return S_OK;
}

STDMETHODIMP CStrandel::SetOutputMediaType(const AM_MEDIA_TYPE* pmt) {
    // The caller's structure is a bare AM_MEDIA_TYPE: a deep copy, made
    // before the lock (one without its block if memory runs out, recorded
    // all the same: the frame copy then refuses each frame until a
    // complete type is recorded).
    CMediaType type;
    if (pmt != nullptr) type = *pmt;
    CAutoLock lock(&m_csQueue);
    m_dwTypeFlags &= ~kOutputRecorded;
    // A null pmt clears the recorded bit and keeps the last type.
    if (pmt == nullptr) return S_OK;
    m_mtOutput.Swap(type);  // the old type is freed with `type`, after the lock
    m_dwTypeFlags |= kOutputRecorded;
    return S_OK;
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
