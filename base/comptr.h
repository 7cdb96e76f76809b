// A small owning COM pointer.
//
// Constructing from a raw pointer or copying adds a reference; destruction and
// reassignment release. put() releases what was held before handing out the
// address, so reusing a variable as an out-parameter cannot leak.
#pragma once

#include <cstddef>
#include <utility>

#include "base/platform.h"

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : m_p(p) { AddRefIfSet(); }  // NOLINT: implicit like a raw pointer
    ComPtr(const ComPtr& o) : m_p(o.m_p) { AddRefIfSet(); }
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~ComPtr() { ReleaseIfSet(); }

    ComPtr& operator=(const ComPtr& o) {
        if (m_p != o.m_p) {
            T* old = m_p;
            m_p = o.m_p;
            AddRefIfSet();
            if (old) old->Release();
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            ReleaseIfSet();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ComPtr& operator=(T* p) { return *this = ComPtr(p); }
    ComPtr& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* p) { ComPtr c; c.m_p = p; return c; }
    // Gives up the reference without releasing it.
    T* detach() { T* p = m_p; m_p = nullptr; return p; }
    void reset() { ReleaseIfSet(); m_p = nullptr; }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Address for an out-parameter; releases the current pointer first.
    T** put() { reset(); return &m_p; }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // QueryInterface into another smart pointer.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(iid, out->put_void());
    }

private:
    void AddRefIfSet() { if (m_p) m_p->AddRef(); }
    void ReleaseIfSet() { if (m_p) m_p->Release(); }

    T* m_p = nullptr;
};

// Sets an out-parameter to null at once, so no early return leaves garbage.
template <class T>
inline void ClearOut(T** pp) { if (pp) *pp = nullptr; }
