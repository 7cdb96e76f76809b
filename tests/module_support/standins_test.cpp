// The host stand-ins registration tests rely on: the in-process registry, the
// module file name, code page conversion, COM activation and the fake
// filter mapper. Where Windows defines a behaviour (case-insensitive names,
// no deleting a key with subkeys, the truncation rule) these hold it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/comptr.h"
#include "compat/testing_module.h"

using compat_testing::FakeFilterMapper;
using compat_testing::MapperPresence;

namespace {

// Pins down the fakes by calling the Windows functions directly and comparing return codes, output
// buffers and sizes with fixed expectations, using the compat_testing helpers to look behind the
// API. The registry, the module path, the class table and the fake mapper's records are state that
// outlives a test, so the fixtures reset it around their tests and the order of tests does not
// matter. Registry tests must close the handles they open, and mapper tests must release their
// objects, because teardown counts what is left before it resets. Failures are injected ahead of
// the call they should hit. The mapper presence cases run one test body over a table of expected
// HRESULTs.
class RegistryStandIn : public ::testing::Test {
protected:
    void SetUp() override { compat_testing::ResetRegistry(); }
    void TearDown() override {
        EXPECT_EQ(0u, compat_testing::OpenRegistryHandles());
        compat_testing::ResetRegistry();
    }

    static HKEY Create(const wchar_t* path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CLASSES_ROOT, path, &key));
        return key;
    }
    static void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))));
    }
};

TEST_F(RegistryStandIn, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    // Creating the nested path also creates CLSID, which is opened as a key of its own further
    // down.
    HKEY key = Create(L"CLSID\\MixedCase");
    SetText(key, L"ThreadingModel", L"Both");
    RegCloseKey(key);

    HKEY again = nullptr;
    // The lookup uses another casing for both path parts, so a match here shows that the
    // comparison ignores case along the whole path.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"clsid\\MIXEDCASE", 0,
                                           KEY_READ, &again));
    WCHAR name[32] = {};
    // In/out count: on entry the buffer's capacity in characters, on return the name's length
    // without its terminator. MixedCase therefore turns 32 into 9.
    DWORD chars = 32;
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &parent));
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    // Enumeration returns the spelling given at creation, although the key has since been opened
    // as MIXEDCASE.
    EXPECT_EQ(std::wstring(L"MixedCase"), name);
    EXPECT_EQ(9u, chars);
    EXPECT_EQ(L"Both", compat_testing::RegistryValue(L"CLSID\\mixedcase", L"threadingmodel"));
    RegCloseKey(again);
    RegCloseKey(parent);
}

TEST_F(RegistryStandIn, DeleteKeyRefusesKeysWithSubkeys) {
    // Only the handle is closed here; A and its child B stay in the registry for the steps below.
    RegCloseKey(Create(L"A\\B"));
    // The rows depend on each other and must run in this order. A is refused while B exists, a
    // missing child does not change that, deleting B frees A, and the second delete of A finds
    // nothing.
    struct {
        const wchar_t* path;
        LONG expected;
    } const steps[] = {
        {L"A", ERROR_ACCESS_DENIED},
        {L"A\\Missing", ERROR_FILE_NOT_FOUND},
        {L"A\\B", ERROR_SUCCESS},
        {L"A", ERROR_SUCCESS},
        {L"A", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.expected, RegDeleteKeyW(HKEY_CLASSES_ROOT, s.path)) << s.path;
    }
}

