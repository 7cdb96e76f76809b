// Host stand-ins for the module file name, the DLL entry services, code page
// conversion and COM activation, plus the recording filter mapper tests
// install in the class table.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "compat/testing_module.h"

#include "compat/utf8.h"

namespace {

// Answered for a module handle that is neither null nor the one ModuleHandle() returns.
constexpr DWORD kErrorModNotFound = 126;
// Answer for unregistering a filter or pin that is not in the store. Adding a pin or media type to
// an unknown filter answers VFW_E_NOT_FOUND instead.
constexpr HRESULT kNotRegistered = static_cast<HRESULT>(0x80070002u);

// ---- UTF-8 -------------------------------------------------------------------

// Decodes one UTF-8 sequence at s[0..n); malformed input gives U+FFFD and
// consumes one byte, as Windows does without MB_ERR_INVALID_CHARS.
size_t DecodeUtf8(const unsigned char* s, size_t n, wchar_t* out) {
    // Reads s[0] unconditionally, so n must be at least 1; the loop in Utf8ToWide guarantees that.
    const unsigned char c = s[0];
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (c < 0x80) {
        *out = static_cast<wchar_t>(c);
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes. It exposes overlong forms: C0
        // 80 decodes to 0, which is below 0x80, and so becomes U+FFFD.
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    }
    // len is still 0 for a stray continuation byte (80 to BF) and for F8 to FF. The second test
    // catches a sequence cut off by the end of the input, before the loop below could read past n.
    if (len == 0 || len > n) {
        *out = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *out = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, values above U+10FFFF and surrogate halves have well-formed bytes but no
    // valid code point. Unlike the cases above they consume the whole sequence: ED A0 80 gives one
    // U+FFFD for three bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    *out = static_cast<wchar_t>(cp);
    return len;
}

std::wstring Utf8ToWide(const char* s, size_t n) {
    std::wstring w;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    // Ends because DecodeUtf8 consumes at least one byte and never more than it is given. The
    // length alone bounds the loop, so zero bytes in the input are kept as characters;
    // MultiByteToWideChar relies on that to convert a terminator.
    while (i < n) {
        wchar_t wc = 0;
        i += DecodeUtf8(p + i, n - i, &wc);
        w += wc;
    }
    return w;
}


// ---- Module state (guarded by g_moduleMutex) --------------------------------

std::mutex g_moduleMutex;
// False makes the next ModulePathFor look up the real path. True means g_modulePath holds either
// that cached result or the path given to SetModulePath.
bool g_modulePathSet = false;
std::wstring g_modulePath;
// While nonzero, ModulePathFor fails with this code for every handle.
DWORD g_moduleFailure = 0;
int g_moduleFileNameCalls = 0;
int g_disableCalls = 0;
HMODULE g_lastDisabled = nullptr;

// The address of this variable stands for the module's instance handle.
char g_moduleToken;

// This executable's path: the kit is linked into the program, not into this
// library (which may be a shared object), so the program is the module.
// Caller holds g_moduleMutex.
std::wstring RealModulePathLocked() {
    char resolved[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    // readlink writes no terminator, so the length it returns bounds the conversion.
    if (n > 0) return Utf8ToWide(resolved, static_cast<size_t>(n));
    // No /proc: ask the loader which object holds the program's main().
    Dl_info info = {};
    void* mainSymbol = dlsym(RTLD_DEFAULT, "main");
    if (mainSymbol && dladdr(mainSymbol, &info) && info.dli_fname) {
        // If realpath cannot resolve the loader's name, that name is used as it stands.
        const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        return Utf8ToWide(path, std::strlen(path));
    }
    // Last resort, so that the path is never empty even when neither lookup works.
    return L"/proc/self/exe";
}

// The path GetModuleFileName gives for `h`, or a Win32 failure code.
DWORD ModulePathFor(HMODULE h, std::wstring* path) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Counted before any check, so failing calls count as well.
    ++g_moduleFileNameCalls;
    // A forced failure comes before the handle check and therefore also hides a bad handle.
    if (g_moduleFailure) return g_moduleFailure;
    if (h != nullptr && h != compat_testing::ModuleHandle()) return kErrorModNotFound;
    // The real path is looked up once, on first need, and kept until ResetModulePath clears the
    // flag.
    if (!g_modulePathSet) {
        g_modulePath = RealModulePathLocked();
        g_modulePathSet = true;
    }
    *path = g_modulePath;
    return ERROR_SUCCESS;
}

// Windows' (Vista and later) copy rule: a path that does not fit is cut to
// nSize - 1 characters and terminated, the answer is nSize and the last
// error ERROR_INSUFFICIENT_BUFFER.
template <class Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* buf, DWORD nSize) {
    // Handled first because nSize - 1 below would wrap around, and because the callers let a null
    // buffer through when the size is 0.
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Strictly less, to leave room for the terminator: a path of 9 characters needs nSize 10 and
    // returns 9. The last error is left alone on success.
    if (path.size() < nSize) {
        std::memcpy(buf, path.c_str(), (path.size() + 1) * sizeof(Char));
        return static_cast<DWORD>(path.size());
    }
    // With nSize 5, "/bin/tool" becomes "/bin" plus the terminator, and the answer is 5. An answer
    // equal to nSize is thus how a caller recognises a cut path.
    std::memcpy(buf, path.c_str(), (nSize - 1) * sizeof(Char));
    buf[nSize - 1] = Char(0);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

// ---- COM state (guarded by g_comMutex) ---------------------------------------

struct GuidLess {
    // Orders by raw bytes. That is not the order of the printed GUIDs, but the map only needs some
    // consistent order in which equal GUIDs compare as equivalent.
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

std::mutex g_comMutex;
std::map<CLSID, compat_testing::ClassCreator, GuidLess> g_classes;
// Each CLSID asked of CoCreateInstance with a non-null ppv, in call order, including classes that
// are not registered.
std::vector<CLSID> g_requests;
int g_coInitializeCalls = 0;
int g_coUninitializeCalls = 0;
int g_coFreeCalls = 0;
thread_local int t_comDepth = 0;  // this thread's CoInitialize nesting

}  // namespace

// ---- Modules and DLL entry -------------------------------------------------------

EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::wstring path;
    // ERROR_SUCCESS is zero, so the branch is taken only for a failure code.
    if (DWORD code = ModulePathFor(hModule, &path)) {
        SetLastError(code);
        return 0;
    }
    // A null buffer is an error only with a nonzero size; with size 0 it goes on to
    // CopyModulePath, which reports an insufficient buffer. The test follows ModulePathFor, so the
    // call is counted and a forced failure wins over it.
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyModulePath(path, lpFilename, nSize);
}

EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    std::wstring path;
    if (DWORD code = ModulePathFor(hModule, &path)) {
        SetLastError(code);
        return 0;
    }
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Converted before copying, so nSize and the result count UTF-8 bytes, not wide characters.
    return CopyModulePath(WideToUtf8(path), lpFilename, nSize);
}

