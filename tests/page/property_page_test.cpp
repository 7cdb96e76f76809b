// The property page as a property frame uses it, under Wine and a private X
// server: created through COM from the registered module, given a real
// filter connected in Wine's graph (the pattern source, Strandel, the
// checking sink announcing a pitch), activated into a window and driven through its
// controls with window messages. Apply is checked against what
// IVLStatus::GetStatus then reads, and OleCreatePropertyFrame opens and
// closes it. Every test ends with the module unloadable.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <olectl.h>

#include "page/page_resource.h"
#include "tests/e2e/e2e_support.h"

#include <commctrl.h>  // the frame's tab control

namespace {

using e2e::GraphRig;
using e2e::RigConfig;

constexpr LONG kWidth = 320;
constexpr LONG kHeight = 240;
constexpr LONG kPitch = 384;

// A site that records what the page tells its frame.
class RecordingSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives in the fixture
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        changes.push_back(dwFlags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        *pLocaleID = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    ULONG References() const { return m_refs; }
    std::vector<DWORD> changes;

private:
    ULONG m_refs = 0;
};

// Runs the thread's messages (the page's timer among them) for ms.
void PumpFor(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

QUEUE_SETTINGS Queue(IVLStatus* status) {
    QUEUE_SETTINGS qs = {0, -1, -1};
    SIZE_T size = sizeof(qs);
    EXPECT_EQ(S_OK, status->GetStatus(&qs, &size, STATUSITEM_QUEUESETTINGS));
    return qs;
}

DWORD CopyFlags(IVLStatus* status) {
    DWORD flags = 0xFFFFFFFF;
    SIZE_T size = sizeof(flags);
    EXPECT_EQ(S_OK, status->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS));
    return flags;
}

void SetQueue(IVLStatus* status, LONG buffers, LONG delay) {
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, buffers, delay};
    ASSERT_EQ(S_OK, status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS));
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"StrandelPageTestHost";
        RegisterClassW(&wc);  // already registered by an earlier test: fine
        // Never shown: a window mapped on a server without a window manager
        // takes Wine two seconds to destroy.
        m_host = CreateWindowExW(0, wc.lpszClassName, L"page test host",
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640, 560,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, m_host);
    }

    void TearDown() override {
        if (m_page) {
            if (m_dialog != nullptr && IsWindow(m_dialog)) {
                EXPECT_EQ(S_OK, m_page->Deactivate());
            }
            EXPECT_EQ(S_OK, m_page->SetObjects(0, nullptr));
            EXPECT_EQ(S_OK, m_page->SetPageSite(nullptr));
        }
        m_page.reset();
        EXPECT_EQ(0u, m_site.References()) << "the page let its site go";
        m_rig.Release();
        DestroyWindow(m_host);
        e2e::ExpectModuleUnloads();
        CoUninitialize();
    }

    // source -> Strandel -> checking sink, stopped. The sink announces its
    // pitch (kPitch) when the graph pauses; a gated source pushes nothing.
    void BuildGraph(bool gated = true, LONG frames = 100) {
        RigConfig config;
        config.source.geometry = {testfilters::kFourccYUY2, kWidth, kHeight};
        config.source.gated = gated;
        config.source.frameCount = frames;
        config.pitch = kPitch;
        m_rig.Build(config);
    }

    void CreatePage() {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StrandelPropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IPropertyPage, m_page.put_void()))
            << "is the page registered?";
        ASSERT_EQ(S_OK, m_page->SetPageSite(&m_site));
    }

    // The page for `object`, activated into the host window at its own size.
    void OpenPage(IUnknown* object) {
        CreatePage();
        ASSERT_EQ(S_OK, m_page->SetObjects(1, &object));
        ActivatePage();
    }

    void ActivatePage() {
        PROPPAGEINFO info = {};
        ASSERT_EQ(S_OK, m_page->GetPageInfo(&info));
        CoTaskMemFree(info.pszTitle);
        m_size = info.size;
        const RECT rect = {8, 8, 8 + info.size.cx, 8 + info.size.cy};
        ASSERT_EQ(S_OK, m_page->Activate(m_host, &rect, FALSE));
        ASSERT_EQ(S_OK, m_page->Show(SW_SHOW));
        m_dialog = GetWindow(m_host, GW_CHILD);
        ASSERT_NE(nullptr, m_dialog);
        ASSERT_NE(nullptr, GetDlgItem(m_dialog, IDC_BUFFER_COUNT)) << "not the page's dialog";
    }

    std::wstring Text(int id) const { return TextOf(GetDlgItem(m_dialog, id)); }

    // As a person's typing arrives: WM_SETTEXT, which raises EN_CHANGE.
    void Type(int id, const wchar_t* text) {
        ASSERT_TRUE(SetDlgItemTextW(m_dialog, id, text));
    }

    // As a click arrives: the check state, then BN_CLICKED to the dialog.
    void Check(int id, bool checked) {
        HWND box = GetDlgItem(m_dialog, id);
        SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    }

    bool Checked(int id) const { return IsDlgButtonChecked(m_dialog, id) == BST_CHECKED; }

    GraphRig m_rig;
    RecordingSite m_site;
    ComPtr<IPropertyPage> m_page;
    HWND m_host = nullptr;
    HWND m_dialog = nullptr;
    SIZE m_size = {0, 0};
};

