// AMovieDllRegisterServer2 over the host's in-process registry and the
// recording filter mapper: the keys written, the mapper calls through either
// mapper interface, unregistering, and each way registration can fail.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/dllfactory.h"
#include "base/dllsetup.h"
#include "compat/testing_module.h"
#include "tests/module_support/host_runtime.h"
#include "tests/module_support/test_object.h"

using compat_testing::FakeFilterMapper;
using compat_testing::MapperCall;
using compat_testing::MapperFilter;
using compat_testing::MapperPin;
using compat_testing::MapperPresence;

namespace {

// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E10}
const CLSID CLSID_RegFilter = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x10}};
// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E11}
const CLSID CLSID_RegHelper = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x11}};
// {0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E12}
const CLSID CLSID_RegSecond = {
    0x0e3f51a2, 0x6b47, 0x4c18, {0x8d, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x12}};

// The class keys, spelled out so the GUID text form is checked too.
const wchar_t kFilterKey[] = L"CLSID\\{0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E10}";
const wchar_t kHelperKey[] = L"CLSID\\{0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E11}";
const wchar_t kSecondKey[] = L"CLSID\\{0E3F51A2-6B47-4C18-8D29-3A4B5C6D7E12}";
// The order matches g_Templates: RegistryFailureTest uses a template's number as the index into
// this array. A template added to the table needs its key here at the same position.
const wchar_t* const kAllKeys[] = {kFilterKey, kHelperKey, kSecondKey};

