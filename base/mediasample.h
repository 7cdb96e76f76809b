// CMediaSample: one buffer of a CMemAllocator and the properties of the data
// in it (times, flags, length, media type).
//
// The allocator creates its samples at Commit and hands them out from
// GetBuffer with one reference. The last Release gives the sample back to the
// allocator, which resets its properties and may hand it out again. Between
// GetBuffer and that Release the sample belongs to one holder at a time, so
// its properties need no lock; only the reference count is shared, and it is
// atomic.
#pragma once

#include <atomic>

#include "base/platform.h"

class CMemAllocator;

class CMediaSample : public IMediaSample2 {
public:
    // buffer: size bytes owned by allocator, valid while this sample lives.
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);
    // Called by the allocator when it frees its memory (its lock held, the
    // sample on its free list). Frees a media type still attached.
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown. Any thread. Answers IUnknown, IMediaSample and IMediaSample2.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Any thread; the count is the sample's own, not the allocator's.
    STDMETHODIMP_(ULONG) AddRef() override;
    // Any thread. The last reference gives the sample back to its allocator;
    // releasing a sample that holds no reference does nothing and returns 0.
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample. Called by the sample's current holder (a pin, on its
    // streaming thread), no lock held. HRESULTs as documented per method.

    // E_POINTER for null, else the buffer start (aligned as the allocator
    // was asked).
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    // The buffer's size in bytes.
    STDMETHODIMP_(LONG) GetSize() override;
    // VFW_E_SAMPLE_TIME_NOT_SET with no time; VFW_S_NO_STOP_TIME with only
    // a start (the end reads as start + 1); S_OK with both. E_POINTER for a
    // null start; a null end is allowed.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // A null start clears both times; a null end sets only the start.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // S_OK when set, S_FALSE when not.
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    // Bytes of valid data; GetBuffer sets it to the size.
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW above GetSize(), E_INVALIDARG below 0.
    STDMETHODIMP SetActualDataLength(LONG length) override;
    // S_FALSE and *pp null when the type did not change; else S_OK and a
    // copy to free with DeleteMediaType. E_POINTER, E_OUTOFMEMORY.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // Null clears the type; else keeps a deep copy (E_OUTOFMEMORY keeps the
    // previous type).
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    // VFW_E_MEDIA_TIME_NOT_SET when none; E_POINTER unless both pointers.
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    // Both null clears; both set sets; one null is E_POINTER.
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2: every property at once, with the per-frame flags of the
    // media type (dwTypeSpecificFlags: field order, repeat field, ...).
    // GetProperties copies the first cbProperties bytes (at most the whole
    // structure; cbData tells how many); pMediaType points at the sample's
    // own type, valid while the sample is held. SetProperties needs at least
    // the fields up to tStop (E_INVALIDARG); the media type is taken only
    // when pMediaType is supplied (AM_SAMPLE_TYPECHANGED set: that type,
    // clear: none); pbBuffer and cbBuffer are the sample's and ignored.
    // E_POINTER for null properties.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

private:
    friend class CMemAllocator;

    // Called by the allocator as it hands the sample out (one reference,
    // clean properties, all of the buffer valid).
    void PrepareForUse();
    // Called by the allocator when the sample comes back: clears every
    // property and hands over the media type (null if none) for the caller
    // to delete outside its lock.
    AM_MEDIA_TYPE* ResetProperties();

    CMemAllocator* const m_pAllocator;
    BYTE* const m_pBuffer;
    const LONG m_cbBuffer;

    // Any thread.
    std::atomic<LONG> m_cRef{0};
    // Guarded by the allocator's lock: true from GetBuffer until the sample
    // is back on the free list.
    bool m_outstanding = false;

    // The rest belongs to the sample's current holder.
    LONG m_cbActual = 0;
    bool m_syncPoint = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    bool m_startValid = false;
    bool m_stopValid = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    bool m_mediaTimeValid = false;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaStop = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    DWORD m_dwStreamId = 0;  // AM_STREAM_MEDIA
    AM_MEDIA_TYPE* m_pMediaType = nullptr;  // CreateMediaType copy or null
};