TEST_F(RegistryStandIn, NarrowAndWideFunctionsShareStringValues) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Narrow", &key));
    // Seven bytes with the terminator, since the accented letter takes two in UTF-8, but six wide
    // characters. The size checks below rest on this difference between 7 and 6.
    const char text[] = "h\xc3\xa9llo";  // UTF-8 "hello" with e-acute
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text), sizeof(text)));
    // Writes the default value of the subkey Sub, creating that key on the way. The length
    // argument is 0, yet the whole text arrives, so the length comes from the terminator.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key, "Sub", REG_SZ, "default", 0));
    EXPECT_EQ(L"h\u00e9llo", compat_testing::RegistryValue(L"Narrow", L"Value"));
    EXPECT_EQ(L"default", compat_testing::RegistryValue(L"Narrow\\Sub", L""));

    // The wide reader sees the text with its terminator.
    WCHAR wide[16] = {};
    // Holds the capacity in bytes, not characters. The call replaces it with the bytes stored,
    // which is 6 * sizeof(WCHAR) including the terminator.
    DWORD bytes = sizeof(wide);
    DWORD type = REG_NONE;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Value", nullptr, &type,
                                              reinterpret_cast<BYTE*>(wide), &bytes));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(6 * sizeof(WCHAR), bytes);
    EXPECT_EQ(std::wstring(L"h\u00e9llo"), wide);

    // The narrow reader: size query, too small a buffer, then the text.
    DWORD need = 0;
    // A null data pointer asks for the size alone. The answer counts UTF-8 bytes after conversion,
    // so it is 7 rather than the size of the stored wide text.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &need));
    EXPECT_EQ(sizeof(text), need);
    char small[2] = {};
    DWORD smallBytes = sizeof(small);
    // A two-byte buffer cannot take seven bytes. The call fails, but it still writes the needed
    // size back, so a caller can allocate and try again.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Value", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small), &smallBytes));
    EXPECT_EQ(sizeof(text), smallBytes);
    char narrow[16] = {};
    DWORD narrowBytes = sizeof(narrow);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Value", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(narrow), &narrowBytes));
    EXPECT_STREQ(text, narrow);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &need));
    RegCloseKey(key);
}

TEST_F(RegistryStandIn, EnumerationReportsShortBuffersAndTheEnd) {
    HKEY key = Create(L"Parent\\LongerChildName");
    // Closed at once because the test needs only the key to exist. A handle left open would fail
    // the count in TearDown.
    RegCloseKey(key);
    HKEY parent = Create(L"Parent");
    // Room for three characters and a terminator, far short of the 15 in LongerChildName.
    WCHAR name[4] = {};
    DWORD chars = 4;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    WCHAR big[64] = {};
    chars = 64;
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(parent, 0, big, &chars, nullptr, nullptr, nullptr, nullptr));
    // The previous call overwrote the count with the name's length, so the capacity has to be set
    // again before the next one.
    chars = 64;
    // Parent has a single child at index 0, so index 1 is the first position past the end. Callers
    // that loop until this code rely on it.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExW(parent, 1, big, &chars, nullptr, nullptr, nullptr, nullptr));
    char narrow[64] = {};
    chars = 64;
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumKeyExA(parent, 0, narrow, &chars, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("LongerChildName", narrow);
    RegCloseKey(parent);
}

TEST_F(RegistryStandIn, HandlesOutliveDeletedKeysAndBadHandlesAreRefused) {
    HKEY key = Create(L"Doomed");
    // Deleting succeeds although the handle is still open. The handle stays valid for closing,
    // while writes through it report that the key is gone.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Doomed"));
    const std::wstring text = L"x";
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             sizeof(WCHAR) * 2));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // The first close retired the handle, so a second one is refused instead of lowering the open
    // count twice.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    // The predefined root is not an opened handle, and closing it succeeds. The open that follows
    // still works with it as parent.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CLASSES_ROOT));
    // Starts as a non-null value so that the null check below proves the failed open cleared it.
    HKEY out = reinterpret_cast<HKEY>(&out);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Doomed", 0, KEY_READ, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(RegistryStandIn, InjectedFailuresHitTheChosenCall) {
    // The last argument says which matching call fails, counting from 1. With a name, only calls
    // of that function count; with a null name, calls of different functions share one count. Both
    // injections are armed before Create, so Create itself is call 1 of the second one.
    compat_testing::FailRegistryCall("RegSetValueExW", ERROR_CANTWRITE, 2);
    compat_testing::FailRegistryCall(nullptr, ERROR_ACCESS_DENIED, 5);
    HKEY key = Create(L"Target");  // call 1
    const std::wstring text = L"x";
    const auto set = [&] {
        return RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              sizeof(WCHAR) * 2);
    };
    EXPECT_EQ(ERROR_SUCCESS, set());        // call 2, first RegSetValueExW
    EXPECT_EQ(ERROR_CANTWRITE, set());      // call 3, second RegSetValueExW
    EXPECT_EQ(ERROR_SUCCESS, set());        // call 4
    EXPECT_EQ(ERROR_ACCESS_DENIED, set());  // call 5, any function
    // Each injection fires once, so the call after the second failure succeeds again.
    EXPECT_EQ(ERROR_SUCCESS, set());
    // Failed calls are counted too: one create and five sets make 6, and two of those five sets
    // failed. The totals need counters that start at zero for this test.
    EXPECT_EQ(6, compat_testing::RegistryCalls());
    EXPECT_EQ(5, compat_testing::RegistryCalls("RegSetValueExW"));
    RegCloseKey(key);
}

