// strandel.ax as Windows (here Wine) uses it: registered by regsvr32, found
// in the registry and by the filter mapper, loaded through COM, unloaded when
// nothing of it is alive, and unregistered again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/comptr.h"
#include "tests/wine/regsvr32.h"
// This program defines the filter's identifiers itself, as an application
// does; the SDK's come from its import libraries.
#include <initguid.h>
#include "include/strandel.h"

#ifndef STRANDEL_AX_UNIX_PATH
#error "the build passes the module's path"
#endif

namespace {

const wchar_t kClsidKey[] = L"CLSID\\{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}";
const wchar_t kFilterClsid[] = L"{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}";
const wchar_t kPageClsid[] = L"{8C7D2096-B0B1-4F73-A0DE-18E8975FD736}";
const wchar_t kPageKey[] = L"CLSID\\{8C7D2096-B0B1-4F73-A0DE-18E8975FD736}";

std::wstring ModuleWindowsPath() { return WinePathOf(STRANDEL_AX_UNIX_PATH); }

DWORD RunRegsvr32(bool unregister) { return ::RunRegsvr32(ModuleWindowsPath(), unregister); }

// The value's string, or nothing when the key or value is missing.
bool ReadString(const std::wstring& key, const wchar_t* value, std::wstring* out) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t buf[1024] = {};
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    *out = buf;
    return true;
}

bool KeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(h);
    return true;
}

std::wstring ReadBagString(IMoniker* moniker, const wchar_t* name) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) {
        return L"";
    }
    VARIANT v;
    VariantInit(&v);
    std::wstring result;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) result = v.bstrVal;
    VariantClear(&v);
    return result;
}

// How many filters named "Vandrel Quillon" the mapper finds for video in
// and video out at `merit` or above.
int CountMapperMatches(DWORD merit) {
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper.put_void()))) {
        return -1;
    }
    const GUID types[2] = {MEDIATYPE_Video, GUID_NULL};
    ComPtr<IEnumMoniker> found;
    if (FAILED(mapper->EnumMatchingFilters(found.put(), 0, FALSE, merit, TRUE, 1, types, nullptr,
                                           nullptr, FALSE, TRUE, 1, types, nullptr, nullptr)) ||
        !found) {
        return -1;
    }
    int n = 0;
    for (;;) {
        ComPtr<IMoniker> m;
        if (found->Next(1, m.put(), nullptr) != S_OK) break;
        if (ReadBagString(m.get(), L"FriendlyName") == L"Vandrel Quillon") ++n;
    }
    return n;
}

// How many entries of the DirectShow filters category carry `clsid` (and,
// unless null, the friendly name `name`).
int CountCategoryEntries(const wchar_t* clsid, const wchar_t* name) {
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devEnum.put_void()))) {
        return -1;
    }
    ComPtr<IEnumMoniker> found;
    if (devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, found.put(), 0) != S_OK) {
        return 0;
    }
    int n = 0;
    for (;;) {
        ComPtr<IMoniker> m;
        if (found->Next(1, m.put(), nullptr) != S_OK) break;
        if (ReadBagString(m.get(), L"CLSID") == clsid &&
            (name == nullptr || ReadBagString(m.get(), L"FriendlyName") == name)) {
            ++n;
        }
    }
    return n;
}

// HKCR\<key> names the class and serves it in-process from this module,
// threading model Both.
void ExpectServerKeys(const std::wstring& key, const wchar_t* name) {
    SCOPED_TRACE(name);
    std::wstring value;
    ASSERT_TRUE(ReadString(key, nullptr, &value));
    EXPECT_EQ(name, value);
    ASSERT_TRUE(ReadString(key + L"\\InprocServer32", nullptr, &value));
    EXPECT_EQ(0, _wcsicmp(ModuleWindowsPath().c_str(), value.c_str())) << "path";
    ASSERT_TRUE(ReadString(key + L"\\InprocServer32", L"ThreadingModel", &value));
    EXPECT_EQ(L"Both", value);
}

class ModuleInWine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ModuleInWine, RegistersIsFoundLoadsUnloadsAndUnregisters) {
    // Register twice: the second rewrites the same keys and entry.
    ASSERT_EQ(0u, RunRegsvr32(false));
    ASSERT_EQ(0u, RunRegsvr32(false));

    ExpectServerKeys(kClsidKey, L"Strandel");

    // Listed once, at exactly MERIT_DO_NOT_USE.
    EXPECT_EQ(1, CountMapperMatches(MERIT_DO_NOT_USE));
    EXPECT_EQ(0, CountMapperMatches(MERIT_DO_NOT_USE + 1));
    EXPECT_EQ(1, CountCategoryEntries(kFilterClsid, L"Vandrel Quillon"));

    // The property page: a COM class of the same module, and no filter.
    ExpectServerKeys(kPageKey, L"Strandel Property Page");
    EXPECT_EQ(0, CountCategoryEntries(kPageClsid, nullptr));

    // COM loads the module and hands out a working filter.
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, filter.put_void()));
        ComPtr<IStrandel> strandel;
        ComPtr<IVLStatus> status;
        EXPECT_EQ(S_OK, filter->QueryInterface(IID_IStrandel, strandel.put_void()));
        EXPECT_EQ(S_OK, filter->QueryInterface(IID_IVLStatus, status.put_void()));
        ComPtr<IPin> in, out;
        EXPECT_EQ(S_OK, filter->FindPin(L"In", in.put()));
        EXPECT_EQ(S_OK, filter->FindPin(L"Out", out.put()));
        CLSID clsid = {};
        EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
        EXPECT_TRUE(clsid == CLSID_Strandel);
        ComPtr<IPropertyPage> page;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_StrandelPropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IPropertyPage, page.put_void()));
    }

    // Nothing of it is alive: it may go, and COM unloads it.
    HMODULE loaded = GetModuleHandleW(L"strandel.ax");
    ASSERT_NE(nullptr, loaded);
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(S_OK, canUnload());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(L"strandel.ax"));

    // Unregistering removes the mapper entry and the whole class key, and
    // succeeds again when nothing is registered.
    ASSERT_EQ(0u, RunRegsvr32(true));
    EXPECT_FALSE(KeyExists(kClsidKey));
    EXPECT_FALSE(KeyExists(kPageKey));
    EXPECT_EQ(0, CountMapperMatches(MERIT_DO_NOT_USE));
    EXPECT_EQ(0, CountCategoryEntries(kFilterClsid, nullptr));
    EXPECT_EQ(0u, RunRegsvr32(true));
}

}  // namespace
