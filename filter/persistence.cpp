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
//   DWORD magic 'STRD', DWORD size, DWORD version,
//   version 1 (24 bytes): LONG buffer count, LONG delay, DWORD copy flags;
//   version 2 (44 bytes): the same, then DWORD input formats
//   (STRANDEL_FORMAT_* bits), then LONGLONG delay in time (100 ns, 0: the
//   delay is in frames) and LONGLONG memory budget.
// Save writes version 2; both load. Every field has a fixed width and the
// record no padding, so it means the same to the 32-bit and the 64-bit
// module. Version 1 leaves the input formats and the budget as they are.
// The input formats are for the next connection, as IStrandelFormats has
// them: a record that would change them while the input is connected is
// refused. It comes from a file: a short, long, unknown or out-of-range
// record is refused with its own HRESULT and changes nothing.
#include <cstring>

#include "filter/formats.h"
#include "filter/strandel.h"
#include "filter/trace.h"

namespace {

constexpr DWORD kMagic = 0x44525453;  // 'STRD' in the stream's first bytes
constexpr DWORD kVersion = 2;

struct Header {
    DWORD magic;
    DWORD size;
    DWORD version;
};
// Version 1's fields, which every version starts with.
struct QueueFields {
    LONG bufferCount;
    LONG delay;
    DWORD copyFlags;
};
// What version 2 adds first: the input formats.
struct FormatFields {
    DWORD inputFormats;
};
// What version 2 adds then: the delay in time and the memory budget.
#pragma pack(push, 4)
struct DelayFields {
    LONGLONG delayTime;
    LONGLONG memoryBudget;
};
#pragma pack(pop)
static_assert(sizeof(Header) + sizeof(QueueFields) == 24, "version 1 is 24 bytes, no padding");
static_assert(sizeof(FormatFields) == 4, "the formats' field is 4 bytes");
static_assert(sizeof(DelayFields) == 16, "the delay's fields are 16 bytes, no padding");
constexpr DWORD kV1Size = sizeof(Header) + sizeof(QueueFields);
constexpr DWORD kV2Size = kV1Size + sizeof(FormatFields) + sizeof(DelayFields);
static_assert(kV2Size == 44, "version 2 is 44 bytes");

// Reads exactly `bytes`: a stream that ends first has too short a record.
HRESULT ReadExactly(IStream* stream, void* into, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(into, bytes, &got);
    if (FAILED(hr)) return hr;
    return got == bytes ? S_OK : VFW_E_FILE_TOO_SHORT;
}

HRESULT WriteAll(IStream* stream, const void* from, ULONG bytes) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(from, bytes, &written);
    if (FAILED(hr)) return hr;
    return written == bytes ? S_OK : STG_E_MEDIUMFULL;
}

// The formats' field of version 2; a bit no format has is refused.
HRESULT ReadFormatFields(IStream* stream, DWORD* inputFormats) {
    FormatFields f = {};
    const HRESULT hr = ReadExactly(stream, &f, sizeof(f));
    if (FAILED(hr)) return hr;
    if ((f.inputFormats & ~OptionalFormatBits()) != 0) return E_INVALIDARG;
    *inputFormats = f.inputFormats;
    return S_OK;
}

HRESULT WriteFormatFields(IStream* stream, DWORD inputFormats) {
    const FormatFields f = {inputFormats};
    return WriteAll(stream, &f, sizeof(f));
}

// The delay's fields of version 2, after the formats: the delay in time,
// the budget.
HRESULT ReadDelayFields(IStream* stream, LONGLONG* delayTime, LONGLONG* memoryBudget) {
    DelayFields f = {};
    const HRESULT hr = ReadExactly(stream, &f, sizeof(f));
    if (FAILED(hr)) return hr;
    *delayTime = f.delayTime;
    *memoryBudget = f.memoryBudget;
    return S_OK;
}

HRESULT WriteDelayFields(IStream* stream, LONGLONG delayTime, LONGLONG memoryBudget) {
    const DelayFields f = {delayTime, memoryBudget};
    return WriteAll(stream, &f, sizeof(f));
}

// The record's header: S_OK for a record of a known version and its size.
HRESULT HeaderVerdict(const Header& header) {
    if (header.magic != kMagic) return VFW_E_INVALID_FILE_FORMAT;
    if (header.version != 1 && header.version != 2) return VFW_E_INVALID_FILE_VERSION;
    // A longer or shorter record of its version.
    if (header.size != (header.version == 1 ? kV1Size : kV2Size)) return VFW_E_INVALID_FILE_FORMAT;
    return S_OK;
}

}  // namespace

STDMETHODIMP CStrandel::GetClassID(CLSID* pClsID) { return CBaseFilter::GetClassID(pClsID); }