// The threads race to create the shared parent key Threads, then each fills its own branch with 50
// keys. A lost update in the shared tree would show up as a short subkey count.
TEST_F(RegistryStandIn, ConcurrentWritersAllLand) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kKeys; ++i) {
                const std::wstring path =
                    L"Threads\\T" + std::to_wstring(t) + L"\\K" + std::to_wstring(i);
                HKEY key = nullptr;
                // A failed create is skipped here and noticed later, when that thread's branch has
                // fewer than 50 subkeys.
                if (RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) continue;
                const std::wstring text = std::to_wstring(i);
                // A null name writes the key's default value, which the check at the end reads
                // back with an empty name.
                RegSetValueExW(key, nullptr, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
                RegCloseKey(key);
            }
        });
    }
    // The counts below are meaningful only after the writers have finished, and a std::thread
    // destroyed while joinable would end the process.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(static_cast<size_t>(kKeys),
                  compat_testing::RegistrySubkeys(L"Threads\\T" + std::to_wstring(t)).size());
    }
    EXPECT_EQ(L"49", compat_testing::RegistryValue(L"Threads\\T7\\K49", L""));
}

// ---- The module file name -------------------------------------------------------------

class ModuleNameStandIn : public ::testing::Test {
protected:
    // DefaultIsThisExecutablesPath needs the path unset, so a path set by one test must not reach
    // the next.
    void TearDown() override { compat_testing::ResetModulePath(); }
};

TEST_F(ModuleNameStandIn, TruncatesAsWindowsDoes) {
    const std::wstring path = L"C:\\dir\\m\u00f6dule.ax";  // 16 characters
    compat_testing::SetModulePath(path);
    // Each row gives the buffer size in characters and the expected return. The 16-character path
    // needs 17 with its terminator. At size 16 the result is cut to 15 characters plus terminator
    // and the return equals the size, which is also what 17 returns for the full path, so only the
    // last error tells the two apart.
    struct {
        DWORD size;
        DWORD expected;
        const wchar_t* text;
        DWORD lastError;  // after the call; 0xFFFF: left as it was
    } const cases[] = {
        {0, 0, L"", ERROR_INSUFFICIENT_BUFFER},
        {1, 1, L"", ERROR_INSUFFICIENT_BUFFER},
        {8, 8, L"C:\\dir\\", ERROR_INSUFFICIENT_BUFFER},
        {16, 16, L"C:\\dir\\m\u00f6dule.a", ERROR_INSUFFICIENT_BUFFER},
        {17, 16, L"C:\\dir\\m\u00f6dule.ax", 0xFFFF},
        {300, 16, L"C:\\dir\\m\u00f6dule.ax", 0xFFFF},
    };
    for (const auto& c : cases) {
        // One element more than the call is told about, filled with a marker. If the marker at
        // index c.size changes, the call wrote beyond its buffer.
        std::vector<WCHAR> buf(c.size + 1, L'#');
        // Seeds a known value so the rows that succeed can show that success leaves the last error
        // alone.
        SetLastError(0xFFFF);
        EXPECT_EQ(c.expected, GetModuleFileNameW(compat_testing::ModuleHandle(), buf.data(), c.size))
            << c.size;
        // With size 0 nothing may be written, so the buffer holds only the unterminated marker and
        // cannot be read as a string.
        if (c.size) {
            EXPECT_EQ(std::wstring(c.text), buf.data()) << c.size;
        }
        EXPECT_EQ(L'#', buf[c.size]) << "wrote past the buffer, size " << c.size;
        EXPECT_EQ(c.lastError, GetLastError()) << c.size;
    }
}

