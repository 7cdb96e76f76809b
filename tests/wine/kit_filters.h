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

// A YUY2 video type with a VIDEOINFOHEADER of width x height.
inline CMediaType MakeKitVideoType(LONG width, LONG height) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_YUY2);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih = {};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 16;
    vih.bmiHeader.biCompression = 0x32595559;  // YUY2
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 2);
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    mt.SetSampleSize(vih.bmiHeader.biSizeImage);
    return mt;
}

class CKitSourcePin : public CBaseOutputPin {
public:
    CKitSourcePin(CBaseFilter* filter, CCritSec* lock, const CMediaType& mt)
        : CBaseOutputPin(L"kit source pin", filter, lock, nullptr, L"Out"),
          m_Offered(mt) {}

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
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }

    // Sends one frame whose bytes all equal `value`.
    HRESULT PushFrame(BYTE value) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);  // a buffer of ours always has memory
        const LONG size = static_cast<LONG>(m_Offered.GetSampleSize());
        std::memset(p, value, static_cast<size_t>(size));
        sample->SetActualDataLength(size);  // within the buffer by construction
        sample->SetSyncPoint(TRUE);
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
    CCritSec m_Lock;
    CKitSourcePin m_Pin;
};

// Copies each frame unchanged into the downstream buffer.
class CKitCopy : public CTransformFilter {
public:
    CKitCopy() : CTransformFilter(L"kit copy", nullptr, CLSID_KitTestCopy) {}

    LONG frames = 0;  // streaming thread only

    HRESULT CheckInputType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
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
        if (!src || !dst || n > out->GetSize()) return E_UNEXPECTED;
        std::memcpy(dst, src, static_cast<size_t>(n));
        out->SetActualDataLength(n);  // fits: checked above
        ++frames;
        return S_OK;
    }
};