EXTERN_C BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Only records the call. The handle is not checked and the answer is TRUE whatever it is.
    ++g_disableCalls;
    g_lastDisabled = hLibModule;
    return TRUE;
}

// ---- Code pages -------------------------------------------------------------------

EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCCH lpMultiByteStr,
                                        int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    // The host's narrow text is UTF-8, whichever code page is named.
    (void)CodePage;
    // -1 is the only negative length accepted, and a null output buffer is allowed only for a size
    // query (cchWideChar of 0).
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too: "abc" gives 4. With an explicit length
    // of 3 it gives 3, and no terminator is written.
    const size_t bytes = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1
                                           : static_cast<size_t>(cbMultiByte);
    const std::wstring wide = Utf8ToWide(lpMultiByteStr, bytes);
    // Keeps the cast to int below from overflowing.
    if (wide.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int need = static_cast<int>(wide.size());
    if (cchWideChar == 0) return need;
    // Unlike the module path functions, text that does not fit is not cut: nothing is written and
    // the answer is 0.
    if (need > cchWideChar) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return need;
}

// ---- COM activation ------------------------------------------------------------------

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD /*dwClsContext*/,
                        REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    compat_testing::ClassCreator creator;
    {
        std::lock_guard<std::mutex> lock(g_comMutex);
        // Recorded before the lookup, so tests also see requests that end in REGDB_E_CLASSNOTREG.
        g_requests.push_back(rclsid);
        auto it = g_classes.find(rclsid);
        if (it == g_classes.end()) return REGDB_E_CLASSNOTREG;
        // Copied out so that the call below does not depend on the map entry, which another thread
        // may replace or erase once the lock is released.
        creator = it->second;
    }
    // Called unlocked: a creator may itself create COM objects.
    return creator(pUnkOuter, riid, ppv);
}

