// The module's class objects: DllGetClassObject, the class factory's
// CreateInstance and LockServer, DllCanUnloadNow and DllEntryPoint. Runs in
// both builds (natively and under Wine).
#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

#include "base/comptr.h"
#include "base/dllfactory.h"
#include "tests/module_support/test_object.h"

#ifndef _WIN32
#include "compat/testing_module.h"
#endif

using module_test::CTestObject;
using module_test::FakeOuter;
using module_test::IID_ITestObject;
using module_test::ITestObject;

namespace {

// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E01}
const CLSID CLSID_TestFilter = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x01}};
// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E02}
const CLSID CLSID_TestHelper = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x02}};
// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7EFF}: served by no template.
const CLSID CLSID_NotServed = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0xff}};

// CTestObject hands its kind back through Kind(), so a test can tell which template's creation
// function made the object. The three values must stay different.
constexpr int kFilterKind = 1;
constexpr int kHelperKind = 2;
constexpr int kDuplicateKind = 3;

// What the filter's creation function does next.
enum class Creation { Object, NullWithFailure, NullWithoutFailure, ObjectWithFailure, Throws };

// A creation function is a plain function pointer with no room for test data, so the tests steer
// NewTestFilter through this global and read back from it what the factory passed. SetUp puts it
// back to its defaults.
struct CreationControl {
    Creation mode = Creation::Object;
    HRESULT hr = S_OK;       // the failure the function reports, where it reports one
    int calls = 0;
    LPUNKNOWN outer = nullptr;  // as last passed
};
CreationControl g_creation;

// Writes *phr in just two modes. In the others the factory has to rely on the value it put there
// before the call, so plain Object mode ending in S_OK also checks that the factory starts from a
// success code.
CUnknown* NewTestFilter(LPUNKNOWN outer, HRESULT* phr) {
    // Counted before the switch, so calls that return null or throw are counted as well.
    ++g_creation.calls;
    g_creation.outer = outer;
    switch (g_creation.mode) {
    case Creation::Object:
        break;
    case Creation::NullWithFailure:
        *phr = g_creation.hr;
        return nullptr;
    case Creation::NullWithoutFailure:
        return nullptr;
    // Leaves the switch instead of returning, so the caller gets a failure code and a live object
    // together and has to destroy the object.
    case Creation::ObjectWithFailure:
        *phr = g_creation.hr;
        break;
    // Thrown before the object is allocated: the call is counted, but CTestObject::Created() does
    // not move.
    case Creation::Throws:
        throw std::bad_alloc();
    }
    return new (std::nothrow) CTestObject(outer, kFilterKind);
}

CUnknown* NewTestHelper(LPUNKNOWN outer, HRESULT*) {
    return new (std::nothrow) CTestObject(outer, kHelperKind);
}

// Shares its CLSID with NewTestFilter in the table. If the lookup took the last match instead of
// the first, an object of kind 3 would come out and EachTemplatesFactoryMakesItsOwnClass would
// fail.
CUnknown* NewDuplicate(LPUNKNOWN outer, HRESULT*) {
    return new (std::nothrow) CTestObject(outer, kDuplicateKind);
}

// One recorded call of an init routine. The CLSID is kept as a pointer so that the test can
// compare addresses, not just values.
struct InitCall {
    BOOL loading;
    const CLSID* clsid;
    int routine;
};
// The fixture does not empty this, so a test that counts entries must clear it first.
std::vector<InitCall> g_initCalls;

// The routine number is the template's place in the table. The CLSID could not tell the two
// routines apart, because both templates carry CLSID_TestFilter.
void InitFilter(BOOL loading, const CLSID* clsid) { g_initCalls.push_back({loading, clsid, 1}); }
void InitDuplicate(BOOL loading, const CLSID* clsid) { g_initCalls.push_back({loading, clsid, 3}); }

}  // namespace

// The module's table: the third entry repeats the first CLSID and must never
// be the one served.
CFactoryTemplate g_Templates[] = {
    {L"Test Filter", &CLSID_TestFilter, NewTestFilter, InitFilter, nullptr},
    {L"Test Helper", &CLSID_TestHelper, NewTestHelper, nullptr, nullptr},
    {L"Test Filter duplicate", &CLSID_TestFilter, NewDuplicate, InitDuplicate, nullptr},
};
// The kit finds the table and this count by name at link time, so both stay outside the unnamed
// namespaces. The count is worked out from the array and follows when an entry is added.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// A pointer value no call may leave behind in an out-parameter.
void* Garbage() { return reinterpret_cast<void*>(static_cast<uintptr_t>(0xBADF00D)); }

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// caller gets an empty pointer, so it must check the result before using it.
ComPtr<IClassFactory> GetFactory(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()));
    return factory;
}