TEST_F(PageTest, FilterNamesThePageAndTheModuleServesIt) {
    BuildGraph();
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, m_rig.StrandelFilter()->QueryInterface(IID_ISpecifyPropertyPages,
                                                           pages.put_void()));
    CAUUID uuids = {};
    ASSERT_EQ(S_OK, pages->GetPages(&uuids));
    ASSERT_EQ(1u, uuids.cElems);
    EXPECT_TRUE(uuids.pElems[0] == CLSID_StrandelPropertyPage);
    CoTaskMemFree(uuids.pElems);

    CreatePage();
    PROPPAGEINFO info = {};
    ASSERT_EQ(S_OK, m_page->GetPageInfo(&info));
    EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
    ASSERT_NE(nullptr, info.pszTitle);
    EXPECT_EQ(std::wstring(L"Strandel"), info.pszTitle);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(nullptr, info.pszDocString);
    EXPECT_EQ(nullptr, info.pszHelpFile);
    // 270 x 244 dialog units at an 8-point font: a few hundred pixels.
    EXPECT_GT(info.size.cx, 270);
    EXPECT_GT(info.size.cy, 244);
    EXPECT_EQ(E_NOTIMPL, m_page->Help(nullptr));
    EXPECT_EQ(E_NOTIMPL, m_page->Help(L"C:\\"));
    EXPECT_EQ(S_FALSE, m_page->IsPageDirty());

    // Out of order: no dialog to take down, no filter to show, one site.
    EXPECT_EQ(E_UNEXPECTED, m_page->Deactivate());
    const RECT rect = {0, 0, 100, 100};
    EXPECT_EQ(E_UNEXPECTED, m_page->Activate(m_host, &rect, FALSE));
    EXPECT_EQ(E_UNEXPECTED, m_page->SetPageSite(&m_site));
    // An object that is no Strandel is refused.
    ComPtr<IUnknown> graph;
    ASSERT_EQ(S_OK, m_rig.Control()->QueryInterface(IID_IUnknown, graph.put_void()));
    IUnknown* notAFilter = graph.get();
    EXPECT_EQ(E_NOINTERFACE, m_page->SetObjects(1, &notAFilter));
    EXPECT_EQ(E_UNEXPECTED, m_page->Activate(m_host, &rect, FALSE));
}

