// An in-process registry for the host build: a tree of keys below the
// predefined roots, names compared ignoring case as on Windows, values kept
// as typed bytes. String values are stored wide whichever function wrote
// them, so the A and W functions see the same data. One mutex guards it all.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "compat/testing_module.h"

#include "compat/utf8.h"

namespace {

// Emulates the Windows registry in memory and lets tests inspect it and inject failures. The
// exported functions turn names into wide strings and hand over to helpers that lock g_mutex,
// count the call, apply a due failure, resolve the handle to a node, and then read or change the
// tree. A handle is the address of an OpenKey owned by g_handles, and that object shares ownership
// of its node. Deleting a key marks the node, so handles still open on it report
// ERROR_KEY_DELETED. The hooks in compat_testing use the same state without being counted.
constexpr LONG kErrorBadPathname = 161;
// Limits one path component, not the whole path: 255 characters pass, 256 give
// ERROR_INVALID_PARAMETER.
constexpr size_t kMaxKeyNameChars = 255;

// The maps treat two names as the same entry when neither sorts before the other, so "Software"
// finds "SOFTWARE". Folding uses towlower and therefore the C locale. Changing the locale while
// the maps hold names that fold differently would break their order.
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const wint_t ca = std::towlower(static_cast<wint_t>(a[i]));
            const wint_t cb = std::towlower(static_cast<wint_t>(b[i]));
            if (ca != cb) return ca < cb;
        }
        // A prefix sorts first, "Foo" before "Foobar". The empty name of a key's default value
        // therefore leads the values map.
        return a.size() < b.size();
    }
};

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A parent owns its children through shared pointers, and an OpenKey can share that ownership. The
// default value lives in values under the empty name. A root node's own name stays empty.
struct Key {
    std::wstring name;  // as first created
    std::map<std::wstring, std::shared_ptr<Key>, NoCaseLess> children;
    std::map<std::wstring, Value, NoCaseLess> values;
    bool deleted = false;  // removed from the tree while a handle still held it
};

// An opened key. Holding the node keeps it alive after it is deleted.
struct OpenKey {
    std::shared_ptr<Key> key;
};

// A rule fires once and is then removed by BeginCallLocked.
struct FailureRule {
    std::string function;  // empty: any registry function
    int remaining;         // matching calls to let through, plus one
    LONG code;
};

// Everything below is guarded by g_mutex.
std::mutex g_mutex;
// Each predefined key has a tree of its own, so HKEY_CLASSES_ROOT is not a view into
// HKEY_LOCAL_MACHINE here.
std::map<HKEY, std::shared_ptr<Key>> g_roots;
// The unique_ptr keeps each OpenKey at a fixed address when the table rehashes, which the handle
// values depend on.
std::unordered_map<HKEY, std::unique_ptr<OpenKey>> g_handles;
std::vector<FailureRule> g_failures;
int g_calls = 0;
std::map<std::string, int> g_callsByFunction;

bool IsPredefined(HKEY h) {
    return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE ||
           h == HKEY_USERS;
}

// The root node of a predefined key, made on first use. Caller holds g_mutex.
std::shared_ptr<Key> RootLocked(HKEY h) {
    auto& root = g_roots[h];
    if (!root) root = std::make_shared<Key>();
    return root;
}

// Counts the call and answers an injected failure, if one is due. Caller
// holds g_mutex.
LONG BeginCallLocked(const char* function) {
    // Counting comes first, so a call answered by an injected failure is still included in both
    // totals.
    ++g_calls;
    ++g_callsByFunction[function];
    // Every matching rule counts this call; the first one due answers it.
    LONG code = ERROR_SUCCESS;
    for (auto it = g_failures.begin(); it != g_failures.end();) {
        if (!it->function.empty() && it->function != function) {
            ++it;
            continue;
        }
        // With remaining at 2, the first matching call lowers it to 1 and passes. The second
        // lowers it to 0, gets the rule's code and uses the rule up, so a third call passes again.
        if (--it->remaining > 0) {
            ++it;
            continue;
        }
        // When two rules fall due on the same call, both are erased and the one added earlier
        // supplies the code.
        if (code == ERROR_SUCCESS) code = it->code;
        it = g_failures.erase(it);
    }
    return code;
}

