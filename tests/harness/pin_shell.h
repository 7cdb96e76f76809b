// PinShell: the IPin part the harness pins share (connection record,
// information queries, QueryAccept by a test's predicate, the types it
// enumerates). Reference counts go to the owning filter, as DirectShow pins
// do, so a peer holding the pin keeps the filter alive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "base/critsec.h"
#include "base/platform.h"
#include "tests/harness/media_types.h"

namespace harness {

// Decides whether a pin takes a type: S_OK yes, S_FALSE (or a failure) no.
using AcceptFn = std::function<HRESULT(const AM_MEDIA_TYPE& mt)>;

class PinShell : public IPin {
public:
    // IUnknown: IPin, plus what QueryMore adds; counts go to the filter.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin queries. Any thread; each takes m_lock.
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // Records a copy of the type, then answers with the predicate (S_OK when
    // none is set).
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    // The configured list (empty by default).
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;

    // For tests. Thread-safe.
    void SetAccept(AcceptFn accept);
    void SetTypes(std::vector<TestMediaType> types);
    bool IsConnected() const;
    ComPtr<IPin> Peer() const;
    TestMediaType ConnectedType() const;  // all zero when not connected
    std::vector<TestMediaType> QueryAcceptCalls() const;
    std::vector<TestMediaType> Types() const;

protected:
    PinShell(IBaseFilter* filter, PIN_DIRECTION dir, std::wstring id);
    virtual ~PinShell();

    // Interfaces beyond IPin; null when not supported. No reference added.
    virtual void* QueryMore(REFIID riid) { (void)riid; return nullptr; }

    // The predicate's answer, without recording a QueryAccept.
    HRESULT Accepts(const AM_MEDIA_TYPE& mt) const;
    // Null peer clears.
    void SetConnection(IPin* peer, const AM_MEDIA_TYPE* mt);

    mutable CCritSec m_lock;  // guards the members below and a subclass's own

private:
    IBaseFilter* const m_filter;  // owns this pin
    const PIN_DIRECTION m_dir;
    const std::wstring m_id;
    AcceptFn m_accept;
    std::vector<TestMediaType> m_types;
    ComPtr<IPin> m_peer;
    TestMediaType m_connectedType;
    std::vector<TestMediaType> m_queryAcceptCalls;
};

}  // namespace harness