// Media types and a downstream filter for the pins; only their values matter.
const GUID kMajorVideo = {0x11111111, 0x0000, 0x0010, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
const GUID kMinorA = {0x22222222, 0x0000, 0x0010, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
const GUID kMinorB = {0x33333333, 0x0000, 0x0010, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
const CLSID kConnectsTo = {0x44444444, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Both entries share the major type and differ in the minor one, so the pin checks can tell the
// first type from the second and notice one that is dropped or swapped.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&kMajorVideo, &kMinorA}, {&kMajorVideo, &kMinorB}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&kMajorVideo, &kMinorA}};
// The pin names are writable arrays because the setup structure takes a non-const string pointer,
// to which a wide literal does not convert in standard C++.
wchar_t kInputName[] = L"Input";
wchar_t kOutputName[] = L"Output";
// The four flags are rendered, output, zero and many, in that order. The input pin has them all
// FALSE and names a filter and pin to connect to; the output pin sets the last three and leaves
// both connection pointers null. Between them the pins cover a given and a missing connection, and
// two media types against one.
const AMOVIESETUP_PIN kPins[] = {
    {kInputName, FALSE, FALSE, FALSE, FALSE, &kConnectsTo, L"Out", 2, kInputTypes},
    {kOutputName, FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 1, kOutputTypes},
};

constexpr DWORD kFilterMerit = 0x600000;
constexpr DWORD kSecondMerit = 0x200000;
const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_RegFilter, L"Strandel Test Filter", kFilterMerit,
                                         2, kPins};
// This filter has no pins and a null pin array, so registering it must work without reading a pin.
// With the old mapper it produces just the unregister and register calls.
const AMOVIESETUP_FILTER kSecondSetup = {&CLSID_RegSecond, L"Strandel Second Filter",
                                         kSecondMerit, 0, nullptr};

// With std::nothrow a failed allocation comes back as a null pointer instead of an exception. The
// HRESULT argument is left untouched.
CUnknown* NewObject(LPUNKNOWN outer, HRESULT*) {
    return new (std::nothrow) module_test::CTestObject(outer, 0);
}

}  // namespace

// The middle template has no filter-mapper entry.
CFactoryTemplate g_Templates[] = {
    {L"Strandel Test Filter", &CLSID_RegFilter, NewObject, nullptr, &kFilterSetup},
    {L"Strandel Test Helper", &CLSID_RegHelper, NewObject, nullptr, nullptr},
    {L"Strandel Second Filter", &CLSID_RegSecond, NewObject, nullptr, &kSecondSetup},
};
// The base classes find the table and this count by name, so both stand outside the unnamed
// namespace to get external linkage. The count follows the table, here 3, but the expected call
// counts and entry counts in the tests are literals and have to be changed by hand.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// HRESULT form of Win32 error 2, file not found. The cast is needed because the literal does not
// fit a signed 32-bit value. Registration and unregistration both treat this answer from a mapper
// as no failure.
constexpr HRESULT kFileNotFoundHr = static_cast<HRESULT>(0x80070002u);
const wchar_t kModulePath[] = L"C:\\Program Files\\Strandel\\strandel.ax";

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// Reduces the calls to their method names, in call order, so that one comparison checks both which
// calls were made and their sequence.
std::vector<std::string> Methods(const std::vector<MapperCall>& calls) {
    std::vector<std::string> out;
    for (const MapperCall& c : calls) out.push_back(c.method);
    return out;
}

// The calls about one filter.
std::vector<MapperCall> CallsFor(REFCLSID clsid) {
    // Keeps the order in which the calls were made. Tests rely on that when they index the result:
    // for a filter, element 0 is the removal of the old entry and element 1 the registration.
    std::vector<MapperCall> out;
    for (const MapperCall& c : FakeFilterMapper::Calls()) {
        if (c.clsid == clsid) out.push_back(c);
    }
    return out;
}

// The pins of kFilterSetup as the mapper should hold them.
void ExpectTestPins(const std::vector<MapperPin>& pins) {
    // A fatal assertion leaves just this helper, not the calling test. It stands before the
    // indexing so that a short vector ends the checks here instead of being read past its end.
    ASSERT_EQ(2u, pins.size());
    EXPECT_EQ(L"Input", pins[0].name);
    EXPECT_FALSE(pins[0].rendered);
    EXPECT_FALSE(pins[0].output);
    EXPECT_FALSE(pins[0].zero);
    EXPECT_FALSE(pins[0].many);
    EXPECT_TRUE(pins[0].connectsToFilter == kConnectsTo);
    EXPECT_EQ(L"Out", pins[0].connectsToPin);
    ASSERT_EQ(2u, pins[0].mediaTypes.size());
    EXPECT_TRUE(pins[0].mediaTypes[0].major == kMajorVideo);
    EXPECT_TRUE(pins[0].mediaTypes[0].minor == kMinorA);
    EXPECT_TRUE(pins[0].mediaTypes[1].minor == kMinorB);

    EXPECT_EQ(L"Output", pins[1].name);
    EXPECT_TRUE(pins[1].output);
    EXPECT_TRUE(pins[1].zero);
    EXPECT_TRUE(pins[1].many);
    // kPins gives this pin a null filter pointer, and the mapper is expected to hold GUID_NULL for
    // it.
    EXPECT_TRUE(pins[1].connectsToFilter == GUID_NULL);
    ASSERT_EQ(1u, pins[1].mediaTypes.size());
    EXPECT_TRUE(pins[1].mediaTypes[0].minor == kMinorA);
}

// The two filters with setup data, as the mapper should hold them.
void ExpectBothFiltersInMapper() {
    // Looks at what the mapper ends up holding and not at the calls that led there, so the same
    // check serves both mapper interfaces and repeated registration. The filters are expected in
    // table order, without the helper.
    const std::vector<MapperFilter> filters = FakeFilterMapper::Filters();
    ASSERT_EQ(2u, filters.size());
    EXPECT_TRUE(filters[0].clsid == CLSID_RegFilter);
    EXPECT_EQ(L"Strandel Test Filter", filters[0].name);
    EXPECT_EQ(kFilterMerit, filters[0].merit);
    ExpectTestPins(filters[0].pins);
    EXPECT_TRUE(filters[1].clsid == CLSID_RegSecond);
    EXPECT_EQ(L"Strandel Second Filter", filters[1].name);
    EXPECT_EQ(kSecondMerit, filters[1].merit);
    EXPECT_TRUE(filters[1].pins.empty());
}

// One template's three COM server values.
void ExpectServerKeys(const std::wstring& key, const std::wstring& name,
                      const std::wstring& path) {
    // The fallback text turns a missing value into a readable mismatch instead of an access to an
    // empty optional. The streamed key tells which template failed, since callers check several in
    // a row.
    EXPECT_EQ(name, compat_testing::RegistryValue(key, L"").value_or(L"<missing>")) << key;
    EXPECT_EQ(path, compat_testing::RegistryValue(key + L"\\InprocServer32", L"")
                        .value_or(L"<missing>"))
        << key;
    EXPECT_EQ(L"Both", compat_testing::RegistryValue(key + L"\\InprocServer32", L"ThreadingModel")
                           .value_or(L"<missing>"))
        << key;
}

// The names repeat those in g_Templates, and the helper is included: COM server keys are written
// for each template, whether or not it has filter setup data.
void ExpectAllServerKeys(const std::wstring& path) {
    ExpectServerKeys(kFilterKey, L"Strandel Test Filter", path);
    ExpectServerKeys(kHelperKey, L"Strandel Test Helper", path);
    ExpectServerKeys(kSecondKey, L"Strandel Second Filter", path);
}

// Writes a key with a default value through the registry API, as another
// program would.
void WriteKey(const std::wstring& path, const std::wstring& value) {
    // RegCreateKeyW also creates missing parent keys, so one call with a path such as
    // Extra\Deeper\Deepest builds all three levels. It opens a key that already exists, which lets
    // a test add to a class key the registration made.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key));
    // The value goes under the name Extra, so it does not replace the class name that registration
    // stores as the default value. The size is in bytes and counts the terminator: for "x" it is
    // two characters times sizeof(WCHAR).
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"Extra", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))));
    // The handle has to be closed, because TearDown expects no open registry handles at the end of
    // a test.
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Gives each test an empty registry, a recording mapper with the newer interface and a module that
// has been attached. Tests that need the old mapper, none, or another path replace those settings
// after SetUp. TearDown adds leak checks to every test, including those where registration fails
// halfway.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_test::FreshHostRuntime(kModulePath);
        // The attach records the instance handle, from which registration later asks for the
        // module path. It comes after the runtime is reset so that the path is already in place.
        ASSERT_TRUE(DllEntryPoint(reinterpret_cast<HINSTANCE>(compat_testing::ModuleHandle()),
                                  DLL_PROCESS_ATTACH, nullptr));
    }

    void TearDown() override {
        // Every path releases what it took.
        EXPECT_EQ(0u, compat_testing::OpenRegistryHandles());
        // The leak checks come before the resets below, which would otherwise wipe the state they
        // read.
        EXPECT_EQ(0, FakeFilterMapper::LiveObjects());
        // Compares the two counts with each other and not with a fixed number, since the number of
        // calls differs: a single registration makes one, registering twice makes two, and a
        // failure before the mapper stage makes none.
        EXPECT_EQ(compat_testing::CoInitializeCalls(), compat_testing::CoUninitializeCalls());
        FakeFilterMapper::Reset();
        compat_testing::ResetRegistry();
        compat_testing::ResetCom();
        compat_testing::ResetModulePath();
        DllEntryPoint(reinterpret_cast<HINSTANCE>(compat_testing::ModuleHandle()),
                      DLL_PROCESS_DETACH, nullptr);
    }
};