// The node a handle refers to. Caller holds g_mutex.
LONG ResolveLocked(HKEY h, std::shared_ptr<Key>* out) {
    if (IsPredefined(h)) {
        *out = RootLocked(h);
        return ERROR_SUCCESS;
    }
    // The handle is looked up by value and not dereferenced until it is found, so an unknown value
    // yields ERROR_INVALID_HANDLE and not a bad memory access.
    auto it = g_handles.find(h);
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    if (it->second->key->deleted) return ERROR_KEY_DELETED;
    *out = it->second->key;
    return ERROR_SUCCESS;
}

// Empty parts are kept so that WalkLocked can refuse them: "A\B" gives "A" and "B", while "A\"
// gives "A" and an empty string. The loop condition allows start to equal the size, which is what
// produces that last empty part.
std::vector<std::wstring> SplitPath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find(L'\\', start);
        parts.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos
                                                                     : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return parts;
}

// Walks `path` below `from`, creating missing keys when asked. An empty path
// is `from` itself. Caller holds g_mutex.
LONG WalkLocked(std::shared_ptr<Key> from, const std::wstring& path, bool create,
                std::shared_ptr<Key>* out, bool* created) {
    if (created) *created = false;
    if (path.empty()) {
        *out = std::move(from);
        return ERROR_SUCCESS;
    }
    std::shared_ptr<Key> node = std::move(from);
    for (const std::wstring& part : SplitPath(path)) {
        if (part.empty()) return kErrorBadPathname;
        if (part.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        auto it = node->children.find(part);
        if (it != node->children.end()) {
            // An existing key keeps the spelling it was created with, whatever case this path
            // uses.
            node = it->second;
            continue;
        }
        if (!create) return ERROR_FILE_NOT_FOUND;
        auto child = std::make_shared<Key>();
        child->name = part;
        // emplace copies the pointer into the tree before the next line moves it into node.
        // Swapping the two would store a null child.
        node->children.emplace(part, child);
        node = std::move(child);
        // Set if at least one component was new. Creating "A\B" where "A" exists and "B" does not
        // reports a new key.
        if (created) *created = true;
    }
    *out = std::move(node);
    return ERROR_SUCCESS;
}

HKEY NewHandleLocked(std::shared_ptr<Key> key) {
    auto open = std::make_unique<OpenKey>();
    open->key = std::move(key);
    // The address must be taken before open is moved into the table. Opening the same key twice
    // gives two different handles, and each needs its own RegCloseKey.
    const HKEY h = reinterpret_cast<HKEY>(open.get());
    g_handles.emplace(h, std::move(open));
    return h;
}

// Opens or creates `path` below `h` into *result.
LONG OpenOrCreate(const char* function, HKEY h, const std::wstring& path, bool create,
                  PHKEY result, DWORD* disposition) {
    // This check precedes the counting, so a call without a result pointer neither raises the
    // totals nor uses up a failure rule.
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // ERROR_SUCCESS is 0, so a nonzero rc means failure and leaves at once. An injected failure is
    // answered before the handle is even checked, and the tree stays untouched.
    if (LONG rc = BeginCallLocked(function)) return rc;
    std::shared_ptr<Key> base;
    if (LONG rc = ResolveLocked(h, &base)) return rc;
    std::shared_ptr<Key> key;
    bool created = false;
    if (LONG rc = WalkLocked(base, path, create, &key, &created)) return rc;
    *result = NewHandleLocked(std::move(key));
    // Written only on success. A failed call leaves the caller's disposition as it was.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// ---- Narrow and wide text: the A functions speak UTF-8 ----------------------

std::wstring Widen(LPCSTR s) {
    // Null and empty text both become an empty string, which means the key itself when used as a
    // path and the default value when used as a value name.
    if (!s || !*s) return std::wstring();
    // A length of -1 makes the count include the terminator. For "abc" n is 4, four characters are
    // converted, and the final resize drops the terminator to leave 3.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}


// Decides which values the A functions convert between UTF-8 and wide text. Other types pass
// through them as unchanged bytes.
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> WideBytes(const std::wstring& w) {
    // Stored with its terminator, as Windows' callers write it.
    const auto* p = reinterpret_cast<const BYTE*>(w.c_str());
    // c_str() guarantees a terminator after the text, so reading size() + 1 characters stays in
    // bounds. "ab" is stored as three WCHARs.
    return std::vector<BYTE>(p, p + (w.size() + 1) * sizeof(WCHAR));
}

// A string value's text, up to its first terminator.
std::wstring TextOf(const Value& v) {
    // The division drops a trailing partial character. RegSetValueExW stores bytes as given, so
    // the data may also lack a terminator, in which case the whole text is returned.
    const size_t chars = v.data.size() / sizeof(WCHAR);
    std::wstring w(chars, L'\0');
    if (chars) std::memcpy(&w[0], v.data.data(), chars * sizeof(WCHAR));
    const size_t end = w.find(L'\0');
    if (end != std::wstring::npos) w.resize(end);
    return w;
}

std::wstring NameOrDefault(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

LONG SetValue(const char* function, HKEY h, const std::wstring& name, DWORD type,
              std::vector<BYTE> data) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked(function)) return rc;
    std::shared_ptr<Key> key;
    if (LONG rc = ResolveLocked(h, &key)) return rc;
    // Creates the value or replaces its type and data together. An existing name keeps its first
    // spelling, because the map's key isn't rewritten.
    Value& v = key->values[name];
    v.type = type;
    v.data = std::move(data);
    return ERROR_SUCCESS;
}

// Copies `bytes` to the caller's buffer with Windows' size protocol.
LONG CopyOut(const std::vector<BYTE>& bytes, DWORD type, LPDWORD lpType, LPBYTE lpData,
             LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (lpType) *lpType = type;
    // Without a size pointer the call only reports the type, or merely tests that the value
    // exists.
    if (!lpcbData) return ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(bytes.size());
    // For an 8-byte value, a 4-byte buffer gets ERROR_MORE_DATA with *lpcbData set to 8 and
    // nothing copied. A null buffer gets the same 8 with ERROR_SUCCESS, so callers can ask for the
    // size first. The type has been written in both cases.
    if (lpData && *lpcbData < need) {
        *lpcbData = need;
        return ERROR_MORE_DATA;
    }
    if (lpData && need) std::memcpy(lpData, bytes.data(), need);
    *lpcbData = need;
    return ERROR_SUCCESS;
}

// Hands back a copy, so the caller can convert and deliver the value after the lock is released.
LONG QueryValue(const char* function, HKEY h, const std::wstring& name, Value* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked(function)) return rc;
    std::shared_ptr<Key> key;
    if (LONG rc = ResolveLocked(h, &key)) return rc;
    auto it = key->values.find(name);
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    *out = it->second;
    return ERROR_SUCCESS;
}

LONG EnumKey(const char* function, HKEY h, DWORD index, std::wstring* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked(function)) return rc;
    std::shared_ptr<Key> key;
    if (LONG rc = ResolveLocked(h, &key)) return rc;
    // Three children have indexes 0 to 2, and 3 ends the enumeration. Indexes follow the sorted
    // order of the names, so adding or deleting a key between calls shifts those behind it.
    if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = key->children.begin();
    std::advance(it, index);
    *name = it->second->name;
    return ERROR_SUCCESS;
}