STDAPI CoInitialize(LPVOID /*pvReserved*/) {
    {
        std::lock_guard<std::mutex> lock(g_comMutex);
        ++g_coInitializeCalls;
    }
    // The first call on a thread answers S_OK, nested ones S_FALSE. The depth is per thread and
    // needs no lock, unlike the shared counter above.
    return t_comDepth++ == 0 ? S_OK : S_FALSE;
}

STDAPI_(void) CoUninitialize() {
    {
        std::lock_guard<std::mutex> lock(g_comMutex);
        ++g_coUninitializeCalls;
    }
    // A call without a matching CoInitialize is still counted, but the depth stays at 0, so the
    // next CoInitialize answers S_OK again.
    if (t_comDepth > 0) --t_comDepth;
}

STDAPI_(void) CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    ++g_coFreeCalls;
}

// ---- The recording filter mapper -----------------------------------------------------------

namespace compat_testing {
namespace {

// One pending failure. remaining counts down on calls of `method`, and the call that brings it to
// 0 gets `hr`: with 2, the first call goes through and the second is refused.
struct Refusal {
    std::string method;
    int remaining;
    HRESULT hr;
};

// Shared by every FakeFilterMapper object, as the real mapper's entries live
// in the registry. Guarded by g_mapperMutex.
std::mutex g_mapperMutex;
std::vector<MapperCall> g_mapperCalls;
std::vector<MapperFilter> g_mapperFilters;
std::vector<Refusal> g_refusals;
// Atomic because constructors, destructors and LiveObjects use it without taking g_mapperMutex.
std::atomic<int> g_liveMappers{0};

// Building a std::wstring from a null pointer is undefined, so null becomes an empty string. In
// the records, null and empty text therefore look the same.
std::wstring Text(LPCWSTR s) { return s ? std::wstring(s) : std::wstring(); }
CLSID Clsid(const CLSID* p) { return p ? *p : GUID_NULL; }

// Copies strings, GUIDs and media types by value, so the record does not depend on the caller's
// structures after the call returns. A null lpMediaType yields no types, whatever nMediaTypes
// says.
MapperPin CopyPin(const REGFILTERPINS& pin) {
    MapperPin out{Text(pin.strName), pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                  Clsid(pin.clsConnectsToFilter), Text(pin.strConnectsToPin), {}};
    if (pin.lpMediaType) {
        for (UINT i = 0; i < pin.nMediaTypes; ++i) {
            out.mediaTypes.push_back(
                {Clsid(pin.lpMediaType[i].clsMajorType), Clsid(pin.lpMediaType[i].clsMinorType)});
        }
    }
    return out;
}

// Brings a version 2 pin into the same record as CopyPin. The name and connection fields are left
// empty, and each flag bit is turned into a plain TRUE or FALSE so that tests can compare both
// versions alike.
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
        // The countdown happens only when the method matches, since || stops at the first true
        // operand. Every matching entry counts down on the same call, even after one has already
        // refused it.
        if (it->method != method || --it->remaining > 0) {
            ++it;
            continue;
        }
        // If several refusals fall due together, the earliest added supplies the code, and all of
        // them are removed.
        if (!refused) *hr = it->hr;
        refused = true;
        it = g_refusals.erase(it);
    }
    return refused;
}

