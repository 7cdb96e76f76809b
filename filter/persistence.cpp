// IPersistStream: the settings saved with a graph.
//
// Graph editors save a graph by asking each filter for IPersistStream, and
// load it by creating the filters and calling Load on each before they
// connect the pins. So a loaded record that cannot take effect yet (the
// input is not connected, which IVLStatus needs) is kept and put in force
// when the input connects, with the checks SetStatus makes; a Save made in
// between writes it back unchanged.
//
// The record, little-endian:
//   version 1, 24 bytes: DWORD magic 'STRD', DWORD size (24), DWORD
//     version (1), LONG buffer count, LONG delay, DWORD copy flags;
//   version 2, 28 bytes: the same with size 28 and version 2, then DWORD
//     input formats (STRANDEL_FORMAT_* bits; a version-1 record leaves the
//     formats in force).
// Save writes version 2; both load. Every field has a fixed width, so a
// record means the same to the 32-bit and the 64-bit module. The input
// formats are for the next connection, as IStrandelFormats has them: a
// record that would change them while the input is connected is refused.
// It comes from a file: a short, long, unknown or out-of-range record is
// refused with its own HRESULT and changes nothing.
#include <cstring>

#include "filter/formats.h"
#include "filter/strandel.h"
#include "filter/trace.h"

namespace {

constexpr DWORD kMagic = 0x44525453;  // 'STRD' in the stream's first bytes
constexpr DWORD kVersion1 = 1;
constexpr DWORD kVersion2 = 2;

struct Header {
    DWORD magic;
    DWORD size;
    DWORD version;
};

// What version 1 holds after its header.
struct Version1Fields {
    LONG bufferCount;
    LONG delay;
    DWORD copyFlags;
};

// What version 2 adds after the version-1 fields.
struct FormatFields {
    DWORD inputFormats;
};

static_assert(sizeof(Header) + sizeof(Version1Fields) == 24, "version 1 is 24 bytes");
constexpr DWORD kVersion1Size = sizeof(Header) + sizeof(Version1Fields);
constexpr DWORD kVersion2Size = kVersion1Size + sizeof(FormatFields);
static_assert(kVersion2Size == 28, "version 2 is 28 bytes, no padding");

// Reads exactly `bytes`: a stream that ends first has too short a record.
HRESULT ReadExactly(IStream* stream, void* into, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(into, bytes, &got);
    if (FAILED(hr)) return hr;
    return got == bytes ? S_OK : VFW_E_FILE_TOO_SHORT;
}

// Writes all of `bytes`: a stream that takes fewer is full.
HRESULT WriteExactly(IStream* stream, const void* from, ULONG bytes) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(from, bytes, &written);
    if (FAILED(hr)) return hr;
    return written == bytes ? S_OK : STG_E_MEDIUMFULL;
}

// The record's header: S_OK for a record of a known version and its size.
HRESULT HeaderVerdict(const Header& header) {
    if (header.magic != kMagic) return VFW_E_INVALID_FILE_FORMAT;
    if (header.version != kVersion1 && header.version != kVersion2) {
        return VFW_E_INVALID_FILE_VERSION;
    }
    const DWORD size = header.version == kVersion1 ? kVersion1Size : kVersion2Size;
    return header.size == size ? S_OK : VFW_E_INVALID_FILE_FORMAT;  // a longer or shorter record
}

// The formats part of version 2.
HRESULT WriteFormatFields(IStream* stream, DWORD inputFormats) {
    const FormatFields fields = {inputFormats};
    return WriteExactly(stream, &fields, sizeof(fields));
}

HRESULT ReadFormatFields(IStream* stream, DWORD* inputFormats) {
    FormatFields fields = {};
    const HRESULT hr = ReadExactly(stream, &fields, sizeof(fields));
    if (FAILED(hr)) return hr;
    if ((fields.inputFormats & ~OptionalFormatBits()) != 0) return E_INVALIDARG;
    *inputFormats = fields.inputFormats;
    return S_OK;
}

}  // namespace

STDMETHODIMP CStrandel::GetClassID(CLSID* pClsID) { return CBaseFilter::GetClassID(pClsID); }