TEST_F(PageTest, ShowsTheFormatsThePitchAndTheSettings) {
    BuildGraph();
    ASSERT_EQ(S_OK, m_rig.Control()->Pause());  // the sink announces its pitch
    OpenPage(m_rig.StrandelFilter());

    RECT placed = {};
    ASSERT_TRUE(GetWindowRect(m_dialog, &placed));
    EXPECT_EQ(m_size.cx, placed.right - placed.left) << "placed in the rectangle it was given";
    EXPECT_EQ(m_size.cy, placed.bottom - placed.top);
    EXPECT_NE(0, GetWindowLongW(m_dialog, GWL_STYLE) & WS_VISIBLE) << "shown";

    EXPECT_EQ(L"YUY2, 320 \u00D7 240, VIDEOINFOHEADER", Text(IDC_INPUT_FORMAT));
    EXPECT_EQ(L"YUY2, 320 \u00D7 240, VIDEOINFOHEADER", Text(IDC_OUTPUT_FORMAT));
    EXPECT_EQ(L"384 pixels (the renderer's proposal, height 240)", Text(IDC_RENDERER_PITCH));
    EXPECT_EQ(L"0", Text(IDC_BUFFER_COUNT));
    EXPECT_EQ(L"0", Text(IDC_DELAY));
    EXPECT_TRUE(Checked(IDC_CLEAR_TIMES));
    EXPECT_FALSE(Checked(IDC_PIXELS_ONLY));
    EXPECT_EQ(L"", Text(IDC_ERROR_TEXT));
    EXPECT_EQ(L"0", Text(IDC_HELD));
    EXPECT_EQ(S_FALSE, m_page->IsPageDirty()) << "filling the fields is no edit";
    EXPECT_TRUE(m_site.changes.empty());
}

// One page, a sequence of edits and Applies; each row starts from what the
// rows before it left.
struct ApplyStep {
    const char* name;
    const wchar_t* buffers;
    const wchar_t* delay;
    bool clearTimes, pixelsOnly;
    HRESULT expected;
    LONG buffersAfter, delayAfter;
    DWORD flagsAfter;
    const wchar_t* error;  // the page's error text afterwards
};

const ApplyStep kApplySteps[] = {
    {"ValidPair", L"4", L"3", true, false, S_OK, 4, 3, 1, L""},
    {"DelayNotBelowCount", L"3", L"3", true, false, E_INVALIDARG, 4, 3, 1,
     L"Not applied: a delay of 3 frames needs at least 4 buffers (one stays free for the "
     L"arriving frame), or set the delay to 0."},
    {"ValidAgainClearsTheError", L"2", L"1", false, true, S_OK, 2, 1, 2, L""},
    {"NegativeCount", L"-1", L"0", true, true, E_INVALIDARG, 2, 1, 2,
     L"Not applied: the buffer count and the delay cannot be negative."},
    {"NotANumber", L"five", L"1", true, false, E_INVALIDARG, 2, 1, 2,
     L"Not applied: the buffer count must be a whole number."},
    {"FlagsWithThePassThrough", L"0", L"0", true, true, S_OK, 0, 0, 3, L""},
};

TEST_F(PageTest, ApplyWritesThroughIVLStatusOrShowsWhyNot) {
    BuildGraph();
    OpenPage(m_rig.StrandelFilter());
    IVLStatus* status = m_rig.Status();
    for (const ApplyStep& step : kApplySteps) {
        SCOPED_TRACE(step.name);
        const size_t changesBefore = m_site.changes.size();
        Type(IDC_BUFFER_COUNT, step.buffers);
        Type(IDC_DELAY, step.delay);
        Check(IDC_CLEAR_TIMES, step.clearTimes);
        Check(IDC_PIXELS_ONLY, step.pixelsOnly);
        EXPECT_EQ(S_OK, m_page->IsPageDirty());
        ASSERT_GT(m_site.changes.size(), changesBefore) << "the site hears of the edit";
        EXPECT_EQ(static_cast<DWORD>(PROPPAGESTATUS_DIRTY), m_site.changes.back());

        EXPECT_EQ(step.expected, m_page->Apply());
        const QUEUE_SETTINGS qs = Queue(status);
        EXPECT_EQ(step.buffersAfter, qs.lBufferCount);
        EXPECT_EQ(step.delayAfter, qs.lDelay);
        EXPECT_EQ(step.flagsAfter, CopyFlags(status));
        EXPECT_EQ(step.error, Text(IDC_ERROR_TEXT));
        if (SUCCEEDED(step.expected)) {
            EXPECT_EQ(S_FALSE, m_page->IsPageDirty());
        } else {
            EXPECT_EQ(S_OK, m_page->IsPageDirty()) << "a refused edit stays to be corrected";
            EXPECT_EQ(step.buffers, Text(IDC_BUFFER_COUNT)) << "the fields keep what was typed";
        }
    }
    // Nothing edited: Apply writes nothing and succeeds.
    SetQueue(status, 5, 2);
    EXPECT_EQ(S_OK, m_page->Apply());
    EXPECT_EQ(5, Queue(status).lBufferCount);
}

