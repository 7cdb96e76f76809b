// Two small filters built on the kit, for proving it in a real graph:
// a push source with one output pin, and a transform that copies bytes.
#pragma once

#include <cstring>
#include <vector>

#include "base/basefilter.h"
#include "base/outputpin.h"
#include "base/transform.h"

// {7C1E3F36-5F0B-4E8A-9D65-1B2C3D4E5F60}, test-only identifiers.
static const GUID CLSID_KitTestSource = {0x7c1e3f36, 0x5f0b, 0x4e8a,
                                         {0x9d, 0x65, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60}};
static const GUID CLSID_KitTestCopy = {0x7c1e3f36, 0x5f0b, 0x4e8a,
                                       {0x9d, 0x65, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x61}};

// A FOURCC is stored low byte first: 0x59, 0x55, 0x59, 0x32 spell Y, U, Y, 2 in memory.
constexpr DWORD kFourccYUY2 = 0x32595559;
constexpr DWORD kFourccYV12 = 0x32315659;

// A video type of width x height in YUY2 or YV12, with a VIDEOINFOHEADER or
// (vih2) a VIDEOINFOHEADER2 format block.
inline CMediaType MakeKitVideoType(LONG width, LONG height, DWORD fourcc = kFourccYUY2,
                                   bool vih2 = false) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(fourcc == kFourccYV12 ? &MEDIASUBTYPE_YV12 : &MEDIASUBTYPE_YUY2);
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = fourcc == kFourccYV12 ? 12 : 16;
    bih.biCompression = fourcc;
    // YUY2 takes two bytes per pixel and YV12 one and a half, so 64 x 48 gives 6144 or 4608 bytes.
    // Multiplying by 3 before halving keeps the integer division from dropping the half too early.
    // Width and height must be positive, as the result is cast to an unsigned size.
    bih.biSizeImage = static_cast<DWORD>(fourcc == kFourccYV12 ? width * height * 3 / 2
                                                               : width * height * 2);
    if (vih2) {
        VIDEOINFOHEADER2 vih = {};
        vih.bmiHeader = bih;
        mt.SetFormatType(&FORMAT_VideoInfo2);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    } else {
        VIDEOINFOHEADER vih = {};
        vih.bmiHeader = bih;
        mt.SetFormatType(&FORMAT_VideoInfo);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    }
    // The source and copy filters below size their buffers from this value and do not work it out
    // again from the format block.
    mt.SetSampleSize(bih.biSizeImage);
    return mt;
}

// Offers one fixed type and has no thread of its own: a frame moves only when the caller runs
// PushFrame.
class CKitSourcePin : public CBaseOutputPin {
public:
    CKitSourcePin(CBaseFilter* filter, CCritSec* lock, const CMediaType& mt)
        : CBaseOutputPin(L"kit source pin", filter, lock, nullptr, L"Out"),
          m_Offered(mt) {}

    // Compares the three GUIDs only, not the format block. S_FALSE is a success code, so a caller
    // must test for S_OK and not use SUCCEEDED.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return (pmt->majortype == m_Offered.majortype && pmt->subtype == m_Offered.subtype &&
                pmt->formattype == m_Offered.formattype)
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_Offered;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 2;
        props->cbBuffer = static_cast<LONG>(m_Offered.GetSampleSize());
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = alloc->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // The allocator may grant other sizes than requested. A larger buffer will do, but a
        // smaller one is refused because PushFrame fills the full sample size.
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }

    // Sends one frame whose bytes all equal `value`.
    HRESULT PushFrame(BYTE value) {
        ComPtr<IMediaSample> sample;
        // Without flags the call may wait for a free buffer, so frames that downstream still holds
        // can stall the caller.
        HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);  // a buffer of ours always has memory
        const LONG size = static_cast<LONG>(m_Offered.GetSampleSize());
        std::memset(p, value, static_cast<size_t>(size));
        sample->SetActualDataLength(size);  // within the buffer by construction
        sample->SetSyncPoint(TRUE);
        // A downstream refusal reaches the caller as this result. The local reference is dropped
        // on return.
        return Deliver(sample.get());
    }

private:
    CMediaType m_Offered;
};

class CKitSource : public CBaseFilter {
public:
    explicit CKitSource(const CMediaType& mt)
        : CBaseFilter(L"kit source", nullptr, &m_Lock, CLSID_KitTestSource),
          m_Pin(this, &m_Lock, mt) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CKitSourcePin* Pin() { return &m_Pin; }

private:
    // Declared before the pin, so the lock is constructed before the pin receives its address and
    // is destroyed after it.
    CCritSec m_Lock;
    CKitSourcePin m_Pin;
};

// Copies each frame unchanged into the downstream buffer.
class CKitCopy : public CTransformFilter {
public:
    CKitCopy() : CTransformFilter(L"kit copy", nullptr, CLSID_KitTestCopy) {}

    // Never reset, so the count runs on across stop and run: 100 frames and then 10 more give 110.
    LONG frames = 0;  // streaming thread only

    HRESULT CheckInputType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The bytes are not converted, so the output type must equal the input type.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The only type offered is the input pin's current one, so the input has to be connected
    // before the output.
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_pInput->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 1;
        props->cbBuffer = static_cast<LONG>(m_pInput->CurrentMediaType().GetSampleSize());
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = alloc->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = in->GetActualDataLength();
        // Both pointers start as null, so a failed GetPointer that leaves them untouched is caught
        // here too. Refused frames are neither copied nor counted.
        if (!src || !dst || n > out->GetSize()) return E_UNEXPECTED;
        std::memcpy(dst, src, static_cast<size_t>(n));
        out->SetActualDataLength(n);  // fits: checked above
        ++frames;
        return S_OK;
    }
};
