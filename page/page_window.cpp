// CStrandelPage's dialog: the procedure, the fields Apply reads, the
// read-only texts and the timer that refreshes them.
//
// The dialog (strandel_page.rc) is a DS_CONTROL child made by Activate and
// destroyed by Deactivate. The page's own writes to its fields raise
// EN_CHANGE like a person's typing does; m_showing tells them apart, so only
// real edits make the page dirty. Every read-only text is set only when it
// changed, so the timer does not flicker the dialog or move a caret.
#include <vector>

#include "base/dllfactory.h"
#include "base/mediatype.h"
#include "page/page_resource.h"
#include "page/property_page.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 250;

// The measuring instance of the template has no behaviour.
INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    return std::wstring(text.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

// The media type of the filter's pin `id` while it is connected.
class ConnectionType {
public:
    ConnectionType(IBaseFilter* filter, const wchar_t* id) {
        ComPtr<IPin> pin;
        if (filter == nullptr || FAILED(filter->FindPin(id, pin.put())) || !pin) return;
        m_connected = pin->ConnectionMediaType(&m_type) == S_OK;
    }
    const AM_MEDIA_TYPE* get() const { return m_connected ? &m_type : nullptr; }

private:
    CMediaType m_type;  // frees the format block the pin copied
    bool m_connected = false;
};

}  // namespace

HRESULT CStrandelPage::LastWindowError() {
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT CStrandelPage::MeasureTemplate(SIZE* size) {
    // A hidden instance, so the system's own dialog-unit conversion for the
    // template's font gives the size; a child of the desktop, as the
    // template is a child dialog.
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_STRANDEL_PAGE), GetDesktopWindow(),
                                   MeasureProc, 0);
    if (hwnd == nullptr) return LastWindowError();
    RECT rect = {0, 0, 0, 0};
    const BOOL measured = GetWindowRect(hwnd, &rect);
    DestroyWindow(hwnd);
    if (!measured) return E_FAIL;
    size->cx = rect.right - rect.left;
    size->cy = rect.bottom - rect.top;
    return S_OK;
}

INT_PTR CALLBACK CStrandelPage::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        reinterpret_cast<CStrandelPage*>(lParam)->OnInitDialog(hwnd);
        return FALSE;  // the frame decides where the focus goes
    }
    auto* self = reinterpret_cast<CStrandelPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->OnMessage(msg, wParam, lParam) : FALSE;
}

INT_PTR CStrandelPage::OnMessage(UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (msg) {
    case WM_TIMER:
        if (wParam != kRefreshTimer) return FALSE;
        Refresh();
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        bool formatBox = false;
        for (const page::FormatBox& box : page::kFormatBoxes) formatBox |= box.id == id;
        if (formatBox && code == BN_CLICKED) {
            MarkDirty(true);
            return TRUE;
        }
        const bool field = id == IDC_BUFFER_COUNT || id == IDC_DELAY || id == IDC_DELAY_MS ||
                           id == IDC_BUDGET;
        const bool edited = (field && code == EN_CHANGE) ||
                            ((id == IDC_CLEAR_TIMES || id == IDC_PIXELS_ONLY) && code == BN_CLICKED);
        if (!edited) return FALSE;
        MarkDirty(false);
        return TRUE;
    }
    case WM_DESTROY:
        KillTimer(m_hwnd, kRefreshTimer);  // gone with the window anyway
        SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
        m_hwnd = nullptr;
        return TRUE;
    default:
        return FALSE;
    }
}

void CStrandelPage::OnInitDialog(HWND hwnd) {
    m_hwnd = hwnd;
    if (!m_dirty && !FormFromFilter(&m_edits)) m_edits = page::SettingsForm();
    ShowForm(m_edits);
    ShowError(m_error);
    Refresh();
    // Without the timer the texts stay as they are now; nothing else needs it.
    SetTimer(hwnd, kRefreshTimer, kRefreshMs, nullptr);
}