// ---- Registering ----------------------------------------------------------------------

TEST_F(RegistrationTest, RegisterWritesServerKeysForEveryTemplate) {
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    ExpectAllServerKeys(kModulePath);
    for (const wchar_t* key : kAllKeys) {
        const std::wstring server = std::wstring(key) + L"\\InprocServer32";
        // A missing value falls back to REG_NONE, which differs from REG_SZ, so absence fails the
        // check just as a wrong type does.
        EXPECT_EQ(REG_SZ, compat_testing::RegistryValueType(key, L"").value_or(REG_NONE));
        EXPECT_EQ(REG_SZ, compat_testing::RegistryValueType(server, L"").value_or(REG_NONE));
        EXPECT_EQ(REG_SZ,
                  compat_testing::RegistryValueType(server, L"ThreadingModel").value_or(REG_NONE));
        // Nothing else below the class key.
        EXPECT_EQ(std::vector<std::wstring>{L"InprocServer32"},
                  compat_testing::RegistrySubkeys(key));
    }
}

TEST_F(RegistrationTest, RegisterThroughFilterMapper2) {
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));

    // The helper has no setup data: no call names it.
    EXPECT_TRUE(CallsFor(CLSID_RegHelper).empty());
    // The old entry is removed before the new one is added. This is what lets a second
    // registration leave one entry per filter.
    const std::vector<std::string> perFilter = {"IFilterMapper2::UnregisterFilter",
                                                "IFilterMapper2::RegisterFilter"};
    EXPECT_EQ(perFilter, Methods(CallsFor(CLSID_RegFilter)));
    EXPECT_EQ(perFilter, Methods(CallsFor(CLSID_RegSecond)));
    // Two filters with two calls each make four, so this total also rules out calls that name some
    // other class.
    EXPECT_EQ(4u, FakeFilterMapper::Calls().size());

    // The category, instance name and moniker are optional for the newer interface, and
    // registration is expected to pass none of them.
    for (const MapperCall& c : FakeFilterMapper::Calls()) {
        EXPECT_FALSE(c.category) << c.method;
        EXPECT_FALSE(c.instance) << c.method;
        EXPECT_FALSE(c.moniker) << c.method;
    }
    const MapperCall reg = CallsFor(CLSID_RegFilter)[1];
    EXPECT_EQ(L"Strandel Test Filter", reg.name);
    EXPECT_EQ(1u, reg.version);
    EXPECT_EQ(kFilterMerit, reg.merit);
    ExpectTestPins(reg.pins);
    ExpectBothFiltersInMapper();

    // Filters are registered in table order.
    EXPECT_TRUE(FakeFilterMapper::Calls()[0].clsid == CLSID_RegFilter);
    // COM is initialised once for the whole run, not once per filter, and unused libraries are
    // freed once at the end.
    EXPECT_EQ(1, compat_testing::CoInitializeCalls());
    EXPECT_EQ(1, compat_testing::CoFreeUnusedLibrariesCalls());
}

