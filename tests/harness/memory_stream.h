// MemoryStream: an IStream over a growable byte buffer, for saving and
// loading a filter's settings without files (the host build has no
// CreateStreamOnHGlobal). Read, Write, Seek, SetSize and Stat's size do
// what a file does; the rest answers E_NOTIMPL. Reads past the end return
// what there is (S_FALSE for a short read), as a file does.
#pragma once

#include <atomic>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"

namespace harness {

class MemoryStream final : public IStream {
public:
    static ComPtr<MemoryStream> Create(std::vector<BYTE> bytes = {});

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ISequentialStream
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override;
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream** ppstm) override;

    // For tests: every byte written so far, and the position.
    std::vector<BYTE> Bytes() const;
    void Rewind();

private:
    explicit MemoryStream(std::vector<BYTE> bytes);

    std::atomic<ULONG> m_cRef{0};
    mutable CCritSec m_lock;  // guards the two below
    std::vector<BYTE> m_bytes;
    size_t m_position = 0;
};

}  // namespace harness
