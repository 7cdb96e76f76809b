// The product module as COM loads it, on the host: dlopen the shared library,
// run its entry point, take class objects and a filter from it, register and
// unregister it over the host's registry and filter mapper, and let it go.
// This program defines the filter's identifiers itself, as an application
// does.
#define INITGUID

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "base/comptr.h"
#include "compat/testing_module.h"
#include "include/strandel.h"
#include "tests/module_support/host_runtime.h"

#ifndef STRANDEL_MODULE_PATH
#error "the build passes the module's path"
#endif

namespace {

using compat_testing::FakeFilterMapper;

// Both the check that the class is written and the check that it is gone use this key. The first
// finding the class name under it is what gives the later absence check its meaning, so it must
// keep matching CLSID_Strandel.
const wchar_t kClassKey[] = L"CLSID\\{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}";

// The module's five entry points, looked up by name as a loader would.
struct Module {
    // Null until dlopen succeeds. TearDown relies on that to leave a module alone that was not
    // loaded.
    void* handle = nullptr;
    BOOL(WINAPI* DllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;
    HRESULT(STDMETHODCALLTYPE* DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDMETHODCALLTYPE* DllCanUnloadNow)() = nullptr;
    HRESULT(STDMETHODCALLTYPE* DllRegisterServer)() = nullptr;
    HRESULT(STDMETHODCALLTYPE* DllUnregisterServer)() = nullptr;

    // F is deduced from the member passed in, so the cast follows the signature declared above. A
    // name the module does not export leaves the pointer null, which SetUp's assertion catches.
    template <class F>
    void Find(F* fn, const char* name) {
        *fn = reinterpret_cast<F>(dlsym(handle, name));
    }
};

class ModuleOnHost : public ::testing::Test {
protected:
    void SetUp() override {
        module_test::FreshHostRuntime(L"/opt/strandel/strandel.ax");

        m_.handle = dlopen(STRANDEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_.handle) << dlerror();
        m_.Find(&m_.DllMain, "DllMain");
        m_.Find(&m_.DllGetClassObject, "DllGetClassObject");
        m_.Find(&m_.DllCanUnloadNow, "DllCanUnloadNow");
        m_.Find(&m_.DllRegisterServer, "DllRegisterServer");
        m_.Find(&m_.DllUnregisterServer, "DllUnregisterServer");
        ASSERT_TRUE(m_.DllMain && m_.DllGetClassObject && m_.DllCanUnloadNow &&
                    m_.DllRegisterServer && m_.DllUnregisterServer);
        // The loader's process attach; the host stand-in knows the module by
        // this handle.
        ASSERT_TRUE(m_.DllMain(compat_testing::ModuleHandle(), DLL_PROCESS_ATTACH, nullptr));
    }
    void TearDown() override {
        if (m_.DllMain) m_.DllMain(compat_testing::ModuleHandle(), DLL_PROCESS_DETACH, nullptr);
        if (m_.handle) dlclose(m_.handle);
        FakeFilterMapper::Reset();
        compat_testing::ResetModulePath();
        compat_testing::ResetRegistry();
    }