TEST_F(ModuleNameStandIn, NarrowNameIsUtf8) {
    compat_testing::SetModulePath(L"C:\\m\u00f6dule.ax");
    char buf[64] = {};
    // Twelve characters, but 13 bytes because the o-umlaut takes two. The count leaves out the
    // terminator, and a null module handle is accepted as well.
    EXPECT_EQ(13u, GetModuleFileNameA(nullptr, buf, sizeof(buf)));
    // The literal is split because the d that follows would otherwise be read as another hex digit
    // of the escape.
    EXPECT_STREQ("C:\\m\xc3\xb6" "dule.ax", buf);
}

TEST_F(ModuleNameStandIn, UnknownHandleAndInjectedFailure) {
    WCHAR buf[64];
    static int s_other;
    EXPECT_EQ(0u, GetModuleFileNameW(reinterpret_cast<HMODULE>(&s_other), buf, 64));
    EXPECT_EQ(126u, GetLastError());  // ERROR_MOD_NOT_FOUND
    // Armed after the unknown-handle call, so the failure lands on the next one, which uses the
    // valid handle and would otherwise succeed.
    compat_testing::FailModuleFileName(ERROR_ACCESS_DENIED);
    EXPECT_EQ(0u, GetModuleFileNameW(compat_testing::ModuleHandle(), buf, 64));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST_F(ModuleNameStandIn, DefaultIsThisExecutablesPath) {
    char exe[PATH_MAX] = {};
    // readlink does not add a terminator. Reading one byte less than the zeroed array keeps the
    // last byte as the end of the string.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    char buf[PATH_MAX] = {};
    const DWORD got = GetModuleFileNameA(compat_testing::ModuleHandle(), buf, sizeof(buf));
    EXPECT_EQ(static_cast<DWORD>(n), got);
    EXPECT_STREQ(exe, buf);
}

// ---- Code pages ---------------------------------------------------------------------------

TEST(CodePageStandIn, MultiByteToWideCharFollowsTheSizeProtocol) {
    const char text[] = "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xa5";  // a, e-acute, CJK, emoji
    // A length of -1 means the text ends at its terminator, which is then counted: four characters
    // plus one. The explicit length below leaves the terminator out and gives 4. The emoji counts
    // once, as WCHAR holds a whole code point on this host.
    EXPECT_EQ(5, MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0));  // with terminator
    EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, text, sizeof(text) - 1, nullptr, 0));
    WCHAR out[5] = {};
    EXPECT_EQ(5, MultiByteToWideChar(CP_ACP, 0, text, -1, out, 5));
    EXPECT_EQ(std::wstring(L"a\u00e9\u65e5\U0001F3A5"), out);
    WCHAR small[2] = {};
    // Too small a buffer returns 0 with an error, not a partial count. A length of 0 is likewise
    // an error and not an empty conversion.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, text, -1, small, 2));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, text, 0, out, 5));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(CodePageStandIn, MalformedUtf8BecomesReplacementCharacters) {
    // Holds a byte that cannot start a sequence, a lead byte followed by a plain parenthesis, and
    // a three-byte sequence cut after two bytes. The parenthesis must survive, and the cut
    // sequence yields one replacement for each of its two bytes, five characters in total.
    const char bad[] = "\xff\xc3(\xe6\x97";
    WCHAR out[8] = {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, bad, sizeof(bad) - 1, out, 8);
    // An explicit length adds no terminator, so the result is built from the returned count.
    EXPECT_EQ(std::wstring(L"\uFFFD\uFFFD(\uFFFD\uFFFD"), std::wstring(out, static_cast<size_t>(n)));
}