void CStrandelPage::Refresh() {
    if (m_hwnd == nullptr) return;
    const ConnectionType input(m_filter.get(), L"In");
    const ConnectionType output(m_filter.get(), L"Out");
    page::FilterSnapshot snapshot;
    snapshot.input = input.get();
    snapshot.output = output.get();
    if (m_strandel) {
        snapshot.pitchKnown =
            SUCCEEDED(m_strandel->GetRendererFrameSize(&snapshot.pitch, &snapshot.height));
    }
    if (m_stats) {
        snapshot.stats.cbSize = sizeof(snapshot.stats);
        snapshot.statsKnown = SUCCEEDED(m_stats->GetStats(&snapshot.stats));
    }
    for (const page::ControlText& control : page::DescribeFilter(snapshot)) {
        SetText(control.id, control.text);
    }
    page::SettingsForm current;
    if (!m_dirty && FormFromFilter(&current)) ShowForm(current);
}

void CStrandelPage::ShowForm(const page::SettingsForm& form) {
    m_showing = true;
    SetText(IDC_BUFFER_COUNT, form.bufferCount);
    SetText(IDC_DELAY, form.delay);
    SetText(IDC_DELAY_MS, form.delayMs);
    SetText(IDC_BUDGET, form.budgetMiB);
    CheckDlgButton(m_hwnd, IDC_CLEAR_TIMES, form.clearTimes ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hwnd, IDC_PIXELS_ONLY, form.pixelsOnly ? BST_CHECKED : BST_UNCHECKED);
    for (const page::FormatBox& box : page::kFormatBoxes) {
        CheckDlgButton(m_hwnd, box.id,
                       (form.inputFormats & box.bit) != 0 ? BST_CHECKED : BST_UNCHECKED);
        // A filter without the interface has no formats to choose.
        EnableWindow(GetDlgItem(m_hwnd, box.id), m_formats ? TRUE : FALSE);
    }
    m_showing = false;
}

page::SettingsForm CStrandelPage::ReadForm() const {
    if (m_hwnd == nullptr) return m_edits;
    page::SettingsForm form;
    form.bufferCount = WindowText(GetDlgItem(m_hwnd, IDC_BUFFER_COUNT));
    form.delay = WindowText(GetDlgItem(m_hwnd, IDC_DELAY));
    form.delayMs = WindowText(GetDlgItem(m_hwnd, IDC_DELAY_MS));
    form.budgetMiB = WindowText(GetDlgItem(m_hwnd, IDC_BUDGET));
    form.clearTimes = IsDlgButtonChecked(m_hwnd, IDC_CLEAR_TIMES) == BST_CHECKED;
    form.pixelsOnly = IsDlgButtonChecked(m_hwnd, IDC_PIXELS_ONLY) == BST_CHECKED;
    for (const page::FormatBox& box : page::kFormatBoxes) {
        if (IsDlgButtonChecked(m_hwnd, box.id) == BST_CHECKED) form.inputFormats |= box.bit;
    }
    return form;
}

bool CStrandelPage::FormFromFilter(page::SettingsForm* form) const {
    if (!m_status) return false;
    QUEUE_SETTINGS settings = {};
    SIZE_T size = sizeof(settings);
    if (FAILED(m_status->GetStatus(&settings, &size, STATUSITEM_QUEUESETTINGS))) return false;
    DWORD flags = 0;
    size = sizeof(flags);
    if (FAILED(m_status->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS))) return false;
    page::DelayInTime time;
    ComPtr<IStrandelDelay> delay;
    if (SUCCEEDED(m_status->QueryInterface(IID_IStrandelDelay, delay.put_void()))) {
        time.inTime = delay->GetDelayTime(&time.delay) == S_OK;
        if (FAILED(delay->GetMemoryBudget(&time.budget))) time.budget = 0;
    }
    *form = page::FormFromSettings(settings, flags, time, FormatsFromFilter());
    return true;
}

DWORD CStrandelPage::FormatsFromFilter() const {
    DWORD formats = 0;
    // A failed read shows no format on, which is the filter's default.
    if (m_formats && FAILED(m_formats->GetInputFormats(&formats))) formats = 0;
    return formats;
}

void CStrandelPage::ShowError(const std::wstring& text) {
    m_error = text;
    SetText(IDC_ERROR_TEXT, text);
}

void CStrandelPage::SetText(int id, const std::wstring& text) {
    if (m_hwnd == nullptr) return;
    HWND control = GetDlgItem(m_hwnd, id);
    // A failed write leaves the old text; the next refresh tries again.
    if (control != nullptr && WindowText(control) != text) SetWindowTextW(control, text.c_str());
}