// The pointer leads into g_mapperFilters, so it holds only while the lock is held and until an
// entry is added or erased.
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
    // Held while `op` runs, so the recorded order matches the order of changes to the store. `op`
    // may use only the Locked helpers: taking this non-recursive mutex again would deadlock.
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    HRESULT hr = S_OK;
    // A refused call never reaches `op`, so the store stays as it was, but the call is still
    // recorded with the refusal's code.
    if (!RefusedLocked(call.method, &hr)) hr = op(call);
    call.result = hr;
    g_mapperCalls.push_back(std::move(call));
    return hr;
}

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
    // Replacing swaps the whole entry, so the pins and media types of the earlier registration are
    // gone.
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
    const HRESULT hr = mapper->QueryInterface(riid, ppv);
    // Relies on the object starting with one reference. QueryInterface adds the caller's and this
    // drops the creator's, so if the interface was refused the object is destroyed here.
    mapper->Release();
    return hr;
}

}  // namespace

void FakeFilterMapper::Install(MapperPresence presence) {
    // Both classes are removed first, so that changing from V2 to an older presence leaves no
    // CLSID_FilterMapper2 behind.
    UnregisterClass(CLSID_FilterMapper2);
    UnregisterClass(CLSID_FilterMapper);
    if (presence == MapperPresence::Absent) return;
    if (presence == MapperPresence::V2) {
        RegisterClass(CLSID_FilterMapper2, [](LPUNKNOWN outer, REFIID riid, void** ppv) {
            return CreateMapper(true, outer, riid, ppv);
        });
    }
    // Registered for V2 as well, but objects made through this class do not answer
    // IID_IFilterMapper2.
    RegisterClass(CLSID_FilterMapper, [](LPUNKNOWN outer, REFIID riid, void** ppv) {
        return CreateMapper(false, outer, riid, ppv);
    });
}

void FakeFilterMapper::Reset() {
    // Done before g_mapperMutex is taken, so this thread never holds it together with g_comMutex.
    // Mapper objects still alive are untouched and stay in LiveObjects().
    Install(MapperPresence::Absent);
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    g_mapperCalls.clear();
    g_mapperFilters.clear();
    g_refusals.clear();
}

std::vector<MapperCall> FakeFilterMapper::Calls() {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    return g_mapperCalls;
}

std::vector<MapperFilter> FakeFilterMapper::Filters() {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    return g_mapperFilters;
}

void FakeFilterMapper::Refuse(const std::string& method, HRESULT hr, int occurrence) {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    // `method` must be the recorded name with its interface, such as
    // "IFilterMapper2::RegisterFilter". Occurrences count from now on, and values below 1 mean the
    // next call.
    g_refusals.push_back({method, occurrence < 1 ? 1 : occurrence, hr});
}

int FakeFilterMapper::LiveObjects() { return g_liveMappers.load(); }

FakeFilterMapper::FakeFilterMapper(bool answersV2) : m_answersV2(answersV2) { ++g_liveMappers; }

FakeFilterMapper::~FakeFilterMapper() { --g_liveMappers; }

STDMETHODIMP FakeFilterMapper::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through the same base whichever version is emulated, since COM requires
    // one identity pointer per object and each base has its own.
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
    return Run(std::move(call), [](const MapperCall&) { return E_NOTIMPL; });
}

