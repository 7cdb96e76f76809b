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
// latching an error, so the stream goes on in the old type. While stopped
// no sample brings a change: the input's QueryAccept then answers what a
// reconnection with the type would get.
//
// A type that describes the same picture in the same layout as the current
// input is no change: a source that attaches its type to the first sample
// after a seek, or (as decoders do) to every sample, costs nothing.
#include "base/comptr.h"
#include "base/mediatype.h"
#include "filter/strandel.h"
#include "filter/trace.h"
#include "filter/video_header.h"

namespace {

// The same picture in the same layout: nothing about the frames changes.
// Compares in place: a source may attach its type to every sample.
bool SameGeometry(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    BITMAPINFOHEADER x;
    BITMAPINFOHEADER y;
    if (!ReadVideoHeader(&a, &x) || !ReadVideoHeader(&b, &y)) return false;
    return x.biWidth == y.biWidth && DescribesPicture(a, b) && DescribesPicture(b, a);
}

}  // namespace

void CStrandel::AnnounceOutputType(IMediaSample* out, LONG stride) {
    // The renderer accepted the new picture (PlanFormatChange); the type on
    // the sample says how this buffer is laid out, so it carries the pitch
    // the frame was written at when the renderer has proposed one since.
    CMediaType announced = m_mtOutput;
    if (stride != 0) SetRowPitch(&announced, stride);  // false: no header, nothing to say
    out->SetMediaType(&announced);  // a sample that refuses it only goes without it
}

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
    // Stopped, a source changes its type by reconnecting, not by a sample:
    // the answer is the one that reconnection will get, so a source told
    // S_OK is never then left unconnected.
    if (m_State == State_Stopped) return m_pInput->CheckMediaType(&mt) == S_OK;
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
    bool same = false;
    {
        CAutoLock lock(&m_csQueue);
        same = SameGeometry(*raw, m_mtInput);
    }
    if (same) {
        DeleteMediaType(raw);
        return S_OK;  // no change: nobody is asked, nothing drains
    }
    CMediaType input(*raw);
    DeleteMediaType(raw);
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