// Base of the tests here that count objects and locks. Starting from zero lets them state absolute
// numbers, such as 2 for a factory and its object, and not just differences.
class ModuleFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_creation = CreationControl{};
        ASSERT_EQ(0, CBaseObject::ObjectsActive()) << "a previous test leaked an object";
        ASSERT_EQ(0, CClassFactory::ServerLockCount()) << "a previous test left a lock";
    }
    // Runs after the test body's locals are destroyed, so references held in a ComPtr are already
    // gone and whatever is still counted has leaked.
    void TearDown() override {
        EXPECT_EQ(0, CBaseObject::ObjectsActive());
        EXPECT_EQ(0, CClassFactory::ServerLockCount());
    }
};

// ---- DllGetClassObject ------------------------------------------------------

struct ClassObjectCase {
    // Becomes part of the gtest name, so it must be unique in its table and hold nothing but
    // letters, digits and underscores.
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
};

class DllGetClassObjectTest : public ModuleFactoryTest,
                              public ::testing::WithParamInterface<ClassObjectCase> {};

// The pointer starts as garbage, so a refusal that merely leaves it untouched fails as well: a
// failed call has to store null.
TEST_P(DllGetClassObjectTest, AnswersAndStoresOnlyOnSuccess) {
    const ClassObjectCase& c = GetParam();
    void* pv = Garbage();
    EXPECT_EQ(c.expected, DllGetClassObject(*c.clsid, *c.iid, &pv));
    if (FAILED(c.expected)) {
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(0, CBaseObject::ObjectsActive()) << "a refused request made a factory";
        return;
    }
    ASSERT_NE(nullptr, pv);
    EXPECT_EQ(1, CBaseObject::ObjectsActive()) << "the factory is a live object";
    // Whatever was asked for, the object is a class factory holding one
    // reference for the caller.
    auto* unknown = static_cast<IUnknown*>(pv);
    // This second reference must be dropped before the Release below, which expects 0. If the
    // factory had come with a reference too many, that Release would return 1.
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IClassFactory, factory.put_void()));
    factory.reset();
    EXPECT_EQ(0u, unknown->Release());
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
}

// IID_IBaseFilter is refused even for a served class because the IID names an interface of the
// factory, not of the object the factory would make.
const ClassObjectCase kClassObjectCases[] = {
    {"ServedClassAsClassFactory", &CLSID_TestFilter, &IID_IClassFactory, S_OK},
    {"ServedClassAsUnknown", &CLSID_TestFilter, &IID_IUnknown, S_OK},
    {"SecondTemplateClass", &CLSID_TestHelper, &IID_IClassFactory, S_OK},
    {"ServedClassAsFilterIsNoInterface", &CLSID_TestFilter, &IID_IBaseFilter, E_NOINTERFACE},
    {"OtherClassIsNotAvailable", &CLSID_NotServed, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"OtherClassAsUnknownIsNotAvailable", &CLSID_NotServed, &IID_IUnknown,
     CLASS_E_CLASSNOTAVAILABLE},
    // The interface is checked before the class is looked up.
    {"OtherClassAndOtherInterfaceIsNoInterface", &CLSID_NotServed, &IID_IBaseFilter,
     E_NOINTERFACE},
};

INSTANTIATE_TEST_SUITE_P(Table, DllGetClassObjectTest, ::testing::ValuesIn(kClassObjectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Class and interface are both valid here, so the missing address is the one thing left to cause
// the error.
TEST_F(ModuleFactoryTest, DllGetClassObjectWithoutAddressIsPointerError) {
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_TestFilter, IID_IClassFactory, nullptr));
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
}

TEST_F(ModuleFactoryTest, EachTemplatesFactoryMakesItsOwnClass) {
    struct {
        const CLSID* clsid;
        int kind;
    } const cases[] = {{&CLSID_TestFilter, kFilterKind}, {&CLSID_TestHelper, kHelperKind}};
    for (const auto& c : cases) {
        ComPtr<IClassFactory> factory = GetFactory(*c.clsid);
        ASSERT_TRUE(factory);
        ComPtr<ITestObject> object;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestObject, object.put_void()));
        // The first template with the CLSID serves it, not the later duplicate.
        EXPECT_EQ(c.kind, object->Kind());
    }
}

