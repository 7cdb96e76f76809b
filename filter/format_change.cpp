// Types that change while the filter streams.
//
// A decoder or splitter that changes the frame size mid-stream first asks
// our input pin's QueryAccept, then attaches the new type to the next sample
// it sends. No frame may ever be laid out with a geometry other than its
// own, so a change of geometry is followed only when it can be done soundly:
//   - the new type is one the input takes (YUY2 or YV12 with a header);
//   - the renderer accepts the matching output type (the new picture in its
//     own layout) through QueryAccept on its pin, as DirectShow's dynamic
//     format changes go, and its buffers hold a frame of it.
// Then the frames held go out first, with their own geometry; the new type
// becomes the input's and the output's from this frame on; the renderer's
// pitch is forgotten (it was for the old picture); the next delivered
// sample carries the new output type; and the private buffers are sized
// again when they are too small (the line refills from empty). Otherwise
// the input refuses the change cleanly: QueryAccept answers S_FALSE and a
// sample carrying the type is refused (VFW_E_INVALIDMEDIATYPE) without
// latching an error, so the stream goes on in the old type.
//
// A type that describes the same picture as the current input (a source
// that attaches its type to the first sample after a seek) is no change.
#include "base/comptr.h"
#include "base/mediatype.h"
#include "filter/strandel.h"
#include "filter/trace.h"
#include "filter/video_header.h"

namespace {

// The same picture in the same layout: nothing about the frames changes.
bool SameGeometry(const CMediaType& a, const CMediaType& b) {
    BITMAPINFOHEADER x;
    BITMAPINFOHEADER y;
    if (!ReadVideoHeader(&a, &x) || !ReadVideoHeader(&b, &y)) return false;
    return x.biWidth == y.biWidth && DescribesPicture(a, b) && DescribesPicture(b, a);
}

}  // namespace

bool CStrandel::PlanFormatChange(const CMediaType& input, CMediaType* output) {
    if (CheckInputType(&input) != S_OK) return false;
    const ComPtr<IPin> renderer = m_pOutput->Peer();
    if (!renderer) return false;
    *output = input;  // the new picture, in its own layout
    if (output->pbFormat == nullptr) return false;  // out of memory
    {
        CAutoLock lock(&m_csQueue);
        if (LaidOutFrameBytes(*output) > m_cbOutputBuffer) return false;
    }
    // Outside our locks: the renderer may call back into us.
    return renderer->QueryAccept(output) == S_OK;
}

bool CStrandel::AcceptsInputType(const CMediaType& mt) {
    if (CheckInputType(&mt) != S_OK) return false;
    {
        CAutoLock lock(&m_csQueue);
        if (!m_bInputConnected || !m_bOutputConnected) {
            // Nothing to keep consistent with downstream yet.
            return !m_bOutputConnected || CheckTransform(&mt, &m_mtOutput) == S_OK;
        }
        if (SameGeometry(mt, m_mtInput)) return true;
    }
    CMediaType output;
    return PlanFormatChange(mt, &output);
}

HRESULT CStrandel::FollowFormatChange(IMediaSample* pIn) {
    AM_MEDIA_TYPE* raw = nullptr;
    if (pIn->GetMediaType(&raw) != S_OK || raw == nullptr) {
        DeleteMediaType(raw);  // null-safe
        return S_OK;  // no type: the frame is of the current one
    }
    CMediaType input(*raw);
    DeleteMediaType(raw);
    {
        CAutoLock lock(&m_csQueue);
        if (SameGeometry(input, m_mtInput)) return S_OK;
    }
    CMediaType output;
    if (!PlanFormatChange(input, &output)) {
        STRANDEL_TRACE("filter", this, "Receive",
                       "format change refused (the renderer or its buffers cannot take it): %s",
                       strandel_trace::Describe(&input).c_str());
        return VFW_E_INVALIDMEDIATYPE;
    }

    DrainHeld();  // the old frames, in the old geometry
    // The pins describe their connections as they now run. While streaming
    // nothing else writes their types (connections change only when
    // stopped), so the streaming thread may.
    m_pInput->CBasePin::SetMediaType(&input);
    m_pOutput->CBasePin::SetMediaType(&output);
    bool setUp = false;
    {
        CAutoLock lock(&m_csQueue);
        m_mtInput = input;
        m_mtOutput = output;
        m_dwTypeFlags |= kInputRecorded | kOutputRecorded;
        m_bOutputTypePending = true;
        SetRendererFrameSize(0, 0);
        CAutoLock allocatorLock(&m_csAllocator);
        setUp = m_lBufferCount > 0 && !PrivateLineReady();
    }
    // A failed setup starves the line (counted) until a setting or a
    // connection sets it up again; the stream itself goes on.
    if (setUp) SetupPrivateAllocator();
    return S_OK;
}
