// CStrandelPage: the filter's property page, CLSID_StrandelPropertyPage, a
// COM class of its own that strandel.ax serves and registers beside the
// filter. Windows only.
//
// A property frame (a graph editor's, or OleCreatePropertyFrame's) hands it
// the filter with SetObjects, then Activate makes its dialog inside the
// frame. The dialog shows the two connections' formats, the renderer's pitch
// and the statistics, refreshed by a timer while it exists, and edits the
// input formats (a check box each), the buffer count, the delay and the two
// copy-flag bits. Apply writes what was edited through the filter's public
// interfaces (IStrandelFormats, IVLStatus::SetStatus), the path any
// application takes; a refusal is explained in the page and changes
// nothing.
//
// Files: property_page.cpp (the IPropertyPage protocol), page_window.cpp
// (the dialog: controls, timer, messages), page_model.cpp (texts and Apply,
// no window), strandel_page.rc (the dialog template).
//
// Threading: a page belongs to the thread that activates it, as its window
// does. Every method below is called on that thread (the frame's), and the
// dialog procedure runs there too, so the members need no lock.
#pragma once

#include <string>

#include "base/comptr.h"
#include "base/unknown.h"
#include "include/strandel.h"
#include "page/page_model.h"

class CStrandelPage : public CUnknown, public IPropertyPage {
public:
    // The factory's creation function (module/templates.cpp). Returns the
    // page with no reference taken, or null with E_OUTOFMEMORY in *phr.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    // IPropertyPage, then IUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // --- IPropertyPage, property_page.cpp; the frame's thread ---
    // The frame, before Activate (a site) and when closing (null). Holds the
    // site; E_UNEXPECTED when one is set already.
    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    // Makes the dialog a child of hWndParent at *pRect, hidden until Show.
    // E_UNEXPECTED when active already or no filter was given.
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    // Destroys the dialog, keeping unapplied edits for the next Activate.
    STDMETHODIMP Deactivate() override;
    // Title "Strandel", the dialog template's size in pixels.
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    // The first object's IVLStatus (required: E_NOINTERFACE otherwise),
    // IStrandel, IStrandelStats, IStrandelFormats and IBaseFilter; 0
    // objects releases them.
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    // S_OK when edited since the last Apply, S_FALSE when clean.
    STDMETHODIMP IsPageDirty() override;
    // Writes the edits: the input formats when their boxes were edited
    // (page_model's ApplyFormats), then the delay line when its fields were
    // (ApplyForm). S_OK clears the error text and the dirty flag; a refusal
    // shows its reason, stays dirty and returns the filter's answer.
    STDMETHODIMP Apply() override;
    // No help file: E_NOTIMPL.
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    // Keyboard navigation inside the dialog: S_OK when IsDialogMessage took
    // the message, S_FALSE when not (or when inactive).
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;

private:
    explicit CStrandelPage(LPUNKNOWN outer);
    ~CStrandelPage() override;

    // --- page_window.cpp: the dialog; the frame's thread ---
    // The calling thread's last Win32 error as an HRESULT; E_FAIL when a
    // failing call left none (HRESULT_FROM_WIN32 would make that S_OK).
    static HRESULT LastWindowError();
    // The template's size in pixels, from a hidden instance of it.
    static HRESULT MeasureTemplate(SIZE* size);
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // WM_INITDIALOG: the fields, the texts and the refresh timer.
    void OnInitDialog(HWND hwnd);
    // Timer: the read-only texts; the fields too while nothing is edited, so
    // the page follows changes other callers make.
    void Refresh();
    // The fields from a form, without marking the page dirty.
    void ShowForm(const page::SettingsForm& form);
    // The fields as typed; the kept edits when no dialog exists.
    page::SettingsForm ReadForm() const;
    // The filter's settings now, as a form; false when they cannot be read.
    bool FormFromFilter(page::SettingsForm* form) const;
    void ShowError(const std::wstring& text);
    void SetText(int id, const std::wstring& text);  // only when it differs
    // A field was edited: dirty, and the site is told. formats: one of the
    // input formats' boxes, else a delay-line field.
    void MarkDirty(bool formats);
    // The input formats in force, or 0 when the filter has no such interface.
    DWORD FormatsFromFilter() const;

    ComPtr<IPropertyPageSite> m_site;
    ComPtr<IVLStatus> m_status;     // from SetObjects; null without a filter
    ComPtr<IStrandel> m_strandel;   // optional: the renderer's pitch
    ComPtr<IStrandelStats> m_stats; // optional: the statistics
    ComPtr<IBaseFilter> m_filter;   // optional: the pins' formats
    ComPtr<IStrandelFormats> m_formats;  // optional: the input formats' boxes

    HWND m_hwnd = nullptr;           // the dialog while active
    bool m_dirty = false;            // edited since the last successful Apply
    bool m_formatsDirty = false;     // ... in the input formats' boxes
    bool m_lineDirty = false;        // ... in the delay line's fields
    bool m_showing = false;          // the page itself is filling the fields
    page::SettingsForm m_edits;      // the fields, kept while no dialog exists
    std::wstring m_error;            // the error text, kept likewise
};