// ---- The class factory's IUnknown ------------------------------------------

TEST_F(ModuleFactoryTest, FactoryQueryInterfaceAnswersUnknownAndClassFactoryOnly) {
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);

    struct {
        const IID* iid;
        HRESULT expected;
    } const cases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IClassFactory, S_OK},
        {&IID_IBaseFilter, E_NOINTERFACE},
        {&IID_ITestObject, E_NOINTERFACE},
    };
    // The loop leaves the count where it found it: a successful query takes it from 1 to 2, and
    // the Release in the same round must report 1 again.
    for (const auto& c : cases) {
        void* pv = Garbage();
        EXPECT_EQ(c.expected, factory->QueryInterface(*c.iid, &pv));
        if (FAILED(c.expected)) {
            EXPECT_EQ(nullptr, pv);
            continue;
        }
        // Both names give the one factory, with a reference added.
        EXPECT_EQ(static_cast<void*>(factory.get()), pv);
        EXPECT_EQ(1u, factory->Release());
    }
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
}

// Holds a raw pointer so that every AddRef and Release is written out and its return value can be
// checked. The count starts at 1 from DllGetClassObject and runs 2, 3, 2, 1, 0.
TEST_F(ModuleFactoryTest, FactoryCountsReferencesAndDeletesItselfAtZero) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_TestFilter, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(3u, factory->AddRef());
    EXPECT_EQ(2u, factory->Release());
    EXPECT_EQ(1u, factory->Release());
    // One reference is left, so the factory must still be alive. The next Release is the one that
    // deletes it.
    EXPECT_EQ(1, CBaseObject::ObjectsActive());
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
}

// Eight threads make 2000 rounds each, 16000 in all, and a round takes and gives back one
// reference and one server lock. An update lost to a race would leave one of the counts off its
// starting value at the end.
TEST_F(ModuleFactoryTest, FactoryReferenceCountHoldsUnderConcurrentUse) {
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&factory] {
            for (int i = 0; i < kRounds; ++i) {
                IUnknown* extra = nullptr;
                // Releases only what was obtained, so a failed query cannot upset the count.
                if (SUCCEEDED(factory->QueryInterface(IID_IUnknown,
                                                      reinterpret_cast<void**>(&extra)))) {
                    extra->Release();
                }
                factory->LockServer(TRUE);  // always S_OK
                factory->LockServer(FALSE);
            }
        });
    }
    // The threads use the factory by reference, and the counts mean nothing until every round is
    // finished, so joining comes before both checks.
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, CClassFactory::ServerLockCount());
    // Our own reference is the only one left.
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
}

// ---- CreateInstance -----------------------------------------------------------

struct CreateCase {
    const char* name;
    Creation mode;
    // Read by the NullWithFailure and ObjectWithFailure modes. Rows with another mode carry S_OK
    // here, which has no effect.
    HRESULT reported;  // what the creation function reports, where it does
    bool aggregated;
    const IID* iid;
    HRESULT expected;
    // Kept apart from objectMade because the function can run without making anything, when it
    // returns null or throws.
    bool functionCalled;
    bool objectMade;  // the creation function made an object (later destroyed or not)
};

class CreateInstanceTest : public ModuleFactoryTest,
                           public ::testing::WithParamInterface<CreateCase> {};