TEST_F(RegistrationTest, RegisterThroughOldFilterMapper) {
    FakeFilterMapper::Install(MapperPresence::V1Only);
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));

    // The newer mapper is asked for first, and the old one only after that request has failed. The
    // order matters because both could be present on a system.
    const std::vector<CLSID> requests = compat_testing::CoCreateInstanceRequests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_TRUE(requests[0] == CLSID_FilterMapper2);
    EXPECT_TRUE(requests[1] == CLSID_FilterMapper);

    const std::vector<MapperCall> calls = CallsFor(CLSID_RegFilter);
    // The old interface takes pins and types one at a time. Unregister and register make two
    // calls, the input pin with its two types three more, and the output pin with its one type two
    // more: seven in all. The indices below follow from this, with 3 and 4 the input pin's types
    // and 6 the output pin's.
    const std::vector<std::string> expected = {
        "IFilterMapper::UnregisterFilter", "IFilterMapper::RegisterFilter",
        "IFilterMapper::RegisterPin",      "IFilterMapper::RegisterPinType",
        "IFilterMapper::RegisterPinType",  "IFilterMapper::RegisterPin",
        "IFilterMapper::RegisterPinType",
    };
    EXPECT_EQ(expected, Methods(calls));
    // The comparison above does not end the test when it fails, so the size is asserted before
    // calls[6] is read.
    ASSERT_EQ(expected.size(), calls.size());
    EXPECT_EQ(L"Strandel Test Filter", calls[1].name);
    EXPECT_EQ(kFilterMerit, calls[1].merit);
    EXPECT_EQ(L"Input", calls[3].name);  // pin types name their pin
    EXPECT_TRUE(calls[4].mediaType.minor == kMinorB);
    EXPECT_EQ(L"Output", calls[6].name);

    const std::vector<std::string> second = {"IFilterMapper::UnregisterFilter",
                                             "IFilterMapper::RegisterFilter"};
    EXPECT_EQ(second, Methods(CallsFor(CLSID_RegSecond)));
    ExpectBothFiltersInMapper();
}

// Runs its tests once per mapper interface. Each test installs its parameter itself, replacing the
// newer mapper that SetUp put in place.
class RegistrationPresenceTest : public RegistrationTest,
                                 public ::testing::WithParamInterface<MapperPresence> {};

TEST_P(RegistrationPresenceTest, RegisteringTwiceLeavesOneEntryEach) {
    FakeFilterMapper::Install(GetParam());
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    // Two runs must leave two entries and not four, because each run removes a filter's old entry
    // before adding it again.
    ExpectBothFiltersInMapper();
    ExpectAllServerKeys(kModulePath);
}

TEST_P(RegistrationPresenceTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
    FakeFilterMapper::Install(GetParam());
    EXPECT_EQ(S_OK, AMovieDllRegisterServer2(FALSE));
    // The mapper said "not found" for each filter; that is no failure.
    const std::vector<MapperCall> calls = FakeFilterMapper::Calls();
    // The helper has no setup data, so just two filters are unregistered. Each answer is looked at
    // separately, because the overall S_OK would hide what the mapper said.
    ASSERT_EQ(2u, calls.size());
    for (const MapperCall& c : calls) EXPECT_EQ(kFileNotFoundHr, c.result) << c.method;
    // An empty dump shows that unregistering creates no key while looking for the ones to delete.
    EXPECT_EQ(L"", compat_testing::RegistryDump());
}

TEST_P(RegistrationPresenceTest, UnregisterRemovesMapperEntriesAndWholeClassKeys) {
    FakeFilterMapper::Install(GetParam());
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    // Others' additions below our class keys go too; their own keys stay.
    WriteKey(std::wstring(kFilterKey) + L"\\Extra\\Deeper\\Deepest", L"x");
    // This key lies below a subkey that registration itself wrote, so removal has to descend there
    // as well as into the foreign Extra branch.
    WriteKey(std::wstring(kFilterKey) + L"\\InprocServer32\\Nested", L"y");
    WriteKey(std::wstring(kSecondKey), L"value on the class key");
    WriteKey(L"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", L"other");

    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(FALSE));
    for (const wchar_t* key : kAllKeys) EXPECT_FALSE(compat_testing::RegistryKeyExists(key)) << key;
    // The foreign class is the one key left below CLSID, which also shows that the shared parent
    // key is not deleted.
    EXPECT_EQ(std::vector<std::wstring>{L"{00000000-0000-0000-0000-000000000001}"},
              compat_testing::RegistrySubkeys(L"CLSID"));
    EXPECT_TRUE(FakeFilterMapper::Filters().empty());
}

INSTANTIATE_TEST_SUITE_P(Mappers, RegistrationPresenceTest,
                         ::testing::Values(MapperPresence::V2, MapperPresence::V1Only),
                         [](const auto& info) {
                             // The returned text becomes part of the test name, for which
                             // GoogleTest accepts letters, digits and underscores.
                             return std::string(info.param == MapperPresence::V2 ? "FilterMapper2"
                                                                                 : "FilterMapper");
                         });

