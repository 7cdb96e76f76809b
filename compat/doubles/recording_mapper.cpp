// The recording filter mapper: a test double that tests install in the
// class table (compat/testing_module.h) in place of the system's mapper, so
// they see what registration asks of it and can make a chosen call fail.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "compat/testing_module.h"

namespace {

// Records filter registration in memory. Most interface methods copy their arguments into a
// MapperCall and pass it with a lambda to Run, which holds one mutex while it looks for a due
// refusal, applies the lambda to the filter list and logs the call with its result. The log, the
// list and the refusals belong to no single object, so they outlast the mappers that filled them,
// and both interface versions work on the same filters. Install decides which mapper classes can
// be created; Reset withdraws them and empties the shared state.
constexpr HRESULT kNotRegistered = static_cast<HRESULT>(0x80070002u);

}  // namespace

namespace compat_testing {
namespace {

// A failure waiting for its call. Each call of the method lowers remaining, and the call that
// brings it to zero gets hr and uses the entry up: with remaining 2, the first call passes and the
// second fails.
struct Refusal {
    std::string method;
    int remaining;
    HRESULT hr;
};

// Shared by every FakeFilterMapper object, as the real mapper's entries live
// in the registry. Guarded by g_mapperMutex.
std::mutex g_mapperMutex;
// In the order the calls ran, refused and failed ones included.
std::vector<MapperCall> g_mapperCalls;
std::vector<MapperFilter> g_mapperFilters;
std::vector<Refusal> g_refusals;
// Atomic because constructors and destructors change it without holding g_mapperMutex.
std::atomic<int> g_liveMappers{0};

// Building a wstring from a null pointer is undefined, so null is recorded as empty text; the log
// cannot tell the two apart.
std::wstring Text(LPCWSTR s) { return s ? std::wstring(s) : std::wstring(); }
CLSID Clsid(const CLSID* p) { return p ? *p : GUID_NULL; }

// Copies the strings and GUIDs out of the caller's structure, so the record stays valid after the
// caller frees it.
MapperPin CopyPin(const REGFILTERPINS& pin) {
    MapperPin out{Text(pin.strName), pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                  Clsid(pin.clsConnectsToFilter), Text(pin.strConnectsToPin), {}};
    // With a null array the count is ignored and the pin is recorded without media types.
    if (pin.lpMediaType) {
        for (UINT i = 0; i < pin.nMediaTypes; ++i) {
            out.mediaTypes.push_back(
                {Clsid(pin.lpMediaType[i].clsMajorType), Clsid(pin.lpMediaType[i].clsMinorType)});
        }
    }
    return out;
}

// The flags are unpacked into the same BOOL fields that CopyPin fills, so tests compare both kinds
// of pin alike. Name and connection fields stay empty, so a later lookup by pin name finds such a
// pin only with a null or empty name.
MapperPin CopyPin2(const REGFILTERPINS2& pin) {
    MapperPin out{L"",
                  (pin.dwFlags & REG_PINFLAG_B_RENDERER) ? TRUE : FALSE,
                  (pin.dwFlags & REG_PINFLAG_B_OUTPUT) ? TRUE : FALSE,
                  (pin.dwFlags & REG_PINFLAG_B_ZERO) ? TRUE : FALSE,
                  (pin.dwFlags & REG_PINFLAG_B_MANY) ? TRUE : FALSE,
                  GUID_NULL,
                  L"",
                  {}};
    if (pin.lpMediaType) {
        for (UINT i = 0; i < pin.nMediaTypes; ++i) {
            out.mediaTypes.push_back(
                {Clsid(pin.lpMediaType[i].clsMajorType), Clsid(pin.lpMediaType[i].clsMinorType)});
        }
    }
    return out;
}

// The braces value-initialize the record, so fields a method does not set keep their defaults.
MapperCall NewCall(const char* method, REFCLSID clsid) {
    MapperCall call{};
    call.method = method;
    call.clsid = clsid;
    return call;
}

// The refusal due for this call, if any. Caller holds g_mapperMutex.
bool RefusedLocked(const std::string& method, HRESULT* hr) {
    bool refused = false;
    for (auto it = g_refusals.begin(); it != g_refusals.end();) {
        // The countdown runs only when the method matches, and for every matching entry, so
        // refusals of one method count side by side: queued with 1 and 2, they fail the first and
        // the second call. If two fall due together, the earlier one supplies hr and both are
        // removed.
        if (it->method != method || --it->remaining > 0) {
            ++it;
            continue;
        }
        if (!refused) *hr = it->hr;
        refused = true;
        // erase returns the next entry, which is why the loop header does not advance.
        it = g_refusals.erase(it);
    }
    return refused;
}

// The pointer is good only while the caller holds g_mapperMutex and until the list grows or
// shrinks.
MapperFilter* FindFilterLocked(REFCLSID clsid) {
    for (MapperFilter& f : g_mapperFilters) {
        if (f.clsid == clsid) return &f;
    }
    return nullptr;
}

// Records `call` and, unless refused, runs `op` on the store; answers what
// was recorded.
template <class Op>
HRESULT Run(MapperCall call, Op op) {
    // Held over check, operation and logging, so the log's order is the order of the changes. The
    // mutex is not recursive: op may use the Locked helpers but must not call Run or Calls.
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    HRESULT hr = S_OK;
    // A refused call skips op and leaves the filters untouched, yet is still logged with the
    // refusal's code.
    if (!RefusedLocked(call.method, &hr)) hr = op(call);
    call.result = hr;
    g_mapperCalls.push_back(std::move(call));
    return hr;
}

// Stopping at the first match is enough, since StoreLocked keeps one entry per CLSID.
HRESULT UnregisterLocked(REFCLSID clsid) {
    for (auto it = g_mapperFilters.begin(); it != g_mapperFilters.end(); ++it) {
        if (it->clsid == clsid) {
            g_mapperFilters.erase(it);
            return S_OK;
        }
    }
    return kNotRegistered;
}

// Adds the filter, or replaces its entry: one entry per CLSID.
void StoreLocked(MapperFilter filter) {
    // Replacement swaps the whole entry, so pins added to the old one earlier are gone unless the
    // new one carries them.
    if (MapperFilter* old = FindFilterLocked(filter.clsid)) {
        *old = std::move(filter);
    } else {
        g_mapperFilters.push_back(std::move(filter));
    }
}

HRESULT CreateMapper(bool answersV2, LPUNKNOWN outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* mapper = new FakeFilterMapper(answersV2);
    // On success this adds the caller's reference. The Release below gives up the creator's own,
    // which destroys the mapper if the interface was not available.
    const HRESULT hr = mapper->QueryInterface(riid, ppv);
    mapper->Release();
    return hr;
}

}  // namespace

void FakeFilterMapper::Install(MapperPresence presence) {
    // Both classes go first, so changing from V2 to an older presence does not leave
    // CLSID_FilterMapper2 creatable.
    UnregisterClass(CLSID_FilterMapper2);
    UnregisterClass(CLSID_FilterMapper);
    if (presence == MapperPresence::Absent) return;
    if (presence == MapperPresence::V2) {
        RegisterClass(CLSID_FilterMapper2, [](LPUNKNOWN outer, REFIID riid, void** ppv) {
            return CreateMapper(true, outer, riid, ppv);
        });
    }
    // Registered under V2 as well, but objects made through this class do not answer
    // IFilterMapper2.
    RegisterClass(CLSID_FilterMapper, [](LPUNKNOWN outer, REFIID riid, void** ppv) {
        return CreateMapper(false, outer, riid, ppv);
    });
}

// Install runs before the lock is taken, so the class table's mutex and g_mapperMutex are never
// held together. The live object count is not reset, so mappers still referenced keep showing in
// LiveObjects.
void FakeFilterMapper::Reset() {
    Install(MapperPresence::Absent);
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    g_mapperCalls.clear();
    g_mapperFilters.clear();
    g_refusals.clear();
}

// Returns a copy, which later calls do not change.
std::vector<MapperCall> FakeFilterMapper::Calls() {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    return g_mapperCalls;
}

std::vector<MapperFilter> FakeFilterMapper::Filters() {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    return g_mapperFilters;
}

// The method must be spelled as it is logged, interface included, such as
// "IFilterMapper2::RegisterFilter", or the refusal never falls due. Counting starts now, not at
// the first logged call, and an occurrence below 1 means the next call.
void FakeFilterMapper::Refuse(const std::string& method, HRESULT hr, int occurrence) {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    g_refusals.push_back({method, occurrence < 1 ? 1 : occurrence, hr});
}

int FakeFilterMapper::LiveObjects() { return g_liveMappers.load(); }

FakeFilterMapper::FakeFilterMapper(bool answersV2) : m_answersV2(answersV2) { ++g_liveMappers; }

FakeFilterMapper::~FakeFilterMapper() { --g_liveMappers; }

STDMETHODIMP FakeFilterMapper::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown always goes through the IFilterMapper base, because COM identity requires the same
    // pointer on every query.
    if (riid == IID_IUnknown || riid == IID_IFilterMapper) {
        *ppv = static_cast<IFilterMapper*>(this);
    } else if (riid == IID_IFilterMapper2 && m_answersV2) {
        *ppv = static_cast<IFilterMapper2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeFilterMapper::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) FakeFilterMapper::Release() {
    // Kept in a local because the member no longer exists after the delete.
    const LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

// ---- IFilterMapper2 --------------------------------------------------------------

STDMETHODIMP FakeFilterMapper::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                              LPCWSTR Description) {
    MapperCall call = NewCall("IFilterMapper2::CreateCategory", clsidCategory);
    call.merit = dwCategoryMerit;
    call.name = Text(Description);
    // Logged, but never carried out: the answer is E_NOTIMPL unless a refusal replaces it.
    return Run(std::move(call), [](const MapperCall&) { return E_NOTIMPL; });
}

STDMETHODIMP FakeFilterMapper::UnregisterFilter(const CLSID* pclsidCategory,
                                                LPCOLESTR szInstance, REFCLSID Filter) {
    MapperCall call = NewCall("IFilterMapper2::UnregisterFilter", Filter);
    // Category and instance are noted only as given or not. They do not narrow the removal, which
    // takes the CLSID's whole entry.
    call.category = pclsidCategory != nullptr;
    call.instance = szInstance != nullptr;
    return Run(std::move(call), [](const MapperCall& c) { return UnregisterLocked(c.clsid); });
}

STDMETHODIMP FakeFilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                              IMoniker** ppMoniker, const CLSID* pclsidCategory,
                                              LPCOLESTR szInstance, const REGFILTER2* prf2) {
    MapperCall call = NewCall("IFilterMapper2::RegisterFilter", clsidFilter);
    call.name = Text(Name);
    call.moniker = ppMoniker != nullptr;
    call.category = pclsidCategory != nullptr;
    call.instance = szInstance != nullptr;
    if (prf2) {
        call.version = prf2->dwVersion;
        call.merit = prf2->dwMerit;
        // The version says which pin array the caller filled in, so the other is not read.
        if (prf2->dwVersion == 1 && prf2->rgPins) {
            for (ULONG i = 0; i < prf2->cPins; ++i) call.pins.push_back(CopyPin(prf2->rgPins[i]));
        } else if (prf2->dwVersion == 2 && prf2->rgPins2) {
            for (ULONG i = 0; i < prf2->cPins2; ++i) {
                call.pins.push_back(CopyPin2(prf2->rgPins2[i]));
            }
        }
    }
    // Worked out here because the record does not say whether prf2 was null. A version of 3 is
    // logged without pins, answers E_INVALIDARG and stores nothing; a due refusal takes precedence
    // over that answer.
    const bool valid = prf2 && (prf2->dwVersion == 1 || prf2->dwVersion == 2);
    return Run(std::move(call), [valid](const MapperCall& c) {
        if (!valid) return E_INVALIDARG;
        StoreLocked({c.clsid, c.name, c.merit, c.pins});
        return S_OK;
    });
}