TEST_F(PageTest, ApplyKeepsTheFlagBitsThePageDoesNotShow) {
    BuildGraph();
    DWORD flags = 0x10 | STRANDEL_COPY_CLEAR_TIMES;
    ASSERT_EQ(S_OK, m_rig.Status()->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS));
    OpenPage(m_rig.StrandelFilter());
    Check(IDC_PIXELS_ONLY, true);
    EXPECT_EQ(S_OK, m_page->Apply());
    EXPECT_EQ(0x13u, CopyFlags(m_rig.Status()));
}

// The input formats' boxes: taken while the input is free, refused with the
// reason while it is connected, and nothing changes then.
TEST_F(PageTest, FormatBoxesApplyOnlyWhileTheInputIsFree) {
    ComPtr<IBaseFilter> loose;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     loose.put_void()));
    ComPtr<IStrandelFormats> formats;
    ASSERT_EQ(S_OK, loose.As(IID_IStrandelFormats, &formats));
    OpenPage(loose.get());
    EXPECT_FALSE(Checked(IDC_FORMAT_NV12)) << "off by default";
    Check(IDC_FORMAT_NV12, true);
    Check(IDC_FORMAT_RGB32, true);
    EXPECT_EQ(S_OK, m_page->IsPageDirty());
    EXPECT_EQ(S_OK, m_page->Apply()) << "formats alone need no connection";
    EXPECT_EQ(L"", Text(IDC_ERROR_TEXT));
    DWORD now = 0;
    ASSERT_EQ(S_OK, formats->GetInputFormats(&now));
    EXPECT_EQ(static_cast<DWORD>(STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_RGB32), now);
    ASSERT_EQ(S_OK, m_page->Deactivate());
    ASSERT_EQ(S_OK, m_page->SetObjects(0, nullptr));
    ASSERT_EQ(S_OK, m_page->SetPageSite(nullptr));
    m_page.reset();

    BuildGraph();
    OpenPage(m_rig.StrandelFilter());
    Check(IDC_FORMAT_UYVY, true);
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_page->Apply());
    EXPECT_EQ(L"Not applied: the input formats change only while the input pin is not "
              L"connected; disconnect it, apply, then connect again.",
              Text(IDC_ERROR_TEXT));
    EXPECT_EQ(S_OK, m_page->IsPageDirty());
    ComPtr<IStrandelFormats> connected;
    ASSERT_EQ(S_OK, m_rig.StrandelFilter()->QueryInterface(IID_IStrandelFormats,
                                                           connected.put_void()));
    ASSERT_EQ(S_OK, connected->GetInputFormats(&now));
    EXPECT_EQ(0u, now);
}

TEST_F(PageTest, UnconnectedFilterIsExplainedAndUnchanged) {
    ComPtr<IBaseFilter> loose;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     loose.put_void()));
    OpenPage(loose.get());
    EXPECT_EQ(L"not connected", Text(IDC_INPUT_FORMAT));
    EXPECT_EQ(L"not connected", Text(IDC_OUTPUT_FORMAT));
    EXPECT_EQ(L"the output's width (no proposal from the renderer)", Text(IDC_RENDERER_PITCH));
    Type(IDC_BUFFER_COUNT, L"4");
    Type(IDC_DELAY, L"3");
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_page->Apply());
    EXPECT_EQ(L"Not applied: connect the filter's input pin first.", Text(IDC_ERROR_TEXT));
    ComPtr<IVLStatus> status;
    ASSERT_EQ(S_OK, loose.As(IID_IVLStatus, &status));
    EXPECT_EQ(0, Queue(status.get()).lBufferCount);
    EXPECT_EQ(0, Queue(status.get()).lDelay);
    // The page lets the filter go before the module can.
    ASSERT_EQ(S_OK, m_page->Deactivate());
    ASSERT_EQ(S_OK, m_page->SetObjects(0, nullptr));
}