TEST_F(RegistrationTest, RegisteringLeavesOtherKeysAlone) {
    WriteKey(L"CLSID\\{00000000-0000-0000-0000-000000000001}", L"other");
    // The dump is taken after the foreign key exists and is compared again after registering and
    // unregistering, so the round trip must restore the registry exactly.
    const std::wstring before = compat_testing::RegistryDump();
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    EXPECT_EQ(L"other", compat_testing::RegistryValue(
                            L"CLSID\\{00000000-0000-0000-0000-000000000001}", L"Extra")
                            .value_or(L""));
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(FALSE));
    EXPECT_EQ(before, compat_testing::RegistryDump());
}

// ---- The module path -------------------------------------------------------------------

struct PathCase {
    const char* name;
    size_t length;  // total characters
};

class ModulePathTest : public RegistrationTest, public ::testing::WithParamInterface<PathCase> {};

// A path of exactly `length` characters with non-ASCII characters in it.
std::wstring PathOfLength(size_t length) {
    // With a 32-bit wchar_t the head has 23 characters and the tail 12, so a length of 40 is
    // filled up with five d's. The last symbol needs two units where wchar_t has 16 bits, which
    // leaves four.
    const std::wstring head = L"C:\\Pr\u00f3gr\u00e1m F\u00edl\u00e9s\\\u65e5\u672c\u8a9e\\\U0001F3A5\\";
    const std::wstring tail = L"\\strandel.ax";
    if (length <= head.size() + tail.size()) return head.substr(0, length);
    // The subtraction is unsigned; the return above keeps it from wrapping for short lengths.
    return head + Repeat(L'd', length - head.size() - tail.size()) + tail;
}

TEST_P(ModulePathTest, RegisteredPathIsExact) {
    const std::wstring path = PathOfLength(GetParam().length);
    // Guards the test data: a path of another length would pass the exact comparison below without
    // testing the buffer size the case is meant for.
    ASSERT_EQ(GetParam().length, path.size());
    // The path changes after SetUp has attached the module, and the new one is expected in the
    // keys. Registration must therefore ask for it when it runs and not keep one from the attach.
    compat_testing::SetModulePath(path);
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    ExpectAllServerKeys(path);
}

// Around each buffer size the kit may try, up to the longest Windows path.
const PathCase kPathCases[] = {
    {"Short", 40},          {"OneUnderMaxPath", 259}, {"MaxPath", 260},
    {"OneOverMaxPath", 261}, {"DoubleMaxPath", 520},  {"Long", 4000},
    {"LongestWindowsPath", 32767},
};

INSTANTIATE_TEST_SUITE_P(Lengths, ModulePathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, PathLongerThanWindowsAllowsFailsAndTouchesNothing) {
    compat_testing::SetModulePath(PathOfLength(40000));
    // This is the HRESULT form of Win32 error 122, insufficient buffer. The path is 40000
    // characters, beyond the 32767 that Windows allows.
    EXPECT_EQ(static_cast<HRESULT>(0x8007007Au), AMovieDllRegisterServer2(TRUE));
    EXPECT_EQ(L"", compat_testing::RegistryDump());
    EXPECT_TRUE(FakeFilterMapper::Calls().empty());
}

// The expected result is the Win32 code placed in the low bits of 0x80070000: code 5 becomes
// 0x80070005 and code 8 becomes 0x80070008.
struct PathFailureCase {
    const char* name;
    BOOL bRegister;
    DWORD code;
    HRESULT expected;
};

class ModulePathFailureTest : public RegistrationTest,
                              public ::testing::WithParamInterface<PathFailureCase> {};

TEST_P(ModulePathFailureTest, FailsWithTheCodeAndTouchesNothing) {
    const PathFailureCase& c = GetParam();
    // Leaves something in the registry that a wrongly continued unregistration would delete, so
    // the comparison of dumps means something in that case too.
    WriteKey(kFilterKey, L"left from before");
    const std::wstring before = compat_testing::RegistryDump();
    // Counted after WriteKey, which itself uses the registry functions. Equal counts at the end
    // show that no registry function ran at all, which equal dumps alone would not prove.
    const int registryCallsBefore = compat_testing::RegistryCalls();
    compat_testing::FailModuleFileName(c.code);

    EXPECT_EQ(c.expected, AMovieDllRegisterServer2(c.bRegister));
    EXPECT_EQ(before, compat_testing::RegistryDump());
    EXPECT_EQ(registryCallsBefore, compat_testing::RegistryCalls());
    EXPECT_TRUE(FakeFilterMapper::Calls().empty());
    EXPECT_TRUE(compat_testing::CoCreateInstanceRequests().empty());
    EXPECT_EQ(0, compat_testing::CoInitializeCalls());
}

const PathFailureCase kPathFailures[] = {
    {"RegisterAccessDenied", TRUE, 5, static_cast<HRESULT>(0x80070005u)},
    {"UnregisterAccessDenied", FALSE, 5, static_cast<HRESULT>(0x80070005u)},
    {"RegisterNotEnoughMemory", TRUE, 8, static_cast<HRESULT>(0x80070008u)},
};

