// IPersistStream: the settings saved with a graph.
//
// Graph editors save a graph by asking each filter for IPersistStream, and
// load it by creating the filters and calling Load on each before they
// connect the pins. So a loaded record that cannot take effect yet (the
// input is not connected, which IVLStatus needs) is kept and put in force
// when the input connects, with the checks SetStatus makes; a Save made in
// between writes it back unchanged.
//
// The record, little-endian, 24 bytes:
//   DWORD magic 'STRD', DWORD size (24), DWORD version (1),
//   LONG buffer count, LONG delay, DWORD copy flags.
// It comes from a file: a short, long, unknown or out-of-range record is
// refused with its own HRESULT and changes nothing.
#include <cstring>

#include "filter/strandel.h"
#include "filter/trace.h"

namespace {

constexpr DWORD kMagic = 0x44525453;  // 'STRD' in the stream's first bytes
constexpr DWORD kVersion = 1;

struct Record {
    DWORD magic;
    DWORD size;
    DWORD version;
    LONG bufferCount;
    LONG delay;
    DWORD copyFlags;
};
static_assert(sizeof(Record) == 24, "the saved record is 24 bytes, no padding");
constexpr DWORD kHeaderBytes = 3 * sizeof(DWORD);

// Reads exactly `bytes`: a stream that ends first has too short a record.
HRESULT ReadExactly(IStream* stream, void* into, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(into, bytes, &got);
    if (FAILED(hr)) return hr;
    return got == bytes ? S_OK : VFW_E_FILE_TOO_SHORT;
}

// The record's header: S_OK for a version-1 record of its own size.
HRESULT HeaderVerdict(const Record& record) {
    if (record.magic != kMagic) return VFW_E_INVALID_FILE_FORMAT;
    if (record.version != kVersion) return VFW_E_INVALID_FILE_VERSION;
    if (record.size != sizeof(Record)) return VFW_E_INVALID_FILE_FORMAT;  // a longer or shorter v1
    return S_OK;
}

}  // namespace

STDMETHODIMP CStrandel::GetClassID(CLSID* pClsID) { return CBaseFilter::GetClassID(pClsID); }

CStrandel::Settings CStrandel::SettingsToSave() const {
    if (m_bSettingsPending) return m_PendingSettings;
    return Settings{m_lBufferCount, m_lDelay, m_dwCopyFlags};
}

STDMETHODIMP CStrandel::IsDirty() {
    CAutoLock lock(&m_csQueue);
    return SettingsToSave() == m_SavedSettings ? S_FALSE : S_OK;
}

STDMETHODIMP CStrandel::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (pcbSize == nullptr) return E_POINTER;
    pcbSize->QuadPart = sizeof(Record);
    return S_OK;
}

STDMETHODIMP CStrandel::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) return E_POINTER;
    Settings settings;
    {
        CAutoLock lock(&m_csQueue);
        settings = SettingsToSave();
    }
    const Record record = {kMagic, sizeof(Record), kVersion, settings.bufferCount, settings.delay,
                           settings.copyFlags};
    ULONG written = 0;
    const HRESULT hr = pStm->Write(&record, sizeof(record), &written);
    if (FAILED(hr)) return hr;
    if (written != sizeof(record)) return STG_E_MEDIUMFULL;
    if (fClearDirty) {
        CAutoLock lock(&m_csQueue);
        m_SavedSettings = settings;
    }
    return S_OK;
}

STDMETHODIMP CStrandel::Load(IStream* pStm) {
    if (pStm == nullptr) return E_POINTER;
    Record record = {};
    HRESULT hr = ReadExactly(pStm, &record, kHeaderBytes);
    if (FAILED(hr)) return hr;
    hr = HeaderVerdict(record);
    if (FAILED(hr)) {
        STRANDEL_TRACE("filter", this, "Load",
                       "refused a record (0x%08lx): magic 0x%08lx, version %lu, size %lu",
                       static_cast<unsigned long>(hr), static_cast<unsigned long>(record.magic),
                       static_cast<unsigned long>(record.version),
                       static_cast<unsigned long>(record.size));
        return hr;
    }
    hr = ReadExactly(pStm, reinterpret_cast<BYTE*>(&record) + kHeaderBytes,
                     sizeof(Record) - kHeaderBytes);
    if (FAILED(hr)) return hr;
    if (!ValidQueuePair(record.bufferCount, record.delay)) {
        STRANDEL_TRACE("filter", this, "Load", "refused: delay %ld with %ld buffers",
                       static_cast<long>(record.delay), static_cast<long>(record.bufferCount));
        return E_INVALIDARG;
    }

    const Settings loaded = {record.bufferCount, record.delay, record.copyFlags};
    CAutoLock lock(&m_csQueue);
    if (m_bInputConnected) {
        hr = ApplySettings(loaded);
        if (FAILED(hr)) return hr;
        m_bSettingsPending = false;
    } else {
        m_PendingSettings = loaded;
        m_bSettingsPending = true;
    }
    m_SavedSettings = loaded;
    return S_OK;
}

HRESULT CStrandel::ApplySettings(const Settings& s) {
    const QUEUE_SETTINGS queue = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, s.bufferCount,
                                  s.delay};
    const HRESULT hr = WriteQueueSettings(queue);
    if (FAILED(hr)) return hr;
    m_dwCopyFlags = s.copyFlags;
    return S_OK;
}

void CStrandel::ApplyPendingSettings() {
    if (!m_bSettingsPending) return;
    m_bSettingsPending = false;
    // Refused (its buffers cannot be had): the settings in force stay, as
    // after a refused SetStatus; the connection stands.
    (void)ApplySettings(m_PendingSettings);
}