CStrandel::Settings CStrandel::SettingsToSave() const {
    // The formats are in force at once, never pending.
    if (m_bSettingsPending) {
        Settings pending = m_PendingSettings;
        pending.inputFormats = m_dwInputFormats.load();
        return pending;
    }
    return Settings{m_lBufferCount, FrameDelayInForce(), m_dwCopyFlags, m_rtDelay,
                    m_llMemoryBudget, m_dwInputFormats.load()};
}

STDMETHODIMP CStrandel::IsDirty() {
    CAutoLock lock(&m_csQueue);
    return SettingsToSave() == m_SavedSettings ? S_FALSE : S_OK;
}

STDMETHODIMP CStrandel::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (pcbSize == nullptr) return E_POINTER;
    pcbSize->QuadPart = kV2Size;
    return S_OK;
}

STDMETHODIMP CStrandel::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) return E_POINTER;
    Settings settings;
    {
        CAutoLock lock(&m_csQueue);
        settings = SettingsToSave();
    }
    const Header header = {kMagic, kV2Size, kVersion};
    const QueueFields queue = {settings.bufferCount, settings.delay, settings.copyFlags};
    HRESULT hr = WriteAll(pStm, &header, sizeof(header));
    if (SUCCEEDED(hr)) hr = WriteAll(pStm, &queue, sizeof(queue));
    if (SUCCEEDED(hr)) hr = WriteFormatFields(pStm, settings.inputFormats);
    if (SUCCEEDED(hr)) hr = WriteDelayFields(pStm, settings.delayTime, settings.memoryBudget);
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
    QueueFields queue = {};
    hr = ReadExactly(pStm, &queue, sizeof(queue));
    if (FAILED(hr)) return hr;
    // Version 1 has no delay in time, and leaves the budget and the formats
    // as they are.
    Settings loaded = {queue.bufferCount, queue.delay, queue.copyFlags, 0, 0, 0};
    {
        CAutoLock lock(&m_csQueue);
        loaded.memoryBudget = m_llMemoryBudget;
        loaded.inputFormats = m_dwInputFormats.load();
    }
    if (header.version == 2) {
        hr = ReadFormatFields(pStm, &loaded.inputFormats);
        if (FAILED(hr)) {
            STRANDEL_TRACE("filter", this, "Load", "refused its input formats (0x%08lx)",
                           static_cast<unsigned long>(hr));
            return hr;
        }
        hr = ReadDelayFields(pStm, &loaded.delayTime, &loaded.memoryBudget);
        if (FAILED(hr)) return hr;
    }
    if (!ValidQueuePair(loaded.bufferCount, loaded.delay)) {
        STRANDEL_TRACE("filter", this, "Load", "refused: delay %ld with %ld buffers",
                       static_cast<long>(loaded.delay), static_cast<long>(loaded.bufferCount));
        return E_INVALIDARG;
    }
    if (loaded.delayTime < 0 || loaded.delayTime > kMaxDelayTime || loaded.memoryBudget <= 0) {
        STRANDEL_TRACE("filter", this, "Load", "refused: delay in time %lld, budget %lld",
                       static_cast<long long>(loaded.delayTime),
                       static_cast<long long>(loaded.memoryBudget));
        return E_INVALIDARG;
    }

    const RetiredRelease release(this);  // renderer buffers of a line set up afresh, after the lock
    CAutoLock lock(&m_csQueue);
    // Checked before anything is applied, so a refusal changes nothing.
    if (m_bInputConnected && loaded.inputFormats != m_dwInputFormats.load()) {
        STRANDEL_TRACE("filter", this, "Load",
                       "refused: input formats 0x%08lx while the input is connected",
                       static_cast<unsigned long>(loaded.inputFormats));
        return VFW_E_ALREADY_CONNECTED;
    }
    if (m_bInputConnected) {
        hr = ApplySettings(loaded);
        if (FAILED(hr)) return hr;
        m_bSettingsPending = false;
    } else {
        hr = WriteInputFormats(loaded.inputFormats);  // not connected: cannot be refused
        if (FAILED(hr)) return hr;
        m_PendingSettings = loaded;
        m_bSettingsPending = true;
    }
    m_SavedSettings = loaded;
    return S_OK;
}

HRESULT CStrandel::ApplySettings(const Settings& s) {
    const LONGLONG oldBudget = m_llMemoryBudget;
    m_llMemoryBudget = s.memoryBudget;
    HRESULT hr = S_OK;
    if (s.delayTime > 0) {
        hr = PutTimeDelayInForce(s.delayTime);
    } else {
        const QUEUE_SETTINGS queue = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY,
                                      s.bufferCount, s.delay};
        hr = WriteQueueSettings(queue);
    }
    if (FAILED(hr)) {
        m_llMemoryBudget = oldBudget;
        return hr;
    }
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
