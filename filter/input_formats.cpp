// IStrandelFormats: which formats the input takes beside YUY2 and YV12.
//
// Off by default, so a filter nobody has told otherwise answers every type
// as it always did. A change is for the next connection: the formats of a
// connection stay as they were when it was made, and a write while the
// input is connected is refused with nothing changed. The bits are kept in
// an atomic, so the type checks (on any thread, with or without the filter
// lock) read them without taking a lock.
#include "filter/formats.h"
#include "filter/strandel.h"

HRESULT CStrandel::WriteInputFormats(DWORD formats) {
    if ((formats & ~OptionalFormatBits()) != 0) return E_INVALIDARG;
    if (m_bInputConnected) {
        return formats == m_dwInputFormats.load() ? S_OK : VFW_E_ALREADY_CONNECTED;
    }
    m_dwInputFormats.store(formats);
    return S_OK;
}

bool CStrandel::TakesInputFormat(const BITMAPINFOHEADER& bih) const {
    return TakesFormat(bih, m_dwInputFormats.load());
}

STDMETHODIMP CStrandel::SetInputFormats(DWORD dwFormats) {
    CAutoLock lock(&m_csQueue);
    return WriteInputFormats(dwFormats);
}

STDMETHODIMP CStrandel::GetInputFormats(DWORD* pdwFormats) {
    if (pdwFormats == nullptr) return E_POINTER;
    *pdwFormats = m_dwInputFormats.load();
    return S_OK;
}