STDMETHODIMP FakeFilterMapper::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD,
                                                   BOOL, DWORD, const GUID*,
                                                   const REGPINMEDIUM*, const CLSID*, BOOL, BOOL,
                                                   DWORD, const GUID*, const REGPINMEDIUM*,
                                                   const CLSID*) {
    // Cleared outside Run, so the caller sees null even when the call is refused.
    if (ppEnum) *ppEnum = nullptr;
    return Run(NewCall("IFilterMapper2::EnumMatchingFilters", GUID_NULL),
               [](const MapperCall&) { return E_NOTIMPL; });
}

// ---- IFilterMapper --------------------------------------------------------------

STDMETHODIMP FakeFilterMapper::RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) {
    MapperCall call = NewCall("IFilterMapper::RegisterFilter", clsid);
    call.name = Text(Name);
    call.merit = dwMerit;
    return Run(std::move(call), [](const MapperCall& c) {
        // Registers without pins, which also clears those of an existing entry; RegisterPin adds
        // them afterwards.
        StoreLocked({c.clsid, c.name, c.merit, {}});
        return S_OK;
    });
}

STDMETHODIMP FakeFilterMapper::RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) {
    if (MRId) *MRId = GUID_NULL;
    MapperCall call = NewCall("IFilterMapper::RegisterFilterInstance", clsid);
    call.name = Text(Name);
    return Run(std::move(call), [](const MapperCall&) { return E_NOTIMPL; });
}