STDMETHODIMP FakeFilterMapper::UnregisterFilter(const CLSID* pclsidCategory,
                                                LPCOLESTR szInstance, REFCLSID Filter) {
    MapperCall call = NewCall("IFilterMapper2::UnregisterFilter", Filter);
    // Only whether a category and an instance were passed is recorded; neither affects which
    // filter is removed.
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
        // The version decides which pin array is read, as the two share storage in REGFILTER2.
        // With another version no pins are recorded.
        if (prf2->dwVersion == 1 && prf2->rgPins) {
            for (ULONG i = 0; i < prf2->cPins; ++i) call.pins.push_back(CopyPin(prf2->rgPins[i]));
        } else if (prf2->dwVersion == 2 && prf2->rgPins2) {
            for (ULONG i = 0; i < prf2->cPins2; ++i) {
                call.pins.push_back(CopyPin2(prf2->rgPins2[i]));
            }
        }
    }
    // Worked out here but applied inside Run, so an invalid call is still recorded, with
    // E_INVALIDARG, and a planned refusal takes precedence.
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
    // Cleared outside Run, so the caller finds null even when the call is refused.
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
        // The older interface registers in steps: the filter starts without pins, RegisterPin adds
        // them and RegisterPinType adds their media types. Registering the filter again empties
        // its pins.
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
    call.pins.push_back(
        {Text(Name), bRendered, bOutput, bZero, bMany, ConnectsToFilter, Text(ConnectsToPin), {}});
    return Run(std::move(call), [](const MapperCall& c) {
        MapperFilter* filter = FindFilterLocked(c.clsid);
        if (!filter) return VFW_E_NOT_FOUND;
        for (MapperPin& pin : filter->pins) {
            if (pin.name == c.name) {
                // Pins are told apart by name. Replacing one also drops its media types, because
                // the new record starts with none.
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
                // Appended without a check for duplicates, so registering the same pair twice
                // stores it twice.
                pin.mediaTypes.push_back(c.mediaType);
                return S_OK;
            }
        }
        // The filter exists but has no pin of that name; RegisterPin must come first.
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
        // An unknown filter and an unknown pin get the same answer, as in UnregisterFilter.
        if (!filter) return kNotRegistered;
        for (auto it = filter->pins.begin(); it != filter->pins.end(); ++it) {
            if (it->name == c.name) {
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

// ---- Test hooks: module and COM ----------------------------------------------------

HMODULE ModuleHandle() { return reinterpret_cast<HMODULE>(&g_moduleToken); }

void SetModulePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Replaces a cached real path too. A failure set by FailModuleFileName stays in force and
    // still hides this path.
    g_modulePath = path;
    g_modulePathSet = true;
}

void ResetModulePath() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // The next query looks up the real path again. The call counters are kept, so tests should
    // compare them with an earlier reading.
    g_modulePathSet = false;
    g_modulePath.clear();
    g_moduleFailure = 0;
}

void FailModuleFileName(DWORD code) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Lasts until ResetModulePath, or until a code of 0 turns it off.
    g_moduleFailure = code;
}

int ModuleFileNameCalls() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_moduleFileNameCalls;
}

int DisableThreadLibraryCallsCount() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_disableCalls;
}

HMODULE LastDisableThreadLibraryCallsModule() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_lastDisabled;
}

void RegisterClass(REFCLSID clsid, ClassCreator creator) {
    std::lock_guard<std::mutex> lock(g_comMutex);
    // Registering a CLSID again replaces its creator.
    g_classes[clsid] = std::move(creator);
}

void UnregisterClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_comMutex);
    g_classes.erase(clsid);
}

void ResetCom() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    // Also removes classes put in by FakeFilterMapper::Install, while the mapper's calls, filters
    // and refusals remain until its own Reset. The CoInitialize depth of each thread is kept as
    // well.
    g_classes.clear();
    g_requests.clear();
    g_coInitializeCalls = 0;
    g_coUninitializeCalls = 0;
    g_coFreeCalls = 0;
}

int CoInitializeCalls() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    return g_coInitializeCalls;
}

int CoUninitializeCalls() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    return g_coUninitializeCalls;
}

int CoFreeUnusedLibrariesCalls() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    return g_coFreeCalls;
}

std::vector<CLSID> CoCreateInstanceRequests() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    return g_requests;
}

}  // namespace compat_testing
