/*
 * Plays both ends of a video chain for tests. On the renderer side, a type accepted while
 * connecting sizes the surfaces and becomes the stored picture, an agreed allocator triggers a
 * stride proposal to the peer, and a sample carrying a new type replaces the picture and queues an
 * answer. The stored picture and the last queued type share one lock, which is released before
 * calls to the renderer, the peer or the allocator. The decoder side keeps one current type that
 * shapes both the frame bytes and the type attached to them.
 */
#include "tests/harness/vmr_like.h"

#include <cstdlib>
#include <cstring>

#include "base/comptr.h"

namespace harness {

namespace {

// The surface formats a VMR takes: the filter's six (RGB at 32 bits).
bool IsSurfaceFormat(const AM_MEDIA_TYPE& mt) {
    const TestMediaType copy(mt);
    const BITMAPINFOHEADER* bih = copy.Bitmap();
    // A type without a bitmap header is refused here, which lets OnAccept dereference Bitmap()
    // further on without a check.
    if (bih == nullptr) return false;
    switch (bih->biCompression) {
        case kFourccYUY2:
        case kFourccYV12:
        case kFourccNV12:
        case kFourccUYVY:
        case kFourccI420:
        case kFourccIYUV:
            return true;
        case kFourccRGB:
            return bih->biBitCount == 32;
        default:
            return false;
    }
}

// Bytes of a frame of mt laid out at `pitch` pixels.
LONG FrameBytesAt(const AM_MEDIA_TYPE& mt, LONG pitch) {
    const TestMediaType copy(mt);
    const BITMAPINFOHEADER* bih = copy.Bitmap();
    if (bih == nullptr) return 0;
    const int64_t rows = std::llabs(bih->biHeight);
    int64_t bytes = rows * 2 * pitch;  // YUY2, UYVY
    const DWORD c = bih->biCompression;
    if (c == kFourccYV12 || c == kFourccI420 || c == kFourccIYUV) {
        // Luma plus two chroma planes of half pitch and half height: 480 rows at pitch 768 give
        // 368640 + 184320 = 552960 bytes.
        bytes = rows * pitch + rows * (pitch / 2);
    } else if (c == kFourccNV12) {
        bytes = rows * pitch + (rows / 2) * pitch;
    } else if (c == kFourccRGB) {
        bytes = rows * 4 * pitch;
    }
    // The product is formed in 64 bits and clamped, since a plain cast to LONG could yield a
    // negative size.
    return bytes > INT32_MAX ? INT32_MAX : static_cast<LONG>(bytes);
}

bool SameBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    // Only the format blocks are compared, and two types without one count as different.
    return a.formattype == b.formattype && a.cbFormat == b.cbFormat && a.pbFormat && b.pbFormat &&
           std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

}  // namespace

std::shared_ptr<VmrLike> VmrLike::Attach(TestRenderer* renderer, LONG strideAlign,
                                         LONG surfaceBytes) {
    std::shared_ptr<VmrLike> vmr(new VmrLike(renderer, strideAlign, surfaceBytes));
    renderer->SetAccept([vmr](const AM_MEDIA_TYPE& mt) { return vmr->OnAccept(mt); });
    SurfaceHooks hooks;
    hooks.allocatorAgreed = [vmr](IMemAllocator* a) { vmr->OnAllocatorAgreed(a); };
    hooks.typedSample = [vmr](const AM_MEDIA_TYPE& mt) { vmr->OnTypedSample(mt); };
    renderer->SetSurfaceHooks(std::move(hooks));
    return vmr;
}

VmrLike::VmrLike(TestRenderer* renderer, LONG strideAlign, LONG surfaceBytes)
    : m_renderer(renderer), m_strideAlign(strideAlign), m_surfaceBytes(surfaceBytes) {}

void VmrLike::SetRefusing(bool refusing) {
    CAutoLock lock(&m_lock);
    m_refusing = refusing;
}

LONG VmrLike::StrideFor(LONG width) const {
    // Integer division rounds up, so the alignment need not be a power of two but must not be
    // zero: 720 at 64 gives 783 / 64 = 12, then 768.
    return (width + m_strideAlign - 1) / m_strideAlign * m_strideAlign;
}

HRESULT VmrLike::OnAccept(const AM_MEDIA_TYPE& mt) {
    {
        CAutoLock lock(&m_lock);
        if (m_refusing) return S_FALSE;
    }
    if (!IsSurfaceFormat(mt)) return S_FALSE;
    // m_picture stays as it is here: an accepted change becomes the picture only once a sample
    // carries it, in OnTypedSample.
    if (m_renderer->IsConnected()) return S_OK;  // a change: it comes on a sample
    // Connecting: surfaces of the stride for this picture.
    const LONG width = TestMediaType(mt).Bitmap()->biWidth;
    ALLOCATOR_PROPERTIES need = {1, 0, 1, 0};
    need.cbBuffer = m_surfaceBytes > 0 ? m_surfaceBytes : FrameBytesAt(mt, StrideFor(width));
    m_renderer->SetRequirements(need);
    CAutoLock lock(&m_lock);
    m_picture = TestMediaType(mt);
    return S_OK;
}

void VmrLike::OnAllocatorAgreed(IMemAllocator* allocator) {
    // Types are queued through the renderer's own allocator, so with another one in use an
    // accepted proposal would never reach a sample.
    if (allocator != static_cast<IMemAllocator*>(m_renderer->Allocator())) return;
    const ComPtr<IPin> peer = m_renderer->Peer();
    if (!peer) return;
    TestMediaType proposal;
    {
        CAutoLock lock(&m_lock);
        proposal = AtPitch(StrideFor(m_picture.Bitmap()->biWidth));
    }
    // Outside our lock: the peer may ask us things back.
    if (peer->QueryAccept(proposal.get()) == S_OK) PutOnNextSample(proposal);
}

void VmrLike::OnTypedSample(const AM_MEDIA_TYPE& mt) {
    TestMediaType next;
    {
        CAutoLock lock(&m_lock);
        // An echo has the stride in biWidth. Taking it for a new picture would lose the real
        // width, 720 turning into 768.
        if (SameBlock(mt, *m_lastPut.get()) || !IsSurfaceFormat(mt)) return;  // our own layout, back
        m_picture = TestMediaType(mt);
        next = AtPitch(StrideFor(m_picture.Bitmap()->biWidth));
    }
    PutOnNextSample(next);
}

void VmrLike::SwitchSurface(LONG pitch) {
    TestMediaType next;
    {
        CAutoLock lock(&m_lock);
        // The pitch is used as given, neither rounded nor offered to the peer first.
        next = AtPitch(pitch);
    }
    PutOnNextSample(next);
}

TestMediaType VmrLike::AtPitch(LONG pitch) const {
    // Callers hold m_lock, and a picture must already be stored. Height and rectangles are kept,
    // so they still describe the picture inside the wider surface.
    TestMediaType type = m_picture;
    type.Bitmap()->biWidth = pitch;
    type.Bitmap()->biSizeImage = static_cast<DWORD>(FrameBytesAt(*type.get(), pitch));
    return type;
}

void VmrLike::PutOnNextSample(const TestMediaType& type) {
    {
        CAutoLock lock(&m_lock);
        // Recorded before the allocator gets the type, so an echo arriving on another thread is
        // already recognised.
        m_lastPut = type;
    }
    m_renderer->Allocator()->PutTypeOnNextSample(type);
}

std::vector<LONG> PitchesInForce(const std::vector<ReceivedSample>& received, LONG initial) {
    std::vector<LONG> pitches;
    LONG pitch = initial;
    for (const ReceivedSample& r : received) {
        // With initial 720 and a type of width 768 on the second of three samples, the result is
        // 720, 768, 768.
        if (r.mediaType && r.mediaType->Bitmap() != nullptr) pitch = r.mediaType->Bitmap()->biWidth;
        pitches.push_back(pitch);
    }
    return pitches;
}

// --- DecoderLike ---

DecoderLike::DecoderLike(TestSource* source, DWORD fourcc, LONG width, LONG height,
                         ULONG sampleSize)
    : m_source(source), m_type(CodedType(fourcc, width, height, sampleSize)) {}

TestMediaType DecoderLike::CodedType(DWORD fourcc, LONG width, LONG height, ULONG sampleSize) {
    // A 1920x1080 picture gets a 1920x1088 frame, while rcSource keeps 1080 lines.
    const LONG codedWidth = (width + 15) / 16 * 16;
    const LONG codedHeight = (height + 15) / 16 * 16;
    VideoTypeOptions opts;
    opts.vih2 = true;
    opts.rcSource = {0, 0, width, height};
    opts.rcTarget = opts.rcSource;
    if (sampleSize > 0) opts.sampleSize = sampleSize;
    return MakeVideoType(fourcc, codedWidth, codedHeight, opts);
}

std::vector<BYTE> DecoderLike::Frame(uint32_t seed) const {
    const BITMAPINFOHEADER* bih = m_type.Bitmap();
    return FrameBytes(bih->biCompression, bih->biWidth, bih->biHeight, seed);
}

HRESULT DecoderLike::Push(uint32_t seed) {
    SampleProps props;
    props.mediaType = m_type.get();
    return m_source->Push(Frame(seed), props);
}

HRESULT DecoderLike::ChangeResolution(LONG width, LONG height, ULONG sampleSize) {
    const TestMediaType next =
        CodedType(m_type.Bitmap()->biCompression, width, height, sampleSize);
    const ComPtr<IPin> peer = m_source->Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = peer->QueryAccept(next.get());
    // S_FALSE is a refusal that SUCCEEDED would let through, hence the exact test. Buffers are not
    // renegotiated, so a larger frame must fit those already agreed or Push returns
    // VFW_E_BUFFER_OVERFLOW.
    if (hr == S_OK) m_type = next;
    return hr;
}

}  // namespace harness