CStrandel::Settings CStrandel::SettingsToSave() const {
    if (m_bSettingsPending) {
        return Settings{m_PendingSettings.bufferCount, m_PendingSettings.delay,
                        m_PendingSettings.copyFlags, m_dwInputFormats.load()};
    }
    return Settings{m_lBufferCount, m_lDelay, m_dwCopyFlags, m_dwInputFormats.load()};
}

STDMETHODIMP CStrandel::IsDirty() {
    CAutoLock lock(&m_csQueue);
    return SettingsToSave() == m_SavedSettings ? S_FALSE : S_OK;
}

STDMETHODIMP CStrandel::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (pcbSize == nullptr) return E_POINTER;
    pcbSize->QuadPart = kVersion2Size;
    return S_OK;
}

STDMETHODIMP CStrandel::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) return E_POINTER;
    Settings settings;
    {
        CAutoLock lock(&m_csQueue);
        settings = SettingsToSave();
    }
    const Header header = {kMagic, kVersion2Size, kVersion2};
    const Version1Fields fields = {settings.bufferCount, settings.delay, settings.copyFlags};
    HRESULT hr = WriteExactly(pStm, &header, sizeof(header));
    if (SUCCEEDED(hr)) hr = WriteExactly(pStm, &fields, sizeof(fields));
    if (SUCCEEDED(hr)) hr = WriteFormatFields(pStm, settings.inputFormats);
    if (FAILED(hr)) return hr;
    if (fClearDirty) {
        CAutoLock lock(&m_csQueue);
        m_SavedSettings = settings;
    }
    return S_OK;
}

STDMETHODIMP CStrandel::Load(IStream* pStm) {
    if (pStm == nullptr) return E_POINTER;
    Header header = {};
    HRESULT hr = ReadExactly(pStm, &header, sizeof(header));
    if (FAILED(hr)) return hr;
    hr = HeaderVerdict(header);
    if (FAILED(hr)) {
        STRANDEL_TRACE("filter", this, "Load",
                       "refused a record (0x%08lx): magic 0x%08lx, version %lu, size %lu",
                       static_cast<unsigned long>(hr), static_cast<unsigned long>(header.magic),
                       static_cast<unsigned long>(header.version),
                       static_cast<unsigned long>(header.size));
        return hr;
    }
    Version1Fields fields = {};
    hr = ReadExactly(pStm, &fields, sizeof(fields));
    if (FAILED(hr)) return hr;
    const bool carriesFormats = header.version == kVersion2;
    DWORD inputFormats = 0;
    if (carriesFormats) {
        hr = ReadFormatFields(pStm, &inputFormats);
        if (FAILED(hr)) {
            STRANDEL_TRACE("filter", this, "Load", "refused its input formats (0x%08lx)",
                           static_cast<unsigned long>(hr));
            return hr;
        }
    }
    if (!ValidQueuePair(fields.bufferCount, fields.delay)) {
        STRANDEL_TRACE("filter", this, "Load", "refused: delay %ld with %ld buffers",
                       static_cast<long>(fields.delay), static_cast<long>(fields.bufferCount));
        return E_INVALIDARG;
    }

    CAutoLock lock(&m_csQueue);
    // Version 1 knows no formats: the ones in force stay.
    if (!carriesFormats) inputFormats = m_dwInputFormats.load();
    const Settings loaded = {fields.bufferCount, fields.delay, fields.copyFlags, inputFormats};
    // Checked before anything is applied, so a refusal changes nothing.
    if (m_bInputConnected && inputFormats != m_dwInputFormats.load()) {
        STRANDEL_TRACE("filter", this, "Load",
                       "refused: input formats 0x%08lx while the input is connected",
                       static_cast<unsigned long>(inputFormats));
        return VFW_E_ALREADY_CONNECTED;
    }
    if (m_bInputConnected) {
        hr = ApplySettings(loaded);
        if (FAILED(hr)) return hr;
        m_bSettingsPending = false;
    } else {
        hr = WriteInputFormats(inputFormats);  // not connected: cannot be refused
        if (FAILED(hr)) return hr;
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