// ---- COM activation and the fake mapper -------------------------------------------------

class ComStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        compat_testing::ResetCom();
        FakeFilterMapper::Reset();
    }
    void TearDown() override {
        // Counted before the resets, so an object that a test failed to release is reported
        // against that test.
        EXPECT_EQ(0, FakeFilterMapper::LiveObjects());
        FakeFilterMapper::Reset();
        compat_testing::ResetCom();
    }
};

TEST_F(ComStandIn, CoCreateInstanceUsesTheClassTable) {
    // Points at itself to start non-null, so the check below shows that a failed activation clears
    // the output.
    void* pv = &pv;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, &pv));
    EXPECT_EQ(nullptr, pv);
    int made = 0;
    // The factory refuses on purpose. Its E_ACCESSDENIED has to reach the caller unchanged, and
    // the counter shows it ran exactly once.
    compat_testing::RegisterClass(CLSID_FilterMapper2, [&made](LPUNKNOWN, REFIID, void** ppv) {
        ++made;
        *ppv = nullptr;
        return E_ACCESSDENIED;
    });
    EXPECT_EQ(E_ACCESSDENIED, CoCreateInstance(CLSID_FilterMapper2, nullptr,
                                               CLSCTX_INPROC_SERVER, IID_IFilterMapper2, &pv));
    EXPECT_EQ(1, made);
    compat_testing::UnregisterClass(CLSID_FilterMapper2);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_FilterMapper2, nullptr,
                                                    CLSCTX_INPROC_SERVER, IID_IFilterMapper2, &pv));
    // Requests are recorded whether or not they succeed: one before registration, one refused by
    // the factory and one after unregistering.
    EXPECT_EQ(3u, compat_testing::CoCreateInstanceRequests().size());
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IFilterMapper2, nullptr));
}

TEST_F(ComStandIn, CoInitializeNestsPerThread) {
    // The first call on a thread answers S_OK and a nested one S_FALSE. The second thread gets
    // S_OK while this one is still initialized, so the depth is kept per thread.
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    std::thread([] {
        EXPECT_EQ(S_OK, CoInitialize(nullptr));
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    // S_OK again, since two uninitialize calls balanced the two initialize calls. The totals span
    // threads: two here, one on the other thread and this one make 4.
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    CoUninitialize();
    EXPECT_EQ(4, compat_testing::CoInitializeCalls());
    EXPECT_EQ(4, compat_testing::CoUninitializeCalls());
}

struct PresenceCase {
    const char* name;
    MapperPresence presence;
    HRESULT v2;  // CoCreateInstance(CLSID_FilterMapper2, IID_IFilterMapper2)
    HRESULT v1;  // CoCreateInstance(CLSID_FilterMapper, IID_IFilterMapper)
    // Separates a missing class, REGDB_E_CLASSNOTREG, from a class that exists but lacks the
    // interface, E_NOINTERFACE.
    HRESULT v1AsV2;  // CoCreateInstance(CLSID_FilterMapper, IID_IFilterMapper2)
};

class MapperPresenceStandIn : public ComStandIn,
                              public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(MapperPresenceStandIn, ClassesAnswerAsInstalled) {
    const PresenceCase& c = GetParam();
    FakeFilterMapper::Install(c.presence);
    {
        ComPtr<IFilterMapper2> m2;
        EXPECT_EQ(c.v2, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IFilterMapper2, m2.put_void()));
        EXPECT_EQ(SUCCEEDED(c.v2), static_cast<bool>(m2));
        // Null in the rows where the newer class is absent, so the identity check runs only when
        // there is an object to ask.
        if (m2) {
            // The newer mapper also answers the old interface, on one identity.
            ComPtr<IFilterMapper> old;
            EXPECT_EQ(S_OK, m2.As(IID_IFilterMapper, &old));
            ComPtr<IUnknown> a, b;
            EXPECT_EQ(S_OK, m2.As(IID_IUnknown, &a));
            EXPECT_EQ(S_OK, old.As(IID_IUnknown, &b));
            // COM requires one object to return the same IUnknown pointer whichever interface is
            // asked, and callers compare objects this way.
            EXPECT_EQ(a.get(), b.get());
        }
        ComPtr<IFilterMapper> m1;
        EXPECT_EQ(c.v1, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IFilterMapper, m1.put_void()));
        ComPtr<IFilterMapper2> m1AsV2;
        EXPECT_EQ(c.v1AsV2, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IFilterMapper2, m1AsV2.put_void()));
    }
}