STDMETHODIMP FakeFilterMapper::RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered,
                                           BOOL bOutput, BOOL bZero, BOOL bMany,
                                           CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) {
    MapperCall call = NewCall("IFilterMapper::RegisterPin", Filter);
    call.name = Text(Name);
    // The record carries the finished pin as its only element, and the lambda copies it from there
    // into the filter.
    call.pins.push_back(
        {Text(Name), bRendered, bOutput, bZero, bMany, ConnectsToFilter, Text(ConnectsToPin), {}});
    return Run(std::move(call), [](const MapperCall& c) {
        MapperFilter* filter = FindFilterLocked(c.clsid);
        // The filter must be registered first; pins are not kept for one that is unknown.
        if (!filter) return VFW_E_NOT_FOUND;
        for (MapperPin& pin : filter->pins) {
            if (pin.name == c.name) {
                // A pin registered again under its name is overwritten, and the media types added
                // to it are lost.
                pin = c.pins.front();
                return S_OK;
            }
        }
        filter->pins.push_back(c.pins.front());
        return S_OK;
    });
}

STDMETHODIMP FakeFilterMapper::RegisterPinType(CLSID clsFilter, LPCWSTR strName,
                                               CLSID clsMajorType, CLSID clsSubType) {
    MapperCall call = NewCall("IFilterMapper::RegisterPinType", clsFilter);
    call.name = Text(strName);
    call.mediaType = {clsMajorType, clsSubType};
    return Run(std::move(call), [](const MapperCall& c) {
        MapperFilter* filter = FindFilterLocked(c.clsid);
        if (!filter) return VFW_E_NOT_FOUND;
        for (MapperPin& pin : filter->pins) {
            if (pin.name == c.name) {
                // Appended without a check for duplicates, so registering a type twice lists it
                // twice.
                pin.mediaTypes.push_back(c.mediaType);
                return S_OK;
            }
        }
        // A missing pin gives the same answer as a missing filter.
        return VFW_E_NOT_FOUND;
    });
}

