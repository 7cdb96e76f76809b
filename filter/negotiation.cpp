// Media types: what each pin takes, what the output proposes, the recorded
// types the frame copy works from, and the renderer's buffer size.
//
// The input takes video with a video header of a format in the table
// (formats.h): YUY2 and YV12 always, the others once turned on. The output
// takes
// only a type that describes the input's picture: the same compression,
// frame height, visible rectangle (a decoder's cropped rcSource included),
// aspect ratio and interlacing; its row pitch may be wider (biWidth). By
// default it proposes the input's own type, which always describes its own
// picture.
#include <algorithm>
#include <cstdint>

#include "filter/formats.h"
#include "filter/strandel.h"
#include "filter/trace.h"
#include "filter/video_header.h"

namespace {

// What a variable-size input asks of the renderer's allocator at least.
constexpr LONG kVariableSampleBuffer = 100000;
// A renderer may keep the frame it shows (to repaint it), so the stream
// needs one more buffer than that to go on.
constexpr LONG kMinOutputBuffers = 2;

}  // namespace

namespace {

// Why the input would not take mt with `formats` on, or null when it would.
const char* InputTypeProblem(const CMediaType& mt, DWORD formats) {
    if (mt.formattype != FORMAT_VideoInfo && mt.formattype != FORMAT_VideoInfo2) {
        return "not a video header format";
    }
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(&mt, &bih)) return "format block shorter than its header";
    if (TakesFormat(bih, formats)) return nullptr;
    if (FindFormat(bih) != nullptr) {
        return "a format taken only once turned on through IStrandelFormats";
    }
    return formats == 0 ? "compression neither YUY2 nor YV12"
                        : "compression neither YUY2 nor YV12 nor a format turned on";
}

}  // namespace

HRESULT CStrandel::CheckInputType(const CMediaType* mtIn) {
    if (mtIn == nullptr) return E_POINTER;
    const char* problem = InputTypeProblem(*mtIn, m_dwInputFormats.load());
    if (problem == nullptr) return S_OK;
    STRANDEL_TRACE("filter", this, "CheckInputType", "refused (%s): %s", problem,
                   strandel_trace::Describe(mtIn).c_str());
    return E_INVALIDARG;
}

HRESULT CStrandel::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (mtIn == nullptr || mtOut == nullptr) return E_POINTER;
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr)) return hr;
    hr = CheckInputType(mtOut);
    if (FAILED(hr)) return hr;
    return DescribesPicture(*mtIn, *mtOut) ? S_OK : E_INVALIDARG;
}

HRESULT CStrandelOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (m_pOwner == nullptr) return E_FAIL;
    if (pmt == nullptr) return E_POINTER;
    // The filter's record, not the input pin: this may run on any thread.
    CAutoLock lock(&m_pOwner->m_csQueue);
    if (!m_pOwner->m_bInputConnected) {
        STRANDEL_TRACE("output pin", this, "CheckMediaType", "refused: the input is not connected");
        return E_INVALIDARG;
    }
    const HRESULT hr = m_pOwner->CheckTransform(&m_pOwner->m_mtInput, pmt);
    if (hr != S_OK) {
        STRANDEL_TRACE("output pin", this, "CheckMediaType",
                       "refused 0x%08lx, not the input's picture: %s; input %s",
                       static_cast<unsigned long>(hr), strandel_trace::Describe(pmt).c_str(),
                       strandel_trace::Describe(&m_pOwner->m_mtInput).c_str());
    }
    return hr;
}

HRESULT CStrandel::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(&m_csQueue);
    if (!m_bInputConnected) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (pMediaType == nullptr) return E_POINTER;
    // A recorded output type (IStrandel's, or the last connection's) only
    // while it still describes the input's picture: after the source
    // changes, the output proposes the new source's own type.
    const bool recorded = (m_dwTypeFlags & kOutputRecorded) != 0 &&
                          CheckTransform(&m_mtInput, &m_mtOutput) == S_OK;
    // Running out of memory leaves the copy without a format block, which
    // the output pin's check then refuses; nothing to report here.
    *pMediaType = recorded ? m_mtOutput : m_mtInput;
    return S_OK;
}

