// Windows' renderers and decoders as Wine's parts never show them, played
// on the harness's TestRenderer and TestSource.
//
// VmrLike makes a TestRenderer behave as the documented VMR-7 and VMR-9
// protocol does on Windows, whose surfaces are wider than the picture:
//   - it asks for surfaces of its stride (GetAllocatorRequirements);
//   - once its allocator is agreed (NotifyAllocator) it proposes its stride
//     to the upstream pin through QueryAccept (the connection type with the
//     stride in biWidth) and, when that is taken, puts that type on the
//     first sample it hands out;
//   - a sample that arrives with a new picture (a decoder's resolution
//     change) is answered with the new picture at its stride on the next
//     sample it hands out;
//   - SwitchSurface is the old Video Renderer's surface switch: the next
//     sample carries the picture at another pitch, announced by nothing else.
// Frames are then checked at the one pitch in force for each (PitchesInForce).
//
// DecoderLike plays a hardware decoder on a TestSource: its types are coded
// frames (rows and lines rounded up to 16) with rcSource naming the
// picture, it attaches its current type to every sample, changed or not,
// and a resolution change asks the peer's QueryAccept first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/critsec.h"
#include "tests/harness/media_types.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"

namespace harness {

class VmrLike : public std::enable_shared_from_this<VmrLike> {
public:
    // Gives `renderer` the behaviour above, its stride the frame width
    // rounded up to strideAlign pixels, its surfaces surfaceBytes each (0: a
    // frame of the connection type at its stride). The renderer must offer
    // its own allocator (its default); the hooks hold the object.
    static std::shared_ptr<VmrLike> Attach(TestRenderer* renderer, LONG strideAlign,
                                           LONG surfaceBytes = 0);

    LONG StrideFor(LONG width) const;
    // The next sample handed out carries the picture at `pitch`.
    void SwitchSurface(LONG pitch);
    // Refusing: every type is turned down (connections and QueryAccept).
    void SetRefusing(bool refusing);

private:
    VmrLike(TestRenderer* renderer, LONG strideAlign, LONG surfaceBytes);
    HRESULT OnAccept(const AM_MEDIA_TYPE& mt);
    void OnAllocatorAgreed(IMemAllocator* allocator);
    void OnTypedSample(const AM_MEDIA_TYPE& mt);
    // The current picture at `pitch`, as it goes on a sample.
    TestMediaType AtPitch(LONG pitch) const;
    void PutOnNextSample(const TestMediaType& type);

    TestRenderer* const m_renderer;  // outlives us: its hooks hold us
    const LONG m_strideAlign;
    const LONG m_surfaceBytes;
    mutable CCritSec m_lock;  // guards everything below
    bool m_refusing = false;
    TestMediaType m_picture;  // the picture shown, in its own layout
    TestMediaType m_lastPut;  // the type last put on a sample (echoed back)
};

// The pitch (pixels) each received sample is laid out at: the biWidth of a
// type it carries, else the one before it, starting from `initial`.
std::vector<LONG> PitchesInForce(const std::vector<ReceivedSample>& received, LONG initial);

class DecoderLike {
public:
    // sampleSize: as for CodedType; room for the largest frame it changes to.
    DecoderLike(TestSource* source, DWORD fourcc, LONG width, LONG height, ULONG sampleSize = 0);

    // The coded frame of a width x height picture: 16-aligned, rcSource the
    // picture, VIDEOINFOHEADER2, fixed-size samples of `sampleSize` bytes (0:
    // the coded frame's).
    static TestMediaType CodedType(DWORD fourcc, LONG width, LONG height, ULONG sampleSize = 0);

    const TestMediaType& Type() const { return m_type; }
    // One coded frame made from seed, with the current type attached.
    HRESULT Push(uint32_t seed);
    // The bytes Push(seed) sends in the current type.
    std::vector<BYTE> Frame(uint32_t seed) const;
    // Asks the peer's QueryAccept; S_OK: the next Push is in the new type.
    // Otherwise the answer, and the old type stays.
    HRESULT ChangeResolution(LONG width, LONG height, ULONG sampleSize = 0);

private:
    TestSource* const m_source;
    TestMediaType m_type;
};

}  // namespace harness