TEST_F(PageTest, FollowsTheFilterUntilEditedAndKeepsEditsAcrossDeactivation) {
    BuildGraph();
    OpenPage(m_rig.StrandelFilter());
    IVLStatus* status = m_rig.Status();

    // Another caller changes the settings: the timer brings them in.
    SetQueue(status, 5, 2);
    PumpFor(700);
    EXPECT_EQ(L"5", Text(IDC_BUFFER_COUNT));
    EXPECT_EQ(L"2", Text(IDC_DELAY));
    EXPECT_EQ(S_FALSE, m_page->IsPageDirty());

    // Once edited, the fields are the person's.
    Type(IDC_DELAY, L"4");
    SetQueue(status, 6, 1);
    PumpFor(700);
    EXPECT_EQ(L"5", Text(IDC_BUFFER_COUNT));
    EXPECT_EQ(L"4", Text(IDC_DELAY));

    // Deactivated, the page keeps the edit and its dirty flag.
    ASSERT_EQ(S_OK, m_page->Deactivate());
    EXPECT_FALSE(IsWindow(m_dialog)) << "the dialog, and with it the timer, is gone";
    EXPECT_EQ(E_UNEXPECTED, m_page->Deactivate());
    EXPECT_EQ(S_OK, m_page->IsPageDirty());
    ActivatePage();
    EXPECT_EQ(L"5", Text(IDC_BUFFER_COUNT));
    EXPECT_EQ(L"4", Text(IDC_DELAY));

    // A frame applies every dirty page, active or not.
    ASSERT_EQ(S_OK, m_page->Deactivate());
    EXPECT_EQ(S_OK, m_page->Apply());
    EXPECT_EQ(5, Queue(status).lBufferCount);
    EXPECT_EQ(4, Queue(status).lDelay);
    EXPECT_EQ(S_FALSE, m_page->IsPageDirty());
}

TEST_F(PageTest, StatisticsAreThoseTheFilterReports) {
    BuildGraph(false, 30);
    OpenPage(m_rig.StrandelFilter());
    ASSERT_EQ(S_OK, m_rig.Control()->Run());
    HRESULT hr = E_FAIL;
    EXPECT_EQ(EC_COMPLETE, m_rig.WaitForCompletion(20000, &hr));
    ASSERT_EQ(S_OK, m_rig.Control()->Pause());
    PumpFor(600);
    ComPtr<IStrandelStats> stats;
    ASSERT_EQ(S_OK, m_rig.StrandelFilter()->QueryInterface(IID_IStrandelStats, stats.put_void()));
    STRANDEL_STATS s = {};
    s.cbSize = sizeof(s);
    ASSERT_EQ(S_OK, stats->GetStats(&s));
    EXPECT_EQ(std::to_wstring(s.llReceived), Text(IDC_RECEIVED));
    EXPECT_EQ(std::to_wstring(s.llDelivered), Text(IDC_DELIVERED));
    EXPECT_EQ(std::to_wstring(s.lHeld), Text(IDC_HELD));
    EXPECT_EQ(std::to_wstring(s.llDroppedNoBuffer), Text(IDC_DROPPED_NO_BUFFER));
}

