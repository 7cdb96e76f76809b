/*
 * Manages the two resources a media type owns, a format block in task memory and a reference on
 * pUnk. Deep copies all go through CopyMediaType, which CreateMediaType wraps for task-memory
 * structures and Set wraps for the class, its constructors and its assignments. FreeMediaType is
 * the counterpart that lets go of both. Methods that replace the block allocate the new one before
 * freeing the old, so a failed allocation leaves the type as it was.
 */
#include "base/mediatype.h"

#include <cstring>

namespace {

// A block is present only when both fields say so; a foreign type claiming a
// length with no pointer (or the reverse) is treated as having none.
bool HasBlock(const AM_MEDIA_TYPE& mt) { return mt.cbFormat != 0 && mt.pbFormat != nullptr; }

// A block that fails HasBlock counts as length 0, so cbFormat 40 with a null pbFormat equals a
// type with no format at all, and memcmp never sees a null pointer.
bool BlocksEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const ULONG alen = HasBlock(a) ? a.cbFormat : 0;
    const ULONG blen = HasBlock(b) ? b.cbFormat : 0;
    if (alen != blen) return false;
    return alen == 0 || std::memcmp(a.pbFormat, b.pbFormat, alen) == 0;
}

// Overwrites the pointers without freeing them, so the caller must have released the block and
// pUnk first.
void SetDefaults(AM_MEDIA_TYPE& mt) {
    std::memset(&mt, 0, sizeof(mt));
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
}

// A zeroed task-memory block, or null.
BYTE* AllocZeroed(ULONG length) {
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (p) std::memset(p, 0, length);
    return p;
}

}  // namespace

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    // Tests the pointer alone rather than HasBlock, because a block whose cbFormat is 0 still has
    // to be freed.
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk) {
        // Cleared before the release so a re-entrant look at mt sees no pUnk.
        IUnknown* unk = mt.pUnk;
        mt.pUnk = nullptr;
        unk->Release();
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (!dst || !src) return E_POINTER;
    if (dst == src) return E_INVALIDARG;
    *dst = *src;
    if (dst->pUnk) dst->pUnk->AddRef();
    // The plain assignment left dst pointing at src's block. Clearing it before any return keeps a
    // later FreeMediaType on dst from freeing memory that src owns.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
    if (!HasBlock(*src)) return S_OK;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, src->pbFormat, src->cbFormat);
    dst->pbFormat = block;
    dst->cbFormat = src->cbFormat;
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
    if (!src) return nullptr;
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    // The new memory is uninitialised, which works because CopyMediaType overwrites it without
    // reading it. Only the block allocation can fail here, and by then every field is set, so
    // deleting mt is valid.
    if (FAILED(CopyMediaType(mt, src))) {
        DeleteMediaType(mt);  // drops the pUnk reference the copy took
        return nullptr;
    }
    return mt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE() { SetDefaults(*this); }

void CMediaType::Swap(CMediaType& other) noexcept {
    // Base references make these plain structure assignments; through CMediaType they would be
    // deep copies. Ownership moves with the pointers, so no AddRef is needed.
    AM_MEDIA_TYPE& mine = *this;
    AM_MEDIA_TYPE& theirs = other;
    const AM_MEDIA_TYPE held = mine;
    mine = theirs;
    theirs = held;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& src) : AM_MEDIA_TYPE() {
    SetDefaults(*this);
    Set(src);  // on failure the copy simply has no block, as documented
}

CMediaType::CMediaType(const CMediaType& src) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(src)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& src) {
    Set(src);  // out-of-memory leaves a type without a block; Set reports it
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& src) {
    // The cast selects the other overload; without it this operator would call itself without end.
    return *this = static_cast<const AM_MEDIA_TYPE&>(src);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& src) {
    if (&src == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    // Copy before freeing, so a src that shares our block or pUnk (a shallow
    // copy of us) stays readable throughout.
    AM_MEDIA_TYPE copy;
    const HRESULT hr = CopyMediaType(&copy, &src);
    FreeMediaType(*this);
    // The bare structure has no destructor, so this hands its block and pUnk reference to this
    // object. It runs on failure too, when the copy has no block.
    static_cast<AM_MEDIA_TYPE&>(*this) = copy;
    return hr;
}

// Sample size, the fixed-size and compression flags and pUnk take no part, so types differing only
// in those are equal.
bool CMediaType::operator==(const AM_MEDIA_TYPE& other) const {
    return majortype == other.majortype && subtype == other.subtype &&
           formattype == other.formattype && BlocksEqual(*this, other);
}

bool CMediaType::IsValid() const { return !(majortype == GUID_NULL); }

void CMediaType::SetType(const GUID* type) {
    if (type) majortype = *type;
}

void CMediaType::SetSubtype(const GUID* type) {
    if (type) subtype = *type;
}

void CMediaType::SetFormatType(const GUID* type) {
    if (type) formattype = *type;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    if (!format) return false;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return false;
    std::memcpy(block, format, length);
    // Freed only after the copy, so format may point into the current block.
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // The kept block still holds its old bytes; a caller that needs zeroes must clear it.
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* block = AllocZeroed(length);
    if (!block) return nullptr;
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* block = AllocZeroed(length);
    if (!block) return nullptr;
    // Growing from 40 to 88 bytes copies 40 and leaves 48 zero; shrinking from 88 to 40 copies the
    // first 40. Pointers obtained earlier from Format() are stale afterwards.
    if (HasBlock(*this)) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    SetDefaults(*this);
}

// A variable-size type filled in elsewhere may still carry a non-zero lSampleSize, which is
// ignored here.
ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG size) {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
    lSampleSize = 0;
}

void CMediaType::SetTemporalCompression(BOOL compressed) {
    bTemporalCompression = compressed ? TRUE : FALSE;
}

// GUID_NULL is a wildcard in partial only. A partial with just a major type accepts any subtype
// and format under it, but a partial that sets a subtype does not match a type whose own subtype
// is GUID_NULL.
bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (!partial) return true;
    if (!(partial->majortype == GUID_NULL) && !(partial->majortype == majortype)) return false;
    if (!(partial->subtype == GUID_NULL) && !(partial->subtype == subtype)) return false;
    if (!(partial->formattype == GUID_NULL)) {
        if (!(partial->formattype == formattype)) return false;
        // A format type without a block leaves the block unconstrained.
        if (HasBlock(*partial) && !BlocksEqual(*this, *partial)) return false;
    }
    return true;
}

// Independent of IsValid, which looks at the major type alone: a type with only its major type set
// is both valid and partially specified.
bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}