LONG DeleteKey(const char* function, HKEY h, const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked(function)) return rc;
    std::shared_ptr<Key> base;
    if (LONG rc = ResolveLocked(h, &base)) return rc;
    // A key can't be deleted through its own handle with an empty path; the caller must name it
    // from a parent.
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    // "A\B\C" splits into parent "A\B" and leaf "C". Without a backslash the parent path is empty,
    // which WalkLocked resolves to the base key itself.
    const size_t slash = path.rfind(L'\\');
    std::shared_ptr<Key> parent;
    const std::wstring parentPath = slash == std::wstring::npos ? L"" : path.substr(0, slash);
    const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) return kErrorBadPathname;
    if (LONG rc = WalkLocked(base, parentPath, false, &parent, nullptr)) return rc;
    auto it = parent->children.find(leaf);
    if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
    // Windows refuses to delete a key that still has subkeys.
    if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;
    // The mark must come before the erase, which invalidates the iterator and frees the node if no
    // handle holds it.
    it->second->deleted = true;
    parent->children.erase(it);
    return ERROR_SUCCESS;
}

// Test-hook lookup: no counting, no failures. Caller holds g_mutex.
std::shared_ptr<Key> FindLocked(HKEY root, const std::wstring& path) {
    // The hooks start from predefined roots only; an opened handle finds nothing.
    if (!IsPredefined(root)) return nullptr;
    std::shared_ptr<Key> key;
    if (WalkLocked(RootLocked(root), path, false, &key, nullptr) != ERROR_SUCCESS) return nullptr;
    return key;
}

