// CMediaType: an AM_MEDIA_TYPE that owns its format block and pUnk, plus the
// free functions that manage bare AM_MEDIA_TYPE structures.
//
// Media types arrive from other filters, so nothing here trusts cbFormat and
// pbFormat to agree: a block is only read when both say it is there. No
// function throws; running out of memory is reported through return values.
#pragma once

#include "base/platform.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    // All GUIDs GUID_NULL, no format, fixed-size samples of one byte.
    CMediaType();
    // Deep copies; on out-of-memory the copy has no format block. Use Set()
    // to learn whether the block was copied.
    CMediaType(const AM_MEDIA_TYPE& src);  // NOLINT: converts like the SDK's
    CMediaType(const CMediaType& src);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& src);
    CMediaType& operator=(const CMediaType& src);

    // Exchanges the two types, blocks and pUnk included; allocates nothing
    // and frees nothing, so it can run under a lock.
    void Swap(CMediaType& other) noexcept;

    // Replaces this type with a deep copy of src. S_OK, or E_OUTOFMEMORY
    // when the format block could not be duplicated (this is then left with
    // src's fields but cbFormat 0 and no block).
    HRESULT Set(const AM_MEDIA_TYPE& src);

    // Same major type, subtype, format type and format bytes. Takes the bare
    // struct so comparing with one needs no temporary copy.
    bool operator==(const AM_MEDIA_TYPE& other) const;
    bool operator!=(const AM_MEDIA_TYPE& other) const { return !(*this == other); }

    // A type is usable once its major type is known.
    bool IsValid() const;

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }

    // A null GUID pointer is ignored.
    void SetType(const GUID* type);
    void SetSubtype(const GUID* type);
    void SetFormatType(const GUID* type);

    // Copies length bytes into a new block. false (type unchanged) when
    // memory runs out or format is null with a non-zero length; a zero
    // length removes the block.
    bool SetFormat(const BYTE* format, ULONG length);
    // A zeroed block of length bytes, replacing the old one; the existing
    // block is kept when it already has that length. Null (type unchanged)
    // on out-of-memory. A zero length removes the block and returns null.
    BYTE* AllocFormatBuffer(ULONG length);
    // Like AllocFormatBuffer, but keeps the leading bytes of the old block;
    // bytes beyond the old length are zeroed.
    BYTE* ReallocFormatBuffer(ULONG length);
    // Frees the block: cbFormat 0, pbFormat null.
    void ResetFormatBuffer();
    // Frees the block and pUnk and returns to the default-constructed state.
    void InitMediaType();

    bool IsFixedSize() const { return bFixedSizeSamples != FALSE; }
    bool IsTemporalCompressed() const { return bTemporalCompression != FALSE; }
    // lSampleSize for fixed-size samples, else 0.
    ULONG GetSampleSize() const;
    // Marks samples fixed-size with the given size.
    void SetSampleSize(ULONG size);
    // Marks samples variable-size (lSampleSize 0).
    void SetVariableSize();
    void SetTemporalCompression(BOOL compressed);

    // True when every GUID that partial sets (not GUID_NULL) equals ours and,
    // if partial carries a format block, the blocks are equal. A null
    // partial matches anything.
    bool MatchesPartial(const CMediaType* partial) const;
    // True when the major type, subtype or format type is GUID_NULL.
    bool IsPartiallySpecified() const;
};

// Frees the format block and releases pUnk; both fields end up zero/null.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree of the structure itself. Null-safe.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A CoTaskMemAlloc'd deep copy of src, or null (src null or no memory).
// Release it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Deep copies src into dst, whose previous contents are overwritten without
// being freed. E_POINTER for a null argument, E_INVALIDARG when both are the
// same structure, E_OUTOFMEMORY when the block could not be duplicated (dst
// then holds src's other fields, pUnk referenced, but no block).
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
