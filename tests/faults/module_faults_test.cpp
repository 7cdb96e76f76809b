// Injected failures at the module's boundary, with the module's own
// factory table and setup data: memory for the class factory and the
// filter, every registry call of registration and unregistration in turn,
// and every filter-mapper call in turn. Each must give its documented
// answer, close every registry handle, release the mapper and leave no
// object alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/dllfactory.h"
#include "base/dllsetup.h"
#include "base/unknown.h"
#include "compat/testing_module.h"
#include "include/strandel.h"
#include "tests/faults/failing_new.h"
#include "tests/module_support/host_runtime.h"

using compat_testing::FakeFilterMapper;
using compat_testing::MapperPresence;

namespace {

constexpr size_t kMaxWalk = 200;
const wchar_t kModulePath[] = L"C:\\Windows\\System32\\strandel.ax";

class ModuleFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_test::FreshHostRuntime(kModulePath);
        ASSERT_TRUE(DllEntryPoint(reinterpret_cast<HINSTANCE>(compat_testing::ModuleHandle()),
                                  DLL_PROCESS_ATTACH, nullptr));
    }
    void TearDown() override {
        compat_testing::ClearRegistryFailures();
        FakeFilterMapper::Reset();
        compat_testing::ResetRegistry();
        compat_testing::ResetCom();
        compat_testing::ResetModulePath();
    }

    // Checked after every injected failure.
    void ExpectNothingHeld(const std::string& where) {
        EXPECT_EQ(compat_testing::OpenRegistryHandles(), 0u) << where;
        EXPECT_EQ(FakeFilterMapper::LiveObjects(), 0) << where;
        EXPECT_EQ(compat_testing::CoInitializeCalls(), compat_testing::CoUninitializeCalls())
            << where;
    }
};

bool IsWin32Hresult(HRESULT hr, LONG code) {
    return hr == static_cast<HRESULT>(0x80070000u | (static_cast<ULONG>(code) & 0xFFFFu));
}

TEST_F(ModuleFaultTest, ClassFactoryAndFilterOutOfMemoryAtEveryAllocation) {
    const LONG before = CBaseObject::ObjectsActive();
    size_t failures = 0;
    for (size_t n = 0; n < kMaxWalk; ++n) {
        ComPtr<IClassFactory> factory;
        ComPtr<IBaseFilter> filter;
        HRESULT hrFactory = E_PENDING, hrCreate = E_PENDING;
        bool injected = false;
        {
            faults::AllocationFault fault(n);
            try {
                hrFactory =
                    DllGetClassObject(CLSID_Strandel, IID_IClassFactory, factory.put_void());
                if (SUCCEEDED(hrFactory)) {
                    hrCreate = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void());
                }
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << "bad_alloc escaped the module at allocation " << n + 1;
            }
            injected = faults::FailureInjected();
        }
        if (!injected) {
            EXPECT_EQ(hrFactory, S_OK);
            EXPECT_EQ(hrCreate, S_OK);
            break;
        }
        ++failures;
        if (FAILED(hrFactory)) {
            EXPECT_EQ(hrFactory, E_OUTOFMEMORY) << "allocation " << n + 1;
            EXPECT_EQ(factory.get(), nullptr);
        } else {
            EXPECT_EQ(hrCreate, E_OUTOFMEMORY) << "allocation " << n + 1;
            EXPECT_EQ(filter.get(), nullptr);
        }
        filter = nullptr;
        factory = nullptr;
        EXPECT_EQ(CBaseObject::ObjectsActive(), before) << "allocation " << n + 1;
    }
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    std::printf("faults: class factory and CreateInstance: %zu injected (failed allocations)\n",
                failures);
}

struct Direction {
    const char* name;
    BOOL registering;
};

class RegistryWalkTest : public ModuleFaultTest, public ::testing::WithParamInterface<Direction> {};

// Every registry function the host stand-in has, but RegCloseKey: a close
// made to fail leaves its handle open by construction, which says nothing
// about the caller.
const char* const kRegistryFunctions[] = {
    "RegCreateKeyA",    "RegCreateKeyExW", "RegCreateKeyW",  "RegDeleteKeyA",  "RegDeleteKeyW",
    "RegEnumKeyExA",    "RegEnumKeyExW",   "RegOpenKeyExA",  "RegOpenKeyExW",  "RegQueryValueExA",
    "RegQueryValueExW", "RegSetValueA",    "RegSetValueExA", "RegSetValueExW",
};