TEST_F(PageTest, TranslateAcceleratorTakesOnlyTheDialogsKeys) {
    BuildGraph();
    OpenPage(m_rig.StrandelFilter());
    MSG tab = {GetDlgItem(m_dialog, IDC_BUFFER_COUNT), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_EQ(S_OK, m_page->TranslateAccelerator(&tab));
    MSG elsewhere = {m_host, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
    EXPECT_EQ(S_FALSE, m_page->TranslateAccelerator(&elsewhere));
    EXPECT_EQ(E_POINTER, m_page->TranslateAccelerator(nullptr));
    ASSERT_EQ(S_OK, m_page->Deactivate());
    EXPECT_EQ(S_FALSE, m_page->TranslateAccelerator(&tab));
}

// ---- in a real property frame ----

struct FrameSearch {
    std::wstring caption;
    HWND frame = nullptr;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<FrameSearch*>(param);
    if (IsWindowVisible(hwnd) && TextOf(hwnd).find(search->caption) != std::wstring::npos) {
        search->frame = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindBufferField(HWND hwnd, LPARAM param) {
    if (GetDlgCtrlID(hwnd) != IDC_BUFFER_COUNT) return TRUE;
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
}

// What DriveFrame found in the frame.
struct FrameSeen {
    bool frame = false;   // a visible window with the caption
    bool page = false;    // our dialog inside it
    std::wstring tab;     // the frame's tab for the page
    std::wstring pitch;   // the page's pitch text, as the frame shows it
    bool closed = false;  // Cancel closed the frame
};

// On another thread while OleCreatePropertyFrame runs its modal loop: finds
// the frame and the page in it, reads what it shows, and presses Cancel.
void DriveFrame(DWORD uiThread, const wchar_t* caption, FrameSeen* seen) {
    FrameSearch search;
    search.caption = caption;
    HWND buffers = nullptr;
    e2e::WaitUntil(
        [&] {
            search.frame = nullptr;
            EnumThreadWindows(uiThread, FindFrame, reinterpret_cast<LPARAM>(&search));
            if (search.frame == nullptr) return false;
            buffers = nullptr;
            EnumChildWindows(search.frame, FindBufferField, reinterpret_cast<LPARAM>(&buffers));
            return buffers != nullptr && IsWindowVisible(buffers);
        },
        10000);
    seen->frame = search.frame != nullptr;
    if (!seen->frame) return;  // the watchdog ends the run
    seen->page = buffers != nullptr;
    if (seen->page) seen->pitch = TextOf(GetDlgItem(GetParent(buffers), IDC_RENDERER_PITCH));
    HWND tabs = FindWindowExW(search.frame, nullptr, WC_TABCONTROLW, nullptr);
    if (tabs != nullptr) {
        wchar_t text[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        if (SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) seen->tab = text;
    }
    PostMessageW(search.frame, WM_COMMAND, IDCANCEL, 0);
    seen->closed = e2e::WaitUntil([&] { return !IsWindow(search.frame); }, 5000);
    if (!seen->closed) PostMessageW(search.frame, WM_CLOSE, 0, 0);
}

// Wine's frame does not act on IPropertyPageSite::OnStatusChange (its Apply
// button stays disabled and OK applies nothing), so Apply is covered above
// through the page itself; this proves the page lives in a real frame.
TEST_F(PageTest, PropertyFrameShowsThePageAndCloses) {
    BuildGraph();
    ASSERT_EQ(S_OK, m_rig.Control()->Pause());  // the pitch to show
    SetQueue(m_rig.Status(), 4, 1);
    IUnknown* objects[] = {m_rig.StrandelFilter()};
    CLSID pages[] = {CLSID_StrandelPropertyPage};
    const wchar_t caption[] = L"Strandel under test";
    FrameSeen seen;
    e2e::Watchdog watchdog(30000, "the property frame");
    std::thread driver(DriveFrame, GetCurrentThreadId(), caption, &seen);
    const HRESULT hr = OleCreatePropertyFrame(m_host, 0, 0, caption, 1, objects, 1, pages,
                                              LOCALE_USER_DEFAULT, 0, nullptr);
    driver.join();
    EXPECT_EQ(S_OK, hr);
    ASSERT_TRUE(seen.frame);
    EXPECT_TRUE(seen.page);
    EXPECT_EQ(L"Strandel", seen.tab);
    EXPECT_EQ(L"384 pixels (the renderer's proposal, height 240)", seen.pitch);
    EXPECT_TRUE(seen.closed);
    const QUEUE_SETTINGS qs = Queue(m_rig.Status());
    EXPECT_EQ(4, qs.lBufferCount) << "Cancel changes nothing";
    EXPECT_EQ(1, qs.lDelay);
}

}  // namespace