// A root prints no line of its own, so a root merely looked at (and so made)
// does not show as a change.
void DumpLocked(const Key& key, const std::wstring& path, bool isRoot, std::wstring* out) {
    if (!isRoot) *out += path + L"\n";
    // Values come out in the map's sorted order, so the order in which they were written doesn't
    // affect the dump.
    for (const auto& [name, value] : key.values) {
        *out += path + L" : [" + name + L"] type " + std::to_wstring(value.type) + L" = ";
        if (IsStringType(value.type)) {
            *out += L"\"" + TextOf(value) + L"\"";
        } else {
            // Bytes are printed in decimal, each followed by a space: a value holding the bytes 1,
            // 0, 0, 0 prints as "1 0 0 0 ".
            for (BYTE b : value.data) *out += std::to_wstring(b) + L" ";
        }
        *out += L"\n";
    }
    for (const auto& [name, child] : key.children) {
        DumpLocked(*child, path + L"\\" + child->name, false, out);
    }
}

}  // namespace

// ---- The registry API ---------------------------------------------------------------

EXTERN_C LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenOrCreate("RegCreateKeyA", hKey, Widen(lpSubKey), true, phkResult, nullptr);
}

EXTERN_C LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return OpenOrCreate("RegCreateKeyW", hKey, NameOrDefault(lpSubKey), true, phkResult,
                        nullptr);
}

// Options, class, access rights and security attributes are ignored, so the access asked for
// doesn't limit what the handle can do.
EXTERN_C LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/,
                                        LPWSTR /*lpClass*/, DWORD /*dwOptions*/,
                                        REGSAM /*samDesired*/,
                                        const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                                        PHKEY phkResult, LPDWORD lpdwDisposition) {
    return OpenOrCreate("RegCreateKeyExW", hKey, NameOrDefault(lpSubKey), true, phkResult,
                        lpdwDisposition);
}

EXTERN_C LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/,
                                      REGSAM /*samDesired*/, PHKEY phkResult) {
    return OpenOrCreate("RegOpenKeyExA", hKey, Widen(lpSubKey), false, phkResult, nullptr);
}

EXTERN_C LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/,
                                      REGSAM /*samDesired*/, PHKEY phkResult) {
    return OpenOrCreate("RegOpenKeyExW", hKey, NameOrDefault(lpSubKey), false, phkResult,
                        nullptr);
}

// An injected failure leaves the handle open, and OpenRegistryHandles still counts it. The handle
// isn't resolved first, so one whose key was deleted can still be closed.
EXTERN_C LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked("RegCloseKey")) return rc;
    if (IsPredefined(hKey)) return ERROR_SUCCESS;
    return g_handles.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Sets the default value of the subkey, creating the subkey if needed. The byte count is ignored,
