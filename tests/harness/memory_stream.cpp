/*
 * Implements IStream over a byte vector with one position shared by reading and writing. The
 * reference count governs lifetime, and the last Release deletes the object. Methods that touch
 * the bytes or the position hold m_lock, so each call is consistent in itself, but a Seek followed
 * by a Read is two separate steps that another thread can come between.
 */
#include "tests/harness/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace harness {

ComPtr<MemoryStream> MemoryStream::Create(std::vector<BYTE> bytes) {
    return ComPtr<MemoryStream>(new MemoryStream(std::move(bytes)));
}

MemoryStream::MemoryStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

STDMETHODIMP MemoryStream::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // One pointer serves all three interfaces, as IStream derives from the other two.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryStream::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) MemoryStream::Release() {
    // Kept in a local because the member is gone after the delete.
    const ULONG left = --m_cRef;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (!pv && cb > 0) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Seek and SetSize can leave the position past the end, where the unsigned subtraction would
    // wrap to a huge count.
    const size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    const size_t n = std::min<size_t>(cb, available);
    if (n > 0) std::memcpy(pv, m_bytes.data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    // A short read still delivers its bytes: with 10 bytes, position 8 and cb 4, it copies 2,
    // moves to 10 and returns S_FALSE.
    return n == cb ? S_OK : S_FALSE;
}

STDMETHODIMP MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (!pv && cb > 0) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Grows but never shrinks. Writing 4 bytes at position 12 of a 10-byte stream makes it 16
    // long, with zeros at offsets 10 and 11.
    if (m_position + cb > m_bytes.size()) m_bytes.resize(m_position + cb);
    if (cb > 0) std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

STDMETHODIMP MemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                ULARGE_INTEGER* plibNewPosition) {
    CAutoLock lock(&m_lock);
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(m_position);
    else if (dwOrigin == STREAM_SEEK_END) base = static_cast<LONGLONG>(m_bytes.size());
    else if (dwOrigin != STREAM_SEEK_SET) return E_INVALIDARG;
    const LONGLONG target = base + dlibMove.QuadPart;
    // A target before the start fails and leaves the position alone; one past the end is accepted.
    if (target < 0) return E_INVALIDARG;
    m_position = static_cast<size_t>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = static_cast<ULONGLONG>(target);
    return S_OK;
}

STDMETHODIMP MemoryStream::SetSize(ULARGE_INTEGER libNewSize) {
    CAutoLock lock(&m_lock);
    // Cuts the tail or appends zeros. The position is not moved.
    m_bytes.resize(static_cast<size_t>(libNewSize.QuadPart));
    return S_OK;
}

STDMETHODIMP MemoryStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
STDMETHODIMP MemoryStream::Commit(DWORD) { return S_OK; }  // nothing is buffered
// Write changes the bytes at once, so there is no earlier state to return to.
STDMETHODIMP MemoryStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP MemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP MemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP MemoryStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP MemoryStream::Clone(IStream**) { return E_NOTIMPL; }

std::vector<BYTE> MemoryStream::Bytes() const {
    CAutoLock lock(&m_lock);
    // The copy is made while the lock is held, so later writes do not affect it.
    return m_bytes;
}

void MemoryStream::Rewind() {
    CAutoLock lock(&m_lock);
    m_position = 0;
}

}  // namespace harness