const PresenceCase kPresences[] = {
    {"V2", MapperPresence::V2, S_OK, S_OK, E_NOINTERFACE},
    {"V1Only", MapperPresence::V1Only, REGDB_E_CLASSNOTREG, S_OK, E_NOINTERFACE},
    {"Absent", MapperPresence::Absent, REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG,
     REGDB_E_CLASSNOTREG},
};

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MapperPresenceStandIn, ::testing::ValuesIn(kPresences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComStandIn, MapperKeepsOneEntryPerFilterAndDeepCopies) {
    const CLSID clsid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    std::wstring name = L"Filter";
    wchar_t pinName[] = L"In";
    // The registration data is a chain of pointers from filter to pins to media types. A record
    // that kept those pointers would follow the later changes to the originals.
    const REGPINTYPES types[] = {{&GUID_NULL, &clsid}};
    const REGFILTERPINS pins[] = {{pinName, FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, types}};
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = 7;
    rf2.cPins = 1;
    rf2.rgPins = pins;

    FakeFilterMapper mapper(true);
    EXPECT_EQ(static_cast<HRESULT>(0x80070002u), mapper.UnregisterFilter(nullptr, nullptr, clsid));
    EXPECT_EQ(S_OK, mapper.RegisterFilter(clsid, name.c_str(), nullptr, nullptr, nullptr, &rf2));
    rf2.dwMerit = 9;
    // Same CLSID with merit 9 instead of 7. The record is replaced, not joined by a second one, so
    // the list below has one entry with merit 9.
    EXPECT_EQ(S_OK, mapper.RegisterFilter(clsid, name.c_str(), nullptr, nullptr, nullptr, &rf2));
    name = L"Changed";  // the record holds its own copy
    pinName[0] = L'X';

    auto filters = FakeFilterMapper::Filters();
    ASSERT_EQ(1u, filters.size());
    EXPECT_EQ(L"Filter", filters[0].name);
    EXPECT_EQ(9u, filters[0].merit);
    ASSERT_EQ(1u, filters[0].pins.size());
    EXPECT_EQ(L"In", filters[0].pins[0].name);
    ASSERT_EQ(1u, filters[0].pins[0].mediaTypes.size());
    EXPECT_TRUE(filters[0].pins[0].mediaTypes[0].minor == clsid);

    // Names the one-argument overload and applies to its next call only. The first unregister is
    // refused and leaves the entry, the second removes it.
    FakeFilterMapper::Refuse("IFilterMapper::UnregisterFilter", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, mapper.UnregisterFilter(clsid));
    EXPECT_EQ(1u, FakeFilterMapper::Filters().size()) << "a refused call changes nothing";
    EXPECT_EQ(S_OK, mapper.UnregisterFilter(clsid));
    EXPECT_TRUE(FakeFilterMapper::Filters().empty());
    // Two registrations and three unregistrations, including the one that found nothing and the
    // one that was refused.
    EXPECT_EQ(5u, FakeFilterMapper::Calls().size());
    mapper.AddRef();  // the stack object's own reference keeps Release from deleting it
    EXPECT_EQ(1u, mapper.Release());
}

}  // namespace
