// The host stand-in for COM activation: a class table tests fill
// (compat/testing_module.h), CoCreateInstance over it, and the apartment
// calls counted.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "compat/testing_module.h"

namespace {

// Serves CoCreateInstance from a process-wide map of CLSID to creator that RegisterClass and
// UnregisterClass edit. One mutex guards the map, the request log and the three call counters; the
// nesting depth is per thread and needs no lock. The map's order compares raw GUID bytes, which is
// consistent but has no numeric meaning.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

std::mutex g_comMutex;
std::map<CLSID, compat_testing::ClassCreator, GuidLess> g_classes;
std::vector<CLSID> g_requests;
int g_coInitializeCalls = 0;
int g_coUninitializeCalls = 0;
int g_coFreeCalls = 0;
thread_local int t_comDepth = 0;  // this thread's CoInitialize nesting


}  // namespace

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD /*dwClsContext*/,
                        REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    compat_testing::ClassCreator creator;
    {
        std::lock_guard<std::mutex> lock(g_comMutex);
        // Logged before the lookup, so requests for unregistered classes are recorded too.
        g_requests.push_back(rclsid);
        auto it = g_classes.find(rclsid);
        if (it == g_classes.end()) return REGDB_E_CLASSNOTREG;
        // A copy, so the creator outlives a concurrent UnregisterClass once the lock is released.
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
    // The first call on a thread answers S_OK, a nested second one S_FALSE.
    return t_comDepth++ == 0 ? S_OK : S_FALSE;
}

STDAPI_(void) CoUninitialize() {
    {
        std::lock_guard<std::mutex> lock(g_comMutex);
        ++g_coUninitializeCalls;
    }
    // An unmatched call is counted but cannot push the depth below zero, which would spoil the
    // next CoInitialize's answer.
    if (t_comDepth > 0) --t_comDepth;
}

STDAPI_(void) CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(g_comMutex);
    ++g_coFreeCalls;
}

namespace compat_testing {

void RegisterClass(REFCLSID clsid, ClassCreator creator) {
    std::lock_guard<std::mutex> lock(g_comMutex);
    g_classes[clsid] = std::move(creator);
}

void UnregisterClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_comMutex);
    g_classes.erase(clsid);
}

// Leaves t_comDepth alone: a thread still initialized gets S_FALSE from its next CoInitialize.
void ResetCom() {
    std::lock_guard<std::mutex> lock(g_comMutex);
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