// as the text ends at its terminator. It can't call SetValue for the last step, because that locks
// g_mutex again and std::mutex isn't recursive.
EXTERN_C LSTATUS WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData,
                                     DWORD /*cbData*/) {
    if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG rc = BeginCallLocked("RegSetValueA")) return rc;
    std::shared_ptr<Key> base;
    if (LONG rc = ResolveLocked(hKey, &base)) return rc;
    std::shared_ptr<Key> key;
    if (LONG rc = WalkLocked(base, Widen(lpSubKey), true, &key, nullptr)) return rc;
    Value& v = key->values[std::wstring()];
    v.type = REG_SZ;
    v.data = WideBytes(Widen(lpData));
    return ERROR_SUCCESS;
}

EXTERN_C LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/,
                                       DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> data;
    if (IsStringType(dwType)) {
        // Stored wide, as Windows does; the narrow text ends at its terminator
        // or the byte count, whichever comes first.
        std::string narrow(reinterpret_cast<const char*>(lpData), cbData);
        // Five bytes holding "ab", a terminator and "cd" are stored as just "ab".
        const size_t end = narrow.find('\0');
        if (end != std::string::npos) narrow.resize(end);
        data = WideBytes(Widen(narrow.c_str()));
    } else if (cbData) {
        data.assign(lpData, lpData + cbData);
    }
    return SetValue("RegSetValueExA", hKey, Widen(lpValueName), dwType, std::move(data));
}

// The bytes are stored exactly as passed, string or not, with no terminator added.
EXTERN_C LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/,
                                       DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> data;
    if (cbData) data.assign(lpData, lpData + cbData);
    return SetValue("RegSetValueExW", hKey, NameOrDefault(lpValueName), dwType, std::move(data));
}

EXTERN_C LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/,
                                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    Value v;
    if (LONG rc = QueryValue("RegQueryValueExA", hKey, Widen(lpValueName), &v)) return rc;
    if (IsStringType(v.type)) {
        // Converting before CopyOut makes the size protocol count UTF-8 bytes: "abc" needs 4 with
        // its terminator, whatever its wide size.
        const std::string narrow = WideToUtf8(TextOf(v));
        const auto* p = reinterpret_cast<const BYTE*>(narrow.c_str());
        v.data.assign(p, p + narrow.size() + 1);
    }
    return CopyOut(v.data, v.type, lpType, lpData, lpcbData);
}

EXTERN_C LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD /*lpReserved*/,
                                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    Value v;
    if (LONG rc = QueryValue("RegQueryValueExW", hKey, NameOrDefault(lpValueName), &v)) return rc;
    return CopyOut(v.data, v.type, lpType, lpData, lpcbData);
}

EXTERN_C LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                      LPDWORD /*lpReserved*/, LPSTR lpClass, LPDWORD lpcchClass,
                                      PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::wstring wide;
    if (LONG rc = EnumKey("RegEnumKeyExA", hKey, dwIndex, &wide)) return rc;
    const std::string name = WideToUtf8(wide);
    // The buffer needs room for the terminator, but the count returned on success leaves it out:
    // "Foo" needs 4 and reports 3. On ERROR_MORE_DATA the caller's count is unchanged.
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    // Classes and write times aren't stored, so both are reported as empty.
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

EXTERN_C LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName,
                                      LPDWORD lpcchName, LPDWORD /*lpReserved*/, LPWSTR lpClass,
                                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::wstring name;
    if (LONG rc = EnumKey("RegEnumKeyExW", hKey, dwIndex, &name)) return rc;
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    // The caller's count is in characters while memcpy takes bytes, hence the multiplication.
    std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = L'\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

EXTERN_C LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return DeleteKey("RegDeleteKeyA", hKey, Widen(lpSubKey));
}

EXTERN_C LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return DeleteKey("RegDeleteKeyW", hKey, NameOrDefault(lpSubKey));
}

