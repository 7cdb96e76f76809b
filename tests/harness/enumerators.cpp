/*
 * Serves fixed lists through COM enumerators and reads other objects' enumerators back into
 * vectors. One template, ListEnum, does the walking; a traits struct supplies the interface and
 * the way an item is handed to the caller. ListPins and ListMediaTypes go the other way, fetching
 * one item per call and taking ownership of it at once.
 */
#include "tests/harness/enumerators.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace harness {
namespace {

// What each enumerator lists, how it hands an item out, and its IID.
struct PinTraits {
    using Interface = IEnumPins;
    using Item = ComPtr<IPin>;
    using Out = IPin*;
    static const IID& Iid() { return IID_IEnumPins; }
    // The caller of Next owns what it gets, so the pin needs a reference of its own besides the
    // one in the list.
    static Out Give(const Item& pin) {
        pin->AddRef();
        return pin.get();
    }
};

struct TypeTraits {
    using Interface = IEnumMediaTypes;
    using Item = TestMediaType;
    using Out = AM_MEDIA_TYPE*;
    static const IID& Iid() { return IID_IEnumMediaTypes; }
    static Out Give(const Item& type) { return NewMediaTypeCopy(*type.get()); }  // null if out of memory
};

// Shared by both enumerators: the list, the position, COM reference counting.
template <class Traits>
class ListEnum final : public Traits::Interface {
public:
    using Interface = typename Traits::Interface;
    using Item = typename Traits::Item;
    using Out = typename Traits::Out;

    // The reference count starts at zero, so whoever creates an enumerator has to add the first
    // reference, as Clone does below.
    explicit ListEnum(std::vector<Item> items, size_t pos = 0) : m_items(std::move(items)), m_pos(pos) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, Traits::Iid())) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member is gone after delete this.
        const ULONG n = --m_cRef;
        if (n == 0) delete this;
        return n;
    }

    // With three items and the position at 2, Next(2) hands out one, sets fetched to 1 and answers
    // S_FALSE. Next(0) answers S_OK and moves nothing.
    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;  // the caller could not tell how many
        ULONG n = 0;
        while (n < count && m_pos < m_items.size()) {
            out[n] = Traits::Give(m_items[m_pos]);
            // The position has not moved yet, so a later call tries the same item again.
            if (!out[n]) break;  // out of memory: hand out what we have
            ++n;
            ++m_pos;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // The position does not pass the end, so this cannot wrap. Comparing count with the rest
        // also avoids an overflowing sum; skipping exactly to the end is still S_OK.
        const size_t left = m_items.size() - m_pos;
        if (count > left) {
            m_pos = m_items.size();
            return S_FALSE;
        }
        m_pos += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override {
        if (!out) return E_POINTER;
        // The clone gets its own copy of the list and the current position, so the two advance
        // independently.
        auto* copy = new (std::nothrow) ListEnum(m_items, m_pos);
        *out = copy;
        if (!copy) return E_OUTOFMEMORY;
        copy->AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_cRef{0};
    // Used by one caller at a time, like any enumerator; no lock.
    const std::vector<Item> m_items;
    size_t m_pos;
};

}  // namespace

ComPtr<IEnumPins> MakePinEnum(const std::vector<ComPtr<IPin>>& pins) {
    return ComPtr<IEnumPins>(new ListEnum<PinTraits>(pins));
}

ComPtr<IEnumMediaTypes> MakeTypeEnum(const std::vector<TestMediaType>& types) {
    return ComPtr<IEnumMediaTypes>(new ListEnum<TypeTraits>(types));
}

std::vector<ComPtr<IPin>> ListPins(IBaseFilter* filter, HRESULT* hr) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    HRESULT r = filter ? filter->EnumPins(e.put()) : E_POINTER;
    // A callee that reports success without an enumerator counts as failed, which keeps the loop
    // from using a null pointer.
    if (SUCCEEDED(r) && !e) r = E_POINTER;
    while (SUCCEEDED(r)) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        r = e->Next(1, &pin, &fetched);
        if (r != S_OK || fetched != 1 || !pin) {
            // An item delivered along with a code other than S_OK is released, not kept. With
            // fetched at 0 the pointer is left alone, since nothing was reported as handed over.
            if (pin && fetched == 1) pin->Release();
            break;
        }
        // Attach takes over the reference Next gave, without adding another.
        pins.push_back(ComPtr<IPin>::Attach(pin));
    }
    // The usual S_FALSE at the end of the list becomes S_OK. After a real failure the pins
    // gathered so far are still returned.
    if (hr) *hr = FAILED(r) ? r : S_OK;
    return pins;
}

std::vector<TestMediaType> ListMediaTypes(IPin* pin, HRESULT* hr) {
    std::vector<TestMediaType> types;
    ComPtr<IEnumMediaTypes> e;
    HRESULT r = pin ? pin->EnumMediaTypes(e.put()) : E_POINTER;
    if (SUCCEEDED(r) && !e) r = E_POINTER;
    while (SUCCEEDED(r)) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        r = e->Next(1, &mt, &fetched);
        if (r != S_OK || fetched != 1 || !mt) {
            // A media type is not reference counted, so the stray item is freed as a copy where
            // ListPins would release it.
            if (mt && fetched == 1) DeleteMediaTypeCopy(mt);
            break;
        }
        types.push_back(TestMediaType::TakeCoTaskMem(mt));
    }
    if (hr) *hr = FAILED(r) ? r : S_OK;
    return types;
}

}  // namespace harness