// Runs one row of the table: sets up the creation function, calls CreateInstance once, then checks
// what ran, what was made, and what is still alive. A failed call must leave the factory as the
// one live object; a successful one must leave exactly one reference with the caller.
TEST_P(CreateInstanceTest, FollowsTheCreationRules) {
    const CreateCase& c = GetParam();
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);
    g_creation.mode = c.mode;
    g_creation.hr = c.reported;
    FakeOuter outer;
    // Created and Destroyed are not reset by the fixture, so earlier rows show in them and the
    // test works with differences.
    const int createdBefore = CTestObject::Created();
    const int destroyedBefore = CTestObject::Destroyed();

    void* pv = Garbage();
    EXPECT_EQ(c.expected, factory->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, &pv));

    EXPECT_EQ(c.functionCalled ? 1 : 0, g_creation.calls);
    EXPECT_EQ(c.objectMade ? 1 : 0, CTestObject::Created() - createdBefore);
    // If the function was never called, the recorded outer is still the default null, which would
    // not match an aggregated row.
    if (c.functionCalled) {
        EXPECT_EQ(c.aggregated ? static_cast<IUnknown*>(&outer) : nullptr, g_creation.outer);
    }
    if (FAILED(c.expected)) {
        EXPECT_EQ(nullptr, pv);
        // Whatever was made is gone again; only the factory is alive.
        EXPECT_EQ(CTestObject::Created() - createdBefore,
                  CTestObject::Destroyed() - destroyedBefore);
        EXPECT_EQ(1, CBaseObject::ObjectsActive());
        return;
    }

    ASSERT_NE(nullptr, pv);
    EXPECT_EQ(2, CBaseObject::ObjectsActive()) << "factory and object";
    auto* unknown = static_cast<IUnknown*>(pv);
    if (c.aggregated) {
        // The inner object's own IUnknown: it must not pass through the outer.
        const LONG outerRefs = outer.refs.load();
        ComPtr<ITestObject> object;
        ASSERT_EQ(S_OK, unknown->QueryInterface(IID_ITestObject, object.put_void()));
        // The object must know the outer it was created with, as that is where its other
        // interfaces send their IUnknown calls.
        EXPECT_EQ(static_cast<IUnknown*>(&outer), object->Owner());
        // Under COM's aggregation rules a reference on an interface other than the inner IUnknown
        // is counted on the outer. The pointer therefore has to be released before the outer's
        // count can be back at its earlier value.
        object.reset();
        EXPECT_EQ(outerRefs, outer.refs.load());
    }
    // The caller's is the only reference left: one release destroys it.
    EXPECT_EQ(0u, unknown->Release());
    EXPECT_EQ(1, CTestObject::Destroyed() - destroyedBefore);
    EXPECT_EQ(1, CBaseObject::ObjectsActive());
}

// A null object gives the reported code only if that code is a failure. S_FALSE counts as success,
// so a null object with S_FALSE becomes E_OUTOFMEMORY, just like one with nothing reported. An
// aggregated request for something other than IUnknown is turned down before the creation function
// runs, hence the two false flags.
const CreateCase kCreateCases[] = {
    {"ObjectForItsInterface", Creation::Object, S_OK, false, &IID_ITestObject, S_OK, true, true},
    {"ObjectForUnknown", Creation::Object, S_OK, false, &IID_IUnknown, S_OK, true, true},
    {"AggregatedForUnknown", Creation::Object, S_OK, true, &IID_IUnknown, S_OK, true, true},
    {"AggregatedForOtherInterfaceMakesNothing", Creation::Object, S_OK, true, &IID_ITestObject,
     E_NOINTERFACE, false, false},
    {"UnansweredInterfaceDestroysObject", Creation::Object, S_OK, false, &IID_IBaseFilter,
     E_NOINTERFACE, true, true},
    {"NullObjectWithFailureGivesThatFailure", Creation::NullWithFailure, E_ACCESSDENIED, false,
     &IID_IUnknown, E_ACCESSDENIED, true, false},
    {"NullObjectWithoutFailureIsOutOfMemory", Creation::NullWithoutFailure, S_OK, false,
     &IID_IUnknown, E_OUTOFMEMORY, true, false},
    {"NullObjectWithSuccessCodeIsOutOfMemory", Creation::NullWithFailure, S_FALSE, false,
     &IID_IUnknown, E_OUTOFMEMORY, true, false},
    {"ObjectWithFailureIsDestroyed", Creation::ObjectWithFailure, E_INVALIDARG, false,
     &IID_ITestObject, E_INVALIDARG, true, true},
    {"ThrowingCreationIsOutOfMemory", Creation::Throws, S_OK, false, &IID_IUnknown,
     E_OUTOFMEMORY, true, false},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateInstanceTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleFactoryTest, CreateInstanceWithoutAddressMakesNothing) {
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);
    // The address is checked first: an object made here could not be handed to anyone, so the
    // creation function must not run at all.
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    EXPECT_EQ(0, g_creation.calls);
}

TEST_F(ModuleFactoryTest, ObjectOutlivesItsFactory) {
    ComPtr<ITestObject> object;
    {
        ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
        ASSERT_TRUE(factory);
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestObject, object.put_void()));
    }
    // The inner block has released the factory, so the one live object is the test object, and it
    // must still answer calls.
    EXPECT_EQ(1, CBaseObject::ObjectsActive());
    EXPECT_EQ(kFilterKind, object->Kind());
}

// ---- LockServer and DllCanUnloadNow -----------------------------------------