// ---- Test hooks -----------------------------------------------------------------------

namespace compat_testing {

// Discards the tree, the rules and the counters but keeps g_handles. Handles left open across a
// reset can still be closed and still appear in OpenRegistryHandles, while other use of them gives
// ERROR_KEY_DELETED.
void ResetRegistry() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [h, root] : g_roots) {
        (void)h;
        root->deleted = true;
    }
    // The first loop marks only the roots. Keys deeper down that a handle keeps alive have to be
    // marked through the handle.
    for (auto& [h, open] : g_handles) {
        (void)h;
        open->key->deleted = true;
    }
    g_roots.clear();
    g_failures.clear();
    g_calls = 0;
    g_callsByFunction.clear();
}

std::optional<std::wstring> RegistryValue(const std::wstring& path, const std::wstring& name,
                                          HKEY root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::shared_ptr<Key> key = FindLocked(root, path);
    if (!key) return std::nullopt;
    auto it = key->values.find(name);
    if (it == key->values.end()) return std::nullopt;
    // Other types, REG_MULTI_SZ among them, look the same as a missing value here;
    // RegistryValueType tells them apart. REG_EXPAND_SZ text is returned unexpanded.
    if (it->second.type != REG_SZ && it->second.type != REG_EXPAND_SZ) return std::nullopt;
    return TextOf(it->second);
}

std::optional<DWORD> RegistryValueType(const std::wstring& path, const std::wstring& name,
                                       HKEY root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::shared_ptr<Key> key = FindLocked(root, path);
    if (!key) return std::nullopt;
    auto it = key->values.find(name);
    if (it == key->values.end()) return std::nullopt;
    return it->second.type;
}

// A missing key and a key without values both give an empty list, which RegistryKeyExists can
// distinguish. A default value appears as an empty name.
std::vector<std::wstring> RegistryValueNames(const std::wstring& path, HKEY root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::wstring> names;
    if (const std::shared_ptr<Key> key = FindLocked(root, path)) {
        for (const auto& entry : key->values) names.push_back(entry.first);
    }
    return names;
}

std::vector<std::wstring> RegistrySubkeys(const std::wstring& path, HKEY root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::wstring> names;
    if (const std::shared_ptr<Key> key = FindLocked(root, path)) {
        for (const auto& entry : key->children) names.push_back(entry.second->name);
    }
    return names;
}

// An empty path is true for a predefined root, since FindLocked makes the root on demand.
bool RegistryKeyExists(const std::wstring& path, HKEY root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return FindLocked(root, path) != nullptr;
}

std::wstring RegistryDump() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::wstring out;
    const std::pair<HKEY, const wchar_t*> roots[] = {
        {HKEY_CLASSES_ROOT, L"HKCR"},
        {HKEY_CURRENT_USER, L"HKCU"},
        {HKEY_LOCAL_MACHINE, L"HKLM"},
        {HKEY_USERS, L"HKU"},
    };
    for (const auto& [h, name] : roots) {
        // Uses find and not RootLocked, so taking a dump doesn't create roots.
        auto it = g_roots.find(h);
        if (it != g_roots.end()) DumpLocked(*it->second, name, true, &out);
    }
    return out;
}

size_t OpenRegistryHandles() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_handles.size();
}

// Occurrences count from the moment the rule is added, and values below 1 are treated as 1. A null
// or empty function matches any call. Rules accumulate until they fire or are cleared.
void FailRegistryCall(const char* function, LONG code, int occurrence) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.push_back({function ? function : "", occurrence < 1 ? 1 : occurrence, code});
}

// Leaves the call counters running; ResetRegistry is what clears them.
void ClearRegistryFailures() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.clear();
}

int RegistryCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

// A null or empty name returns 0, not the total, because calls are recorded under their real
// function names.
int RegistryCalls(const char* function) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_callsByFunction.find(function ? function : "");
    return it == g_callsByFunction.end() ? 0 : it->second;
}

}  // namespace compat_testing