    Module m_;
};

TEST_F(ModuleOnHost, ExportsOnlyTheEntryPoints) {
    // The version script hides everything else, the kit included.
    EXPECT_EQ(nullptr, dlsym(m_.handle, "AMovieDllRegisterServer2"));
    EXPECT_EQ(nullptr, dlsym(m_.handle, "g_Templates"));
}

TEST_F(ModuleOnHost, ServesTheFilterAndMayUnloadOnceNothingIsAlive) {
    EXPECT_EQ(S_OK, m_.DllCanUnloadNow());
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, m_.DllGetClassObject(CLSID_Strandel, IID_IClassFactory, factory.put_void()));
        // No filter exists yet, so the factory alone makes the answer S_FALSE.
        EXPECT_EQ(S_FALSE, m_.DllCanUnloadNow());

        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void()));
        ComPtr<IVLStatus> status;
        // The IID is this program's own copy, made by INITGUID. Success shows that it has the same
        // value as the one inside the module.
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_IVLStatus, status.put_void()));
        QUEUE_SETTINGS qs = {};
        SIZE_T size = sizeof(qs);
        EXPECT_EQ(S_OK, status->GetStatus(&qs, &size, STATUSITEM_QUEUESETTINGS));
        EXPECT_EQ(3u, qs.dwMask);
        ComPtr<IPin> in;
        // FindPin takes a pin's id, which is "In" here, whereas the registration data checked
        // further down calls the same pin "Input".
        EXPECT_EQ(S_OK, filter->FindPin(L"In", in.put()));

        // The factory alone keeps the module, and so does a server lock.
        filter.reset();
        status.reset();
        in.reset();
        EXPECT_EQ(S_FALSE, m_.DllCanUnloadNow());
        EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    }
    // The factory went out of scope with the block, so the lock is what still keeps the module.
    EXPECT_EQ(S_FALSE, m_.DllCanUnloadNow());
    // Unlocking needs a factory but not the one that took the lock, since the count belongs to the
    // module. This one must be released too before the module may go, as a live factory also
    // counts.
    ComPtr<IClassFactory> again;
    ASSERT_EQ(S_OK, m_.DllGetClassObject(CLSID_Strandel, IID_IClassFactory, again.put_void()));
    EXPECT_EQ(S_OK, again->LockServer(FALSE));
    again.reset();
    EXPECT_EQ(S_OK, m_.DllCanUnloadNow());

    ComPtr<IClassFactory> none;
    // A valid GUID, but it names an interface and not a class the module serves.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              m_.DllGetClassObject(IID_IStrandel, IID_IClassFactory, none.put_void()));
    EXPECT_EQ(nullptr, none.get());
}

TEST_F(ModuleOnHost, RegistersTheClassAndTheFilterThenRemovesBoth) {
    ASSERT_EQ(S_OK, m_.DllRegisterServer());
    ASSERT_EQ(S_OK, m_.DllRegisterServer());  // again: the same keys, one entry

    // A missing value becomes "?", which equals none of the expected strings, so it shows up as an
    // ordinary mismatch.
    EXPECT_EQ(L"Strandel", compat_testing::RegistryValue(kClassKey, L"").value_or(L"?"));
    const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
    EXPECT_EQ(L"/opt/strandel/strandel.ax", compat_testing::RegistryValue(server, L"").value_or(L"?"));
    EXPECT_EQ(L"Both", compat_testing::RegistryValue(server, L"ThreadingModel").value_or(L"?"));

    const auto filters = FakeFilterMapper::Filters();
    ASSERT_EQ(1u, filters.size());
    EXPECT_TRUE(filters[0].clsid == CLSID_Strandel);
    // The mapper's name for the filter is a separate string from the class key's "Strandel" above.
    EXPECT_EQ(L"Vandrel Quillon", filters[0].name);
    EXPECT_EQ(0x00200000u, filters[0].merit);
    ASSERT_EQ(2u, filters[0].pins.size());
    // Pins are compared in registration order, input first, and each names the opposite pin as the
    // one it connects to.
    struct PinExpect {
        const wchar_t* name;
        BOOL output;
        const wchar_t* connectsTo;
    } pins[] = {{L"Input", FALSE, L"Output"}, {L"Output", TRUE, L"Input"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& pin = filters[0].pins[i];
        EXPECT_EQ(pins[i].name, pin.name);
        EXPECT_EQ(pins[i].output, pin.output);
        EXPECT_FALSE(pin.rendered || pin.zero || pin.many);
        EXPECT_EQ(pins[i].connectsTo, pin.connectsToPin);
        EXPECT_TRUE(pin.connectsToFilter == CLSID_NULL);
        ASSERT_EQ(1u, pin.mediaTypes.size());
        EXPECT_TRUE(pin.mediaTypes[0].major == MEDIATYPE_Video);
        // GUID_NULL as the minor type registers the pin for video of whatever subtype.
        EXPECT_TRUE(pin.mediaTypes[0].minor == GUID_NULL);
    }

    ASSERT_EQ(S_OK, m_.DllUnregisterServer());
    EXPECT_FALSE(compat_testing::RegistryKeyExists(kClassKey));
    EXPECT_TRUE(FakeFilterMapper::Filters().empty());
    EXPECT_EQ(S_OK, m_.DllUnregisterServer());  // nothing registered: still fine
}

}  // namespace
