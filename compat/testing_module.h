// Test hooks of the host stand-ins for the registry, the module file name and
// COM activation (compat/registry.cpp, compat/module_entry.cpp,
// compat/com_activation.cpp), and a recording filter mapper
// (compat/doubles/recording_mapper.cpp). Host build only; tests of module registration use
// these to see what the kit wrote and to make a chosen call fail.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compat/compat.h"

namespace compat_testing {

// ---- Registry -----------------------------------------------------------------
// Paths are below `root` and use backslashes; name lookups ignore case, as on
// Windows. An empty value name is the key's default value. None of these
// hooks counts as a registry call or meets an injected failure.

// Empties every root and forgets injected failures and call counts. Open
// handles stay valid but point at keys no longer in the tree.
void ResetRegistry();

// A REG_SZ (or REG_EXPAND_SZ) value without its terminator; nullopt if the
// key or value is missing or has another type.
std::optional<std::wstring> RegistryValue(const std::wstring& path, const std::wstring& name,
                                          HKEY root = HKEY_CLASSES_ROOT);
// The type of a value, nullopt if missing.
std::optional<DWORD> RegistryValueType(const std::wstring& path, const std::wstring& name,
                                       HKEY root = HKEY_CLASSES_ROOT);
// Value names of a key ("" for the default value), sorted ignoring case.
std::vector<std::wstring> RegistryValueNames(const std::wstring& path,
                                             HKEY root = HKEY_CLASSES_ROOT);
// Names of a key's subkeys, sorted ignoring case; empty if the key is missing.
std::vector<std::wstring> RegistrySubkeys(const std::wstring& path,
                                          HKEY root = HKEY_CLASSES_ROOT);
bool RegistryKeyExists(const std::wstring& path, HKEY root = HKEY_CLASSES_ROOT);
// Every key and value of every root as text, one line each, so a test can
// check that a call touched nothing.
std::wstring RegistryDump();
// Handles returned by RegOpenKey*/RegCreateKey* not yet closed.
size_t OpenRegistryHandles();

// Makes a registry call answer `code` without doing anything. `function`
// names one (e.g. "RegSetValueExW"), or is null for any registry function;
// `occurrence` counts matching calls from now, 1 being the next. Several
// failures may be pending at once.
void FailRegistryCall(const char* function, LONG code, int occurrence = 1);
void ClearRegistryFailures();
// Registry calls made since the last reset: all, or those of one function.
int RegistryCalls();
int RegistryCalls(const char* function);

// ---- Module file name and DLL entry ---------------------------------------------
// The instance handle a test passes to DllEntryPoint. GetModuleFileName
// answers for it (and for null, the process's own module) with the module
// path; any other handle fails with ERROR_MOD_NOT_FOUND.
HMODULE ModuleHandle();
// The path GetModuleFileName reports. Default: this executable's real path.
void SetModulePath(const std::wstring& path);
void ResetModulePath();
// Makes every GetModuleFileName call fail with `code` (0: stop failing).
void FailModuleFileName(DWORD code);
int ModuleFileNameCalls();
int DisableThreadLibraryCallsCount();
HMODULE LastDisableThreadLibraryCallsModule();

// ---- COM activation ---------------------------------------------------------------
// Makes an object of a class for CoCreateInstance: answers like
// IClassFactory::CreateInstance.
using ClassCreator = std::function<HRESULT(LPUNKNOWN outer, REFIID iid, void** ppv)>;
// CoCreateInstance of `clsid` calls `creator`; a class not registered answers
// REGDB_E_CLASSNOTREG. Registering again replaces the creator.
void RegisterClass(REFCLSID clsid, ClassCreator creator);
void UnregisterClass(REFCLSID clsid);
// Empties the class table and zeroes the counts below.
void ResetCom();
int CoInitializeCalls();
int CoUninitializeCalls();
int CoFreeUnusedLibrariesCalls();
// The classes CoCreateInstance was asked for, in order.
std::vector<CLSID> CoCreateInstanceRequests();

// ---- A recording filter mapper ----------------------------------------------------

// Which mapper the system has.
enum class MapperPresence {
    V2,      // CLSID_FilterMapper2 (answering IFilterMapper2 and IFilterMapper) and CLSID_FilterMapper
    V1Only,  // only CLSID_FilterMapper, answering IFilterMapper
    Absent,  // neither class
};

struct MapperMediaType {
    CLSID major;
    CLSID minor;
};

struct MapperPin {
    std::wstring name;
    BOOL rendered;
    BOOL output;
    BOOL zero;
    BOOL many;
    CLSID connectsToFilter;
    std::wstring connectsToPin;
    std::vector<MapperMediaType> mediaTypes;
};

// A filter as the mapper keeps it.
struct MapperFilter {
    CLSID clsid;
    std::wstring name;
    DWORD merit;
    std::vector<MapperPin> pins;
};

// One call, its arguments deep-copied. Fields a method does not have stay
// empty or zero.
struct MapperCall {
    std::string method;    // e.g. "IFilterMapper2::RegisterFilter", "IFilterMapper::RegisterPin"
    CLSID clsid;           // the filter
    std::wstring name;     // filter name (RegisterFilter), pin name (RegisterPin, RegisterPinType)
    DWORD merit;           // RegisterFilter
    DWORD version;         // IFilterMapper2::RegisterFilter: the REGFILTER2's dwVersion
    bool category;         // IFilterMapper2: a category was given
    bool instance;         // IFilterMapper2: an instance name was given
    bool moniker;          // IFilterMapper2::RegisterFilter: a moniker address was given
    std::vector<MapperPin> pins;  // IFilterMapper2::RegisterFilter's pins; RegisterPin's pin
    MapperMediaType mediaType;    // IFilterMapper::RegisterPinType
    HRESULT result;        // what the mapper answered
};

// Implements both mapper interfaces over one store shared by all its objects,
// as the real mapper keeps its entries in the registry. UnregisterFilter of
// a filter it does not have answers 0x80070002.
class FakeFilterMapper : public IFilterMapper2, public IFilterMapper {
public:
    // Registers (or removes) the mapper classes in the COM class table.
    static void Install(MapperPresence presence);
    // Uninstalls, and forgets entries, calls and refusals.
    static void Reset();
    static std::vector<MapperCall> Calls();
    static std::vector<MapperFilter> Filters();
    // Makes the occurrence-th call (1 = the next) of `method` (as in
    // MapperCall::method) answer `hr` without changing anything.
    static void Refuse(const std::string& method, HRESULT hr, int occurrence = 1);
    // Mapper objects alive, so a test can check the kit released its mapper.
    static int LiveObjects();

    explicit FakeFilterMapper(bool answersV2);
    virtual ~FakeFilterMapper();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterMapper2
    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                LPCWSTR Description) override;
    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                  REFCLSID Filter) override;
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override;
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                     DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                     const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                     const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes,
                                     const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                     const CLSID* pPinCategoryOut) override;

    // IFilterMapper
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override;
    STDMETHODIMP RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) override;
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput,
                             BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
                             LPCWSTR ConnectsToPin) override;
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                 CLSID clsSubType) override;
    STDMETHODIMP UnregisterFilter(CLSID Filter) override;
    STDMETHODIMP UnregisterFilterInstance(CLSID MRId) override;
    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override;
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit,
                                     BOOL bInputNeeded, CLSID clsInMaj, CLSID clsInSub,
                                     BOOL bRender, BOOL bOututNeeded, CLSID clsOutMaj,
                                     CLSID clsOutSub) override;

private:
    const bool m_answersV2;
    std::atomic<LONG> m_cRef{1};  // guard: atomic
};

}  // namespace compat_testing