STDMETHODIMP FakeFilterMapper::UnregisterFilter(CLSID Filter) {
    return Run(NewCall("IFilterMapper::UnregisterFilter", Filter),
               [](const MapperCall& c) { return UnregisterLocked(c.clsid); });
}

STDMETHODIMP FakeFilterMapper::UnregisterFilterInstance(CLSID MRId) {
    return Run(NewCall("IFilterMapper::UnregisterFilterInstance", MRId),
               [](const MapperCall&) { return E_NOTIMPL; });
}

STDMETHODIMP FakeFilterMapper::UnregisterPin(CLSID Filter, LPCWSTR Name) {
    MapperCall call = NewCall("IFilterMapper::UnregisterPin", Filter);
    call.name = Text(Name);
    return Run(std::move(call), [](const MapperCall& c) {
        MapperFilter* filter = FindFilterLocked(c.clsid);
        // Removal answers kNotRegistered for a missing filter or pin, where the registering
        // methods answer VFW_E_NOT_FOUND.
        if (!filter) return kNotRegistered;
        for (auto it = filter->pins.begin(); it != filter->pins.end(); ++it) {
            if (it->name == c.name) {
                // Returning at once matters, since the erase invalidates the iterator. Only the
                // first pin of that name goes.
                filter->pins.erase(it);
                return S_OK;
            }
        }
        return kNotRegistered;
    });
}

STDMETHODIMP FakeFilterMapper::EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD, BOOL, CLSID,
                                                   CLSID, BOOL, BOOL, CLSID, CLSID) {
    if (ppEnum) *ppEnum = nullptr;
    return Run(NewCall("IFilterMapper::EnumMatchingFilters", GUID_NULL),
               [](const MapperCall&) { return E_NOTIMPL; });
}

}  // namespace compat_testing