INSTANTIATE_TEST_SUITE_P(Codes, ModulePathFailureTest, ::testing::ValuesIn(kPathFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, PathComesFromTheRecordedInstanceHandle) {
    // A handle GetModuleFileName does not know: ERROR_MOD_NOT_FOUND (126).
    static int s_other;
    // A second attach replaces the handle recorded in SetUp. Registration then asks for the path
    // of an unknown module, and 126, which is 0x7E, comes back as 0x8007007E.
    ASSERT_TRUE(DllEntryPoint(reinterpret_cast<HINSTANCE>(&s_other), DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(static_cast<HRESULT>(0x8007007Eu), AMovieDllRegisterServer2(TRUE));
    EXPECT_EQ(L"", compat_testing::RegistryDump());
}

// ---- A registry write failing -------------------------------------------------------------

struct RegistryFailureCase {
    const char* name;
    const char* function;
    // Counts from 1 and per function, across templates. Each template makes two RegCreateKeyW and
    // three RegSetValueExW calls, so the third creation is the second template's class key and the
    // ninth value is the third template's ThreadingModel.
    int occurrence;
    LONG code;
    // Codes are merged into 0x80070000, so 1013, or 0x3F5, gives 0x800703F5. With 0x00100005 the
    // path value keeps the high bit and gives 0x80170005, while ThreadingModel drops it and gives
    // 0x80070005.
    HRESULT expected;
    int completeTemplates;  // templates whose keys were all written before the failure
};

class RegistryFailureTest : public RegistrationTest,
                            public ::testing::WithParamInterface<RegistryFailureCase> {};

TEST_P(RegistryFailureTest, StopsKeepsEarlierKeysAndLeavesMapperAlone) {
    const RegistryFailureCase& c = GetParam();
    compat_testing::FailRegistryCall(c.function, c.code, c.occurrence);

    EXPECT_EQ(c.expected, AMovieDllRegisterServer2(TRUE));
    const std::wstring names[] = {L"Strandel Test Filter", L"Strandel Test Helper",
                                  L"Strandel Second Filter"};
    for (int i = 0; i < c.completeTemplates; ++i) ExpectServerKeys(kAllKeys[i], names[i], kModulePath);
    // Nothing after the failing template was written.
    for (int i = c.completeTemplates + 1; i < 3; ++i) {
        // The template at index completeTemplates is the one that failed and may have some of its
        // keys, so the loop starts one further. With one complete template it checks index 2; with
        // two it checks nothing.
        EXPECT_FALSE(compat_testing::RegistryKeyExists(kAllKeys[i])) << kAllKeys[i];
    }
    // The registry stage comes before the mapper stage, so a failed write means that a mapper is
    // not even requested and COM is not initialised.
    EXPECT_TRUE(compat_testing::CoCreateInstanceRequests().empty());
    EXPECT_TRUE(FakeFilterMapper::Calls().empty());
    EXPECT_EQ(0, compat_testing::CoInitializeCalls());
}

// Per template the kit creates the class key, sets its name, creates
// InprocServer32, sets the path, sets ThreadingModel.
const RegistryFailureCase kRegistryFailures[] = {
    {"ClassKeyCreation", "RegCreateKeyW", 1, 5, static_cast<HRESULT>(0x80070005u), 0},
    {"ClassName", "RegSetValueExW", 1, 5, static_cast<HRESULT>(0x80070005u), 0},
    {"ServerKeyCreation", "RegCreateKeyW", 2, 1013, static_cast<HRESULT>(0x800703F5u), 0},
    {"ModulePathValue", "RegSetValueExW", 2, 1013, static_cast<HRESULT>(0x800703F5u), 0},
    {"ThreadingModelValue", "RegSetValueExW", 3, 5, static_cast<HRESULT>(0x80070005u), 0},
    // Only the ThreadingModel failure keeps the low 16 bits of the code.
    {"ModulePathValueWideCode", "RegSetValueExW", 2, 0x00100005,
     static_cast<HRESULT>(0x80170005u), 0},
    {"ThreadingModelValueWideCode", "RegSetValueExW", 3, 0x00100005,
     static_cast<HRESULT>(0x80070005u), 0},
    {"SecondTemplatesClassKey", "RegCreateKeyW", 3, 5, static_cast<HRESULT>(0x80070005u), 1},
    {"ThirdTemplatesThreadingModel", "RegSetValueExW", 9, 5, static_cast<HRESULT>(0x80070005u),
     2},
};

INSTANTIATE_TEST_SUITE_P(Writes, RegistryFailureTest, ::testing::ValuesIn(kRegistryFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, ClassKeyWithoutNameIsLeftWhenItsNameCannotBeWritten) {
    // The first RegSetValueExW call writes the class name, just after the class key was created.
    // The key stays behind because a failed registration does not undo its earlier steps.
    compat_testing::FailRegistryCall("RegSetValueExW", 5, 1);
    ASSERT_EQ(static_cast<HRESULT>(0x80070005u), AMovieDllRegisterServer2(TRUE));
    EXPECT_TRUE(compat_testing::RegistryKeyExists(kFilterKey));
    EXPECT_TRUE(compat_testing::RegistryValueNames(kFilterKey).empty());
}

// ---- The filter mapper missing or refusing ------------------------------------------------

TEST_F(RegistrationTest, NoMapperReturnsTheOldMappersFailureAndKeepsComKeys) {
    FakeFilterMapper::Install(MapperPresence::Absent);
    // The newer mapper fails one way, the old one another: the old one's
    // answer is the result.
    compat_testing::RegisterClass(CLSID_FilterMapper2, [](LPUNKNOWN, REFIID, void** ppv) {
        *ppv = nullptr;
        return E_ACCESSDENIED;
    });
    compat_testing::RegisterClass(CLSID_FilterMapper, [](LPUNKNOWN, REFIID, void** ppv) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    });
    EXPECT_EQ(E_OUTOFMEMORY, AMovieDllRegisterServer2(TRUE));
    ExpectAllServerKeys(kModulePath);
    // The cleanup at the end runs although no mapper could be created. TearDown likewise checks
    // that CoInitialize was balanced on this path.
    EXPECT_EQ(1, compat_testing::CoFreeUnusedLibrariesCalls());
}

TEST_F(RegistrationTest, NoMapperClassesAtAll) {
    FakeFilterMapper::Install(MapperPresence::Absent);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, AMovieDllRegisterServer2(TRUE));
    ExpectAllServerKeys(kModulePath);
    // Unregistering cannot remove the mapper entries, so the keys stay too.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, AMovieDllRegisterServer2(FALSE));
    ExpectAllServerKeys(kModulePath);
}

struct RefusalCase {
    const char* name;
    MapperPresence presence;
    BOOL bRegister;
    const char* method;
    // Counted from the moment the refusal is installed. Calls made earlier by a preparing
    // registration do not use it up.
    int occurrence;
    HRESULT refusal;
    // Differs from the refusal where the answer is forgiven: file not found from any of the calls
    // listed, and any removal of an old entry while registering.
    HRESULT expected;
    // Includes the refused call. For PinType1 these are unregister, register, the first pin and
    // its two types, the second of which is refused: five. For PinFileNotFoundIsSuccess1 the first
    // filter stops after three calls and the second still makes its two, again five.
    size_t calls;          // mapper calls made in all
    size_t filtersAfter;   // mapper entries afterwards
};

class MapperRefusalTest : public RegistrationTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MapperRefusalTest, AnswerIsTheRefusalAndComKeysStay) {
    const RefusalCase& c = GetParam();
    FakeFilterMapper::Install(c.presence);
    if (!c.bRegister) {
        // Unregistering needs entries to remove. This runs before the refusal is installed, so
        // that the refusal meets the call under test and not the preparation.
        ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    }
    // The preparing registration has already been recorded, so the expected number is checked
    // against the difference.
    const size_t callsBefore = FakeFilterMapper::Calls().size();
    FakeFilterMapper::Refuse(c.method, c.refusal, c.occurrence);

    EXPECT_EQ(c.expected, AMovieDllRegisterServer2(c.bRegister));
    EXPECT_EQ(c.calls, FakeFilterMapper::Calls().size() - callsBefore)
        << "the first failing template stops the mapper work";
    EXPECT_EQ(c.filtersAfter, FakeFilterMapper::Filters().size());
    if (FAILED(c.expected)) {
        // Registering: keys written before the mapper stay. Unregistering:
        // the keys go only after every mapper entry did.
        ExpectAllServerKeys(kModulePath);
    } else if (!c.bRegister) {
        // Also covers the case where one removal answered file not found: the mapper still holds
        // that entry, yet the class keys are deleted, because the answer counts as success.
        for (const wchar_t* key : kAllKeys) EXPECT_FALSE(compat_testing::RegistryKeyExists(key));
    }
}

const RefusalCase kRefusals[] = {
    {"FirstRegisterFilter2", MapperPresence::V2, TRUE, "IFilterMapper2::RegisterFilter", 1,
     E_ACCESSDENIED, E_ACCESSDENIED, 2, 0},
    {"SecondRegisterFilter2", MapperPresence::V2, TRUE, "IFilterMapper2::RegisterFilter", 2,
     VFW_E_NOT_FOUND, VFW_E_NOT_FOUND, 4, 1},
    // While registering, the old entry's removal is not examined.
    {"UnregisterBeforeRegister2", MapperPresence::V2, TRUE, "IFilterMapper2::UnregisterFilter", 1,
     E_ACCESSDENIED, S_OK, 4, 2},
    {"FileNotFoundIsSuccess2", MapperPresence::V2, TRUE, "IFilterMapper2::RegisterFilter", 1,
     kFileNotFoundHr, S_OK, 4, 1},
    {"Unregister2", MapperPresence::V2, FALSE, "IFilterMapper2::UnregisterFilter", 1,
     E_ACCESSDENIED, E_ACCESSDENIED, 1, 2},
    {"FirstRegisterFilter1", MapperPresence::V1Only, TRUE, "IFilterMapper::RegisterFilter", 1,
     E_FAIL, E_FAIL, 2, 0},
    // The second pin type of the first pin: no further pin is registered.
    {"PinType1", MapperPresence::V1Only, TRUE, "IFilterMapper::RegisterPinType", 2, E_FAIL,
     E_FAIL, 5, 1},
    {"Pin1", MapperPresence::V1Only, TRUE, "IFilterMapper::RegisterPin", 2, E_INVALIDARG,
     E_INVALIDARG, 6, 1},
    // 0x80070002 from a pin stops that filter's pins but is no failure.
    {"PinFileNotFoundIsSuccess1", MapperPresence::V1Only, TRUE, "IFilterMapper::RegisterPin", 1,
     kFileNotFoundHr, S_OK, 5, 2},
    {"Unregister1", MapperPresence::V1Only, FALSE, "IFilterMapper::UnregisterFilter", 2,
     E_ACCESSDENIED, E_ACCESSDENIED, 2, 1},
    {"UnregisterFileNotFoundIsSuccess1", MapperPresence::V1Only, FALSE,
     "IFilterMapper::UnregisterFilter", 1, kFileNotFoundHr, S_OK, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Calls, MapperRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Removing a key tree -----------------------------------------------------------------

TEST_F(RegistrationTest, EliminateSubKeyNeedsAName) {
    // To the registry functions an empty or null subkey name means the parent key itself. Refusing
    // both keeps a missing name from turning into the removal of everything below
    // HKEY_CLASSES_ROOT.
    EXPECT_EQ(E_FAIL, EliminateSubKey(HKEY_CLASSES_ROOT, L""));
    EXPECT_EQ(E_FAIL, EliminateSubKey(HKEY_CLASSES_ROOT, nullptr));
}

TEST_F(RegistrationTest, EliminateSubKeyOfMissingKeyDoesNothing) {
    WriteKey(L"Kept", L"k");
    const std::wstring before = compat_testing::RegistryDump();
    // A key that does not exist counts as already removed. Unregistering something that was never
    // registered depends on this result.
    EXPECT_EQ(S_OK, EliminateSubKey(HKEY_CLASSES_ROOT, L"Missing\\Key"));
    EXPECT_EQ(before, compat_testing::RegistryDump());
}

TEST_F(RegistrationTest, EliminateSubKeyRemovesWholeTreeOnly) {
    WriteKey(L"Tree\\A\\A1", L"1");
    // RegDeleteKeyW refuses a key that still has subkeys, so the removal has to go down to Deep
    // and delete from the bottom up.
    WriteKey(L"Tree\\A\\A2\\Deep", L"2");
    WriteKey(L"Tree\\B", L"3");
    // Shares its first letters with Tree, so a removal that matched names by prefix would be
    // noticed.
    WriteKey(L"TreeSibling", L"4");
    EXPECT_EQ(S_OK, EliminateSubKey(HKEY_CLASSES_ROOT, L"Tree"));
    EXPECT_FALSE(compat_testing::RegistryKeyExists(L"Tree"));
    EXPECT_TRUE(compat_testing::RegistryKeyExists(L"TreeSibling"));
}

TEST_F(RegistrationTest, EliminateSubKeyStopsWhenASubkeyWillNotGo) {
    WriteKey(L"Tree\\Stuck", L"1");
    WriteKey(L"Tree\\Zed", L"2");
    // Every deletion is refused, so the first subkey stays at index 0: the
    // removal must give up on it rather than retry it forever.
    constexpr int kRefusals = 1000;
    // One injected failure covers one occurrence, so a thousand are installed. Even a removal that
    // kept retrying would then meet refusals long enough to exceed the bound below.
    for (int i = 1; i <= kRefusals; ++i) compat_testing::FailRegistryCall("RegDeleteKeyW", 5, i);
    // The result is S_OK although nothing could be deleted, so a caller cannot tell from it
    // whether the tree is gone.
    EXPECT_EQ(S_OK, EliminateSubKey(HKEY_CLASSES_ROOT, L"Tree"));
    // An upper bound and not an exact count: it leaves room for trying a subkey and then the
    // tree's own key, but not for a retry loop.
    EXPECT_LE(compat_testing::RegistryCalls("RegDeleteKeyW"), 3);
    EXPECT_TRUE(compat_testing::RegistryKeyExists(L"Tree\\Stuck"));
    EXPECT_TRUE(compat_testing::RegistryKeyExists(L"Tree\\Zed"));
    // Drops the many failures that were not reached, so they cannot hit later deletions.
    compat_testing::ClearRegistryFailures();
}

}  // namespace