HRESULT CStrandel::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT && direction != PINDIR_OUTPUT) return E_FAIL;
    // A candidate output type is not recorded: the downstream pin may still
    // refuse it. RecordOutputConnection takes it once the connection stands.
    if (direction == PINDIR_OUTPUT) return S_OK;
    CAutoLock lock(&m_csQueue);
    m_dwTypeFlags &= ~kInputRecorded;
    if (pmt != nullptr) {
        // A copy without its block (out of memory) has no video header; the
        // frame copy then refuses each frame. The bit is set all the same.
        m_mtInput = *pmt;
        m_dwTypeFlags |= kInputRecorded;
    }
    return S_OK;
}

void CStrandel::BeginOutputConnection() {
    CAutoLock lock(&m_csQueue);
    SetRendererFrameSize(0, 0);
}

void CStrandel::RecordOutputConnection(const CMediaType& type) {
    CAutoLock lock(&m_csQueue);
    m_mtOutput = type;
    m_dwTypeFlags |= kOutputRecorded;
    m_bOutputConnected = true;
    m_bOutputTypePending = false;
    // A pitch the renderer proposed while this connection was being made
    // (as the allocator was agreed) is this connection's: kept.
}

HRESULT CStrandel::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    if (pAllocator == nullptr || pProp == nullptr) return E_POINTER;
    int64_t size = 0;
    {
        CAutoLock lock(&m_csQueue);
        if (!m_bInputConnected) return E_UNEXPECTED;
        // The kit's old rule: the input's sample size, or 100000 bytes for
        // variable-size samples. Kept where it asks for more.
        if (m_mtInput.bFixedSizeSamples) {
            size = m_mtInput.lSampleSize;
        } else {
            size = kVariableSampleBuffer;
        }
    }
    // One frame of the type being agreed, at its layout (the output pin's
    // type; the filter lock the caller holds keeps it steady).
    size = std::max(size, LaidOutFrameBytes(m_pOutput->CurrentMediaType()));
    size = std::max<int64_t>(size, pProp->cbBuffer);  // the renderer's own minimum
    if (size > INT32_MAX) {  // no LONG buffer can hold it
        STRANDEL_TRACE("filter", this, "DecideBufferSize", "refused: a frame of %lld bytes",
                       static_cast<long long>(size));
        return E_FAIL;
    }
    pProp->cbBuffer = static_cast<LONG>(size);
    const LONG least = std::max(pProp->cBuffers, kMinOutputBuffers);
    LONG line = 0;
    {
        CAutoLock lock(&m_csQueue);
        line = HoldCapacity();
    }
    // A line of D frames held in the renderer's buffers, beside those it
    // needs itself (one_copy_line.cpp); fewer granted are kept, and the
    // line holds what does not fit in private copies.
    pProp->cBuffers = least + std::min<LONG>(line, INT32_MAX - least);
    // cbAlign and cbPrefix: the renderer's, as the caller passed them.
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    HRESULT hr = pAllocator->SetProperties(pProp, &actual);
    if (pProp->cBuffers > least &&
        (FAILED(hr) || actual.cBuffers < least || actual.cbBuffer < pProp->cbBuffer)) {
        STRANDEL_TRACE("filter", this, "DecideBufferSize",
                       "the line's %ld buffers not granted (0x%08lx, %ld of %ld bytes): asking %ld",
                       static_cast<long>(pProp->cBuffers), static_cast<unsigned long>(hr),
                       static_cast<long>(actual.cBuffers), static_cast<long>(actual.cbBuffer),
                       static_cast<long>(least));
        pProp->cBuffers = least;
        hr = pAllocator->SetProperties(pProp, &actual);
    }
    if (FAILED(hr)) {
        STRANDEL_TRACE("filter", this, "DecideBufferSize",
                       "the renderer's allocator refused %ld buffers of %ld bytes: 0x%08lx",
                       static_cast<long>(pProp->cBuffers), static_cast<long>(pProp->cbBuffer),
                       static_cast<unsigned long>(hr));
        return hr;
    }
    if (actual.cBuffers < least || actual.cbBuffer < pProp->cbBuffer) {
        STRANDEL_TRACE("filter", this, "DecideBufferSize",
                       "asked %ld buffers of %ld bytes, granted %ld of %ld",
                       static_cast<long>(pProp->cBuffers), static_cast<long>(pProp->cbBuffer),
                       static_cast<long>(actual.cBuffers), static_cast<long>(actual.cbBuffer));
        return E_FAIL;
    }
    CAutoLock lock(&m_csQueue);
    m_cbOutputBuffer = actual.cbBuffer;
    m_lOutputBuffers = actual.cBuffers;
    m_lRendererShare = least;
    return S_OK;
}