// Fails each call of each registry function the procedure makes, in turn.
// Writing the COM keys stops at the first failure with its code as an
// HRESULT and before the mapper; the removals of unregistering ignore what
// they meet.
TEST_P(RegistryWalkTest, EveryRegistryCallFailingInTurn) {
    const Direction d = GetParam();
    constexpr LONG kCode = 5;  // ERROR_ACCESS_DENIED
    int walked = 0;
    int failed = 0;
    for (const char* function : kRegistryFunctions) {
        compat_testing::ResetRegistry();
        if (!d.registering) {
            ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
        }
        const int start = compat_testing::RegistryCalls(function);
        ASSERT_EQ(AMovieDllRegisterServer2(d.registering), S_OK);
        const int calls = compat_testing::RegistryCalls(function) - start;
        for (int i = 1; i <= calls; ++i) {
            compat_testing::ResetRegistry();
            FakeFilterMapper::Reset();
            FakeFilterMapper::Install(MapperPresence::V2);
            if (!d.registering) {
                ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
            }
            const size_t mapperCallsBefore = FakeFilterMapper::Calls().size();
            compat_testing::FailRegistryCall(function, kCode, i);
            const HRESULT hr = AMovieDllRegisterServer2(d.registering);
            compat_testing::ClearRegistryFailures();
            ++walked;
            const std::string where =
                std::string(d.name) + ", " + function + " call " + std::to_string(i);
            if (d.registering) {
                EXPECT_TRUE(hr == S_OK || IsWin32Hresult(hr, kCode)) << where << std::hex << hr;
                if (FAILED(hr)) {
                    ++failed;
                    EXPECT_EQ(FakeFilterMapper::Calls().size(), mapperCallsBefore)
                        << where << ": the mapper was called after a failed key";
                }
            } else {
                EXPECT_EQ(hr, S_OK) << where;
            }
            ExpectNothingHeld(where);
        }
    }
    EXPECT_GT(walked, 0);
    std::printf("faults: %s, registry: %d injected (failing calls, %d reported)\n", d.name, walked,
                failed);
}

const Direction kDirections[] = {{"Register", TRUE}, {"Unregister", FALSE}};

INSTANTIATE_TEST_SUITE_P(Directions, RegistryWalkTest, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                             return std::string(info.param.name);
                         });

class MapperWalkTest : public ModuleFaultTest, public ::testing::WithParamInterface<Direction> {};

// Each mapper call refused in turn: its answer is the result (but for the
// removal that registering makes first) and the COM keys stay.
TEST_P(MapperWalkTest, EveryMapperCallRefusedInTurn) {
    const Direction d = GetParam();
    if (!d.registering) {
        ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
    }
    const size_t start = FakeFilterMapper::Calls().size();
    ASSERT_EQ(AMovieDllRegisterServer2(d.registering), S_OK);
    std::vector<std::string> methods;
    for (size_t i = start; i < FakeFilterMapper::Calls().size(); ++i) {
        methods.push_back(FakeFilterMapper::Calls()[i].method);
    }
    ASSERT_FALSE(methods.empty());
    constexpr HRESULT kRefusal = static_cast<HRESULT>(0x80070005u);
    for (size_t i = 0; i < methods.size(); ++i) {
        int occurrence = 0;
        for (size_t j = 0; j <= i; ++j) occurrence += methods[j] == methods[i];
        compat_testing::ResetRegistry();
        FakeFilterMapper::Reset();
        FakeFilterMapper::Install(MapperPresence::V2);
        if (!d.registering) {
            ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
        }
        FakeFilterMapper::Refuse(methods[i], kRefusal, occurrence);
        const HRESULT hr = AMovieDllRegisterServer2(d.registering);
        const std::string where = std::string(d.name) + ", " + methods[i];
        // Registering removes the old entry first and then registers: the
        // registration's answer replaces the removal's.
        const bool replaced = d.registering && methods[i] == "IFilterMapper2::UnregisterFilter";
        EXPECT_EQ(hr, replaced ? S_OK : kRefusal) << where;
        const std::wstring key = L"CLSID\\{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}";
        EXPECT_TRUE(compat_testing::RegistryKeyExists(key)) << where << ": COM keys gone";
        ExpectNothingHeld(where);
    }
    std::printf("faults: %s, filter mapper: %zu injected (refused calls)\n", d.name, methods.size());
}

INSTANTIATE_TEST_SUITE_P(Directions, MapperWalkTest, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
