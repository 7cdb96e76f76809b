// The registry calls filter registration makes, checked against the
// documented Win32 behaviour. Runs in both configurations: on the host it
// tests compat/registry.cpp, under Wine the system's registry, so the two
// must agree. Every test works below its own scratch key in HKEY_CURRENT_USER
// and removes it afterwards.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform.h"

namespace {

// Deletes `path` below `root` with all its subkeys (RegDeleteKey takes only
// leaves).
void DeleteTree(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    // A missing key is not an error: on a first run SetUp finds nothing to delete.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Names are gathered first and deleted later, because deleting during the enumeration would
    // shift the indexes and skip keys.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // In and out: the buffer size going in, the name's length without terminator coming out,
        // so it must be reset for each key.
        DWORD cch = 256;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name, cch);
    }
    RegCloseKey(key);  // result ignored: cleanup only
    // Children go before their parent, which can be deleted only once it is a leaf.
    for (const std::wstring& child : children) DeleteTree(root, path + L"\\" + child);
    RegDeleteKeyW(root, path.c_str());  // result ignored: cleanup only
}

// Gives each test a key named after itself. The helpers take paths relative to that key, and an
// empty path means the key itself.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info->name();
        // Widening char by char is enough because test names are plain ASCII identifiers.
        m_base = L"Software\\StrandelCompatTest\\" + std::wstring(name.begin(), name.end());
        DeleteTree(HKEY_CURRENT_USER, m_base);  // leftovers of an interrupted run
    }
    // Removes the parent shared by all the tests, not just this test's key, so they must run one
    // after another for a given user.
    void TearDown() override { DeleteTree(HKEY_CURRENT_USER, L"Software\\StrandelCompatTest"); }

    // Creates (or opens) base\sub; ASSERTs success.
    HKEY Create(const std::wstring& sub, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        const std::wstring path = sub.empty() ? m_base : m_base + L"\\" + sub;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        // The caller owns the handle and must close it. EXPECT records a failed create but does
        // not stop the test.
        return key;
    }
    // Returns the error code instead of checking it, since some tests expect the open to fail. The
    // handle is read-only.
    LONG Open(const std::wstring& sub, HKEY* key) {
        const std::wstring path = sub.empty() ? m_base : m_base + L"\\" + sub;
        return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key);
    }
    bool Exists(const std::wstring& sub) {
        HKEY key = nullptr;
        if (Open(sub, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    std::wstring m_base;
};

void SetString(HKEY key, LPCWSTR name, const std::wstring& text) {
    // Registry sizes are in bytes and count the terminator: "Both" is 5 * sizeof(WCHAR).
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
              ERROR_SUCCESS);
}

TEST_F(Registry, CreateMakesTheWholePathAndReportsWhetherItWasNew) {
    DWORD disposition = 0;
    HKEY key = Create(L"CLSID\\{X}\\InprocServer32", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    key = Create(L"CLSID\\{X}\\InprocServer32", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The middle key was never created by name, so it must have come with the deeper path.
    EXPECT_TRUE(Exists(L"CLSID\\{X}"));
}

TEST_F(Registry, OpeningAMissingKeyFailsWithFileNotFound) {
    HKEY key = nullptr;
    EXPECT_EQ(Open(L"NoSuchKey", &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, KeyNamesIgnoreCaseAndKeepTheSpellingFirstGiven) {
    RegCloseKey(Create(L"Filter\\Pins"));
    HKEY key = nullptr;
    ASSERT_EQ(Open(L"FILTER\\pins", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(Open(L"", &key), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD cch = 32;
    // The base key has a single child, so index 0 is certain to be it.
    ASSERT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name, cch), L"Filter");
    RegCloseKey(key);
}

TEST_F(Registry, StringValueReadsBackWithItsTerminatorAndType) {
    HKEY key = Create(L"");
    SetString(key, L"ThreadingModel", L"Both");
    SetString(key, nullptr, L"Strandel");  // the key's default value
    DWORD type = 0;
    WCHAR text[16] = {};
    DWORD bytes = sizeof text;
    // The value was stored as "ThreadingModel"; value names ignore case too.
    ASSERT_EQ(RegQueryValueExW(key, L"threadingmodel", nullptr, &type,
                               reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(bytes, 5 * sizeof(WCHAR));
    EXPECT_EQ(std::wstring(text), L"Both");
    // The previous query left the value's size here, so the full capacity must be restored.
    bytes = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"Strandel");
    RegCloseKey(key);
}

TEST_F(Registry, QueryReportsTheSizeNeededWithoutOverrunningASmallBuffer) {
    HKEY key = Create(L"");
    SetString(key, L"Name", L"A long enough name");
    // 18 characters plus the terminator.
    const DWORD need = 19 * sizeof(WCHAR);
    DWORD bytes = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, need);  // a size query with no buffer
    BYTE small[8];
    std::memset(small, 0xCC, sizeof small);
    // Claims half of the 8-byte buffer, leaving four bytes of pattern to reveal an overrun.
    bytes = 4;
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, small, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, need);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(small[i], 0xCC) << i;  // nothing past the stated size
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &bytes),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, BinaryAndDwordValuesKeepTheirBytes) {
    HKEY key = Create(L"");
    // Zero bytes inside and an odd length of nine would expose code that treats the data as text.
    const BYTE blob[] = {2, 0, 0, 0, 0, 0, 0x60, 0, 0xFF};
    ASSERT_EQ(RegSetValueExW(key, L"FilterData", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    const DWORD merit = MERIT_DO_NOT_USE;
    ASSERT_EQ(RegSetValueExW(key, L"Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit),
                             sizeof merit),
              ERROR_SUCCESS);
    BYTE out[16] = {};
    DWORD bytes = sizeof out;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"FilterData", nullptr, &type, out, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(bytes, sizeof blob);
    EXPECT_EQ(std::memcmp(out, blob, sizeof blob), 0);
    DWORD readMerit = 0;
    bytes = sizeof readMerit;
    ASSERT_EQ(RegQueryValueExW(key, L"Merit", nullptr, &type, reinterpret_cast<BYTE*>(&readMerit),
                               &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(readMerit, merit);
    RegCloseKey(key);
}

TEST_F(Registry, NarrowAndWideCallsSeeTheSameKeysAndValues) {
    HKEY key = Create(L"");
    HKEY narrowKey = nullptr;
    ASSERT_EQ(RegCreateKeyA(key, "Narrow\\Child", &narrowKey), ERROR_SUCCESS);
    RegCloseKey(narrowKey);
    // RegSetValueA writes the default value of a (created) subkey.
    ASSERT_EQ(RegSetValueA(key, "Narrow", REG_SZ, "text", 4), ERROR_SUCCESS);
    HKEY wide = nullptr;
    // Write access is needed as well, since SetString uses this handle further down.
    ASSERT_EQ(RegOpenKeyExW(key, L"Narrow", 0, KEY_READ | KEY_WRITE, &wide), ERROR_SUCCESS);
    WCHAR text[16] = {};
    DWORD bytes = sizeof text;
    ASSERT_EQ(RegQueryValueExW(wide, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"text");
    // And back: a wide value read narrow.
    SetString(wide, L"Wide", L"both");
    char narrow[16] = {};
    bytes = sizeof narrow;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(wide, "Wide", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(narrow, "both");
    // Four narrow characters and a terminator: the size describes the converted text, not the wide
    // form it was written in.
    EXPECT_EQ(bytes, 5u);
    RegCloseKey(wide);
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, "narrow\\CHILD", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(key);
}

TEST_F(Registry, EnumerationListsEverySubkeyThenSaysNoMoreItems) {
    // Listed in sorted order, to match the sorted result below.
    const std::vector<std::wstring> names = {L"Alpha", L"Beta", L"Gamma"};
    for (const std::wstring& n : names) RegCloseKey(Create(n));
    HKEY key = nullptr;
    ASSERT_EQ(Open(L"", &key), ERROR_SUCCESS);
    std::vector<std::wstring> seen;
    // Three keys should end the loop at index 3; the limit stops an enumeration that never reports
    // its end.
    for (DWORD i = 0; i < 10; ++i) {
        WCHAR name[64];
        DWORD cch = 64;
        const LONG rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(cch, std::wcslen(name));  // the count excludes the terminator
        seen.emplace_back(name);
    }
    std::sort(seen.begin(), seen.end());  // order is not part of the contract
    EXPECT_EQ(seen, names);
    char narrow[64];
    DWORD cch = 64;
    EXPECT_EQ(RegEnumKeyExA(key, 0, narrow, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Even the shortest name, "Beta", needs five elements, so whichever key comes first cannot
    // fit.
    WCHAR tiny[3];
    cch = 3;  // "Alpha" and the rest need more
    EXPECT_EQ(RegEnumKeyExW(key, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(Registry, DeleteTakesOnlyKeysWithoutSubkeys) {
    RegCloseKey(Create(L"Parent\\Child"));
    HKEY base = Create(L"");
    // Only the refusal matters, so no particular error code is required.
    EXPECT_NE(RegDeleteKeyW(base, L"Parent"), ERROR_SUCCESS);
    EXPECT_TRUE(Exists(L"Parent\\Child"));
    EXPECT_EQ(RegDeleteKeyW(base, L"Parent\\Child"), ERROR_SUCCESS);
    // With its child gone the parent is a leaf and can be deleted, here by the narrow call and in
    // another case.
    EXPECT_EQ(RegDeleteKeyA(base, "PARENT"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(L"Parent"));
    EXPECT_EQ(RegDeleteKeyW(base, L"Parent"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(base);
}

}  // namespace