TEST_F(ModuleFactoryTest, FreshModuleCanUnload) { EXPECT_EQ(S_OK, DllCanUnloadNow()); }

TEST_F(ModuleFactoryTest, HeldFactoryOrLiveObjectKeepsModule) {
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());

    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
    // From here the factory no longer counts, so the next S_FALSE can only come from the object.
    factory.reset();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()) << "an object is alive";

    object.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ModuleFactoryTest, ServerLockKeepsModuleAfterEverythingIsReleased) {
    ComPtr<IClassFactory> factory = GetFactory(CLSID_TestFilter);
    ASSERT_TRUE(factory);
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.reset();
    // With no object alive, the S_FALSE that follows is due to the lock alone.
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());

    // The lock was taken through the factory of another class and is undone through this one.
    // Without the unlock, TearDown would find a lock count of 1.
    factory = GetFactory(CLSID_TestHelper);
    ASSERT_TRUE(factory);
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));  // the lock is module-wide
    factory.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// Each step is a LockServer call and the unload answer expected after it.
struct LockStep {
    BOOL lock;
    // The lock count after the call. The module may unload when it is zero or below.
    LONG count;
    HRESULT unload;
};

// The count is a plain signed sum: from 0 the steps give -1, 0, 1, 2, 1, 0. Three locks and three
// unlocks cancel out, which TearDown needs, so a step added here must come with its opposite.
TEST_F(ModuleFactoryTest, LockServerCountHasNoLowerLimit) {
    const LockStep steps[] = {
        {FALSE, -1, S_OK},    // an unlock alone goes below zero and does not pin
        {TRUE, 0, S_OK},      // so one lock only brings it back to zero
        {TRUE, 1, S_FALSE},
        {TRUE, 2, S_FALSE},
        {FALSE, 1, S_FALSE},  // locks nest
        {FALSE, 0, S_OK},
    };
    // A fresh factory for each step, so no factory is alive when asking.
    for (const LockStep& s : steps) {
        ComPtr<IClassFactory> f = GetFactory(CLSID_TestFilter);
        ASSERT_TRUE(f);
        EXPECT_EQ(S_OK, f->LockServer(s.lock));
        // Released before asking, because a live factory would give S_FALSE whatever the lock
        // count is.
        f.reset();
        EXPECT_EQ(s.count, CClassFactory::ServerLockCount());
        EXPECT_EQ(s.unload, DllCanUnloadNow()) << "lock count " << s.count;
    }
}

// ---- DllEntryPoint ------------------------------------------------------------

TEST_F(ModuleFactoryTest, EntryPointTellsEachTemplateOfAttachAndDetach) {
    static int s_module;  // any address serves as this test's instance handle
    const auto hInstance = reinterpret_cast<HINSTANCE>(&s_module);
    // The checks below expect an exact number of entries, so calls recorded earlier must not be
    // among them.
    g_initCalls.clear();
#ifndef _WIN32
    const int disablesBefore = compat_testing::DisableThreadLibraryCallsCount();
#endif

    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_PROCESS_ATTACH, nullptr));
    // Process attach must store the instance handle in the kit's global.
    EXPECT_EQ(hInstance, g_hInst);
#ifndef _WIN32
    EXPECT_EQ(disablesBefore + 1, compat_testing::DisableThreadLibraryCallsCount());
    EXPECT_EQ(reinterpret_cast<HMODULE>(hInstance),
              compat_testing::LastDisableThreadLibraryCallsModule());
#endif
    // Thread notifications reach no template.
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_PROCESS_DETACH, nullptr));

    // Templates without an init routine are skipped; order is table order.
    ASSERT_EQ(4u, g_initCalls.size());
    const InitCall expected[] = {
        {TRUE, &CLSID_TestFilter, 1},
        {TRUE, &CLSID_TestFilter, 3},
        {FALSE, &CLSID_TestFilter, 1},
        {FALSE, &CLSID_TestFilter, 3},
    };
    for (size_t i = 0; i < g_initCalls.size(); ++i) {
        EXPECT_EQ(expected[i].loading, g_initCalls[i].loading) << i;
        EXPECT_EQ(expected[i].routine, g_initCalls[i].routine) << i;
        // The template's own CLSID pointer.
        EXPECT_EQ(expected[i].clsid, g_initCalls[i].clsid) << i;
    }
    // The handle is just the address of a local static, not a loaded module, so it must not stay
    // behind for later tests.
    g_hInst = nullptr;
}

}  // namespace
