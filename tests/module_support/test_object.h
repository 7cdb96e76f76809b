// A dummy class for the module-support tests: a CUnknown with one private
// interface, counting its own lives so a test can tell it was destroyed.
#pragma once

#include <atomic>

#include "base/dllfactory.h"
#include "base/unknown.h"

namespace module_test {

// {5C1B8A30-7E2D-4F61-9A3B-0C4D5E6F7081}
inline const IID IID_ITestObject = {
    0x5c1b8a30, 0x7e2d, 0x4f61, {0x9a, 0x3b, 0x0c, 0x4d, 0x5e, 0x6f, 0x70, 0x81}};

struct ITestObject : public IUnknown {
    // Which template made the object.
    virtual int STDMETHODCALLTYPE Kind() = 0;
    // The controlling unknown the object was made with.
    virtual LPUNKNOWN STDMETHODCALLTYPE Owner() = 0;

protected:
    ~ITestObject() = default;
};

class CTestObject : public CUnknown, public ITestObject {
public:
    CTestObject(LPUNKNOWN outer, int kind) : CUnknown(L"Test object", outer), m_kind(kind) {
        ++s_created;
    }
    ~CTestObject() override { ++s_destroyed; }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITestObject) return GetInterface(static_cast<ITestObject*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    int STDMETHODCALLTYPE Kind() override { return m_kind; }
    LPUNKNOWN STDMETHODCALLTYPE Owner() override { return GetOwner(); }

    static int Created() { return s_created.load(); }
    static int Destroyed() { return s_destroyed.load(); }

private:
    const int m_kind;
    static inline std::atomic<int> s_created{0};
    static inline std::atomic<int> s_destroyed{0};
};

// An outer object for aggregation: counts the references the inner object
// takes through it; never deleted.
class FakeOuter : public IUnknown {
public:
    virtual ~FakeOuter() = default;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    std::atomic<LONG> refs{1};
};

}  // namespace module_test
