// The IPropertyPage protocol of CStrandelPage: creation, the objects and the
// site it is given, activation, and Apply. The dialog itself is in
// page_window.cpp.
#include "page/property_page.h"

#include <cstring>
#include <new>

#include "base/dllfactory.h"
#include "page/page_resource.h"

namespace {

const wchar_t kTitle[] = L"Strandel";

// A CoTaskMemAlloc copy of text, or null.
LPOLESTR TaskMemCopy(const wchar_t* text) {
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text, bytes);
    return copy;
}

}  // namespace

// --- creation ---

CStrandelPage::CStrandelPage(LPUNKNOWN outer) : CUnknown(L"Strandel property page", outer) {}

CStrandelPage::~CStrandelPage() {
    // A frame that releases an active page: the dialog must not outlive the
    // object its procedure points to.
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
}

CUnknown* CStrandelPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    CStrandelPage* object = new (std::nothrow) CStrandelPage(outer);
    if (object == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return object;
}

STDMETHODIMP CStrandelPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// --- the site and the objects ---

STDMETHODIMP CStrandelPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite != nullptr && m_site) return E_UNEXPECTED;
    m_site = pPageSite;
    return S_OK;
}

STDMETHODIMP CStrandelPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    // Whatever came before goes: edits made for another object do not apply
    // to this one.
    m_status.reset();
    m_strandel.reset();
    m_stats.reset();
    m_filter.reset();
    m_formats.reset();
    m_dirty = false;
    m_formatsDirty = false;
    m_lineDirty = false;
    m_error.clear();
    if (cObjects == 0) return S_OK;
    if (ppUnk == nullptr || ppUnk[0] == nullptr) return E_POINTER;

    // Only the first object: the page edits one filter.
    IUnknown* object = ppUnk[0];
    const HRESULT hr = object->QueryInterface(IID_IVLStatus, m_status.put_void());
    if (FAILED(hr)) return hr;
    // The rest is optional: what cannot be read shows as unknown. Results
    // ignored for that reason.
    object->QueryInterface(IID_IStrandel, m_strandel.put_void());
    object->QueryInterface(IID_IStrandelStats, m_stats.put_void());
    object->QueryInterface(IID_IBaseFilter, m_filter.put_void());
    object->QueryInterface(IID_IStrandelFormats, m_formats.put_void());

    if (!FormFromFilter(&m_edits)) m_edits = page::SettingsForm();
    if (m_hwnd != nullptr) {
        ShowForm(m_edits);
        ShowError(m_error);
        Refresh();
    }
    return S_OK;
}

// --- the dialog's life ---

STDMETHODIMP CStrandelPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/) {
    if (pRect == nullptr) return E_POINTER;
    if (m_hwnd != nullptr || !m_status) return E_UNEXPECTED;
    // WM_INITDIALOG (page_window.cpp) records the window in m_hwnd.
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_STRANDEL_PAGE), hWndParent,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
    if (hwnd == nullptr) return LastWindowError();
    const HRESULT hr = Move(pRect);
    if (FAILED(hr)) DestroyWindow(m_hwnd);
    return hr;
}

STDMETHODIMP CStrandelPage::Deactivate() {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    m_edits = ReadForm();
    // WM_DESTROY stops the timer and clears m_hwnd.
    DestroyWindow(m_hwnd);
    return S_OK;
}

STDMETHODIMP CStrandelPage::Show(UINT nCmdShow) {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));  // the previous visibility: not needed
    return S_OK;
}

STDMETHODIMP CStrandelPage::Move(LPCRECT pRect) {
    if (pRect == nullptr) return E_POINTER;
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    if (!MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left,
                    pRect->bottom - pRect->top, TRUE)) {
        return LastWindowError();
    }
    return S_OK;
}

STDMETHODIMP CStrandelPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    if (pPageInfo == nullptr) return E_POINTER;
    SIZE size = {0, 0};
    const HRESULT hr = MeasureTemplate(&size);
    if (FAILED(hr)) return hr;
    LPOLESTR title = TaskMemCopy(kTitle);
    if (title == nullptr) return E_OUTOFMEMORY;
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

// --- edits and Apply ---

STDMETHODIMP CStrandelPage::IsPageDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP CStrandelPage::Apply() {
    if (!m_dirty) return S_OK;
    if (!m_status) return E_UNEXPECTED;
    const page::SettingsForm form = ReadForm();
    std::wstring error;
    HRESULT hr = S_OK;
    // The formats first: they need the input free, which a delay-line
    // write after them does not change.
    if (m_formatsDirty && m_formats) {
        hr = page::ApplyFormats(m_formats.get(), FormatsFromFilter(), form.inputFormats, &error);
        if (SUCCEEDED(hr)) m_formatsDirty = false;
    }
    if (SUCCEEDED(hr) && m_lineDirty) {
        hr = page::ApplyForm(m_status.get(), form, &error);
        if (SUCCEEDED(hr)) m_lineDirty = false;
    }
    ShowError(error);
    if (FAILED(hr)) return hr;
    m_dirty = false;
    // The fields show what the filter took ("007" becomes "7").
    page::SettingsForm applied;
    if (FormFromFilter(&applied)) {
        m_edits = applied;
        if (m_hwnd != nullptr) ShowForm(applied);
    }
    return S_OK;
}

STDMETHODIMP CStrandelPage::Help(LPCOLESTR /*pszHelpDir*/) { return E_NOTIMPL; }

STDMETHODIMP CStrandelPage::TranslateAccelerator(MSG* pMsg) {
    if (pMsg == nullptr) return E_POINTER;
    if (m_hwnd == nullptr) return S_FALSE;
    return IsDialogMessageW(m_hwnd, pMsg) ? S_OK : S_FALSE;
}

void CStrandelPage::MarkDirty(bool formats) {
    if (m_showing) return;  // the page's own writes are not edits
    m_dirty = true;
    (formats ? m_formatsDirty : m_lineDirty) = true;
    // The frame enables its Apply button; its answer changes nothing here.
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
