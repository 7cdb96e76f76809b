// Show Strandel's property page from an application, on a running graph.
//
// The graph: the demo's test-pattern source (25 frames a second) ->
// Strandel (3 frames late, 4 buffers) -> the demo's renderer-like sink, which
// announces a pitch of 384 pixels. While it plays, the application asks the
// filter for its pages (ISpecifyPropertyPages) and opens them in the
// system's property frame (OleCreatePropertyFrame), which returns when the
// person closes it. The page shows the formats, the pitch and the live
// statistics, and edits the delay line.
//
//   show_property_page.exe [--close-after MS] [--rect-file PATH]
//
// For scripts and tests: --close-after closes the frame MS milliseconds
// after it appeared; --rect-file writes its screen rectangle
// ("left top right bottom") to PATH once it is shown.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <olectl.h>

#include "base/comptr.h"
#include "include/strandel.h"
#include "testfilters/checking_sink.h"
#include "testfilters/pattern_source.h"

namespace {

const wchar_t kCaption[] = L"Strandel";

struct Options {
    long closeAfterMs = -1;  // -1: the person closes it
    const char* rectFile = nullptr;
};

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* id) {
    ComPtr<IPin> pin;
    filter->FindPin(id, pin.put());  // null when there is none
    return pin;
}

// ---- the automation: find the frame, report it, close it ----

struct FrameSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM param) {
    wchar_t text[128] = {};
    GetWindowTextW(hwnd, text, 128);
    if (!IsWindowVisible(hwnd) || std::wcsstr(text, kCaption) == nullptr) return TRUE;
    reinterpret_cast<FrameSearch*>(param)->found = hwnd;
    return FALSE;
}

// On its own thread while the frame's modal loop runs on uiThread.
void WatchFrame(DWORD uiThread, Options options, std::atomic<bool>* done) {
    FrameSearch search;
    while (!done->load() && search.found == nullptr) {
        EnumThreadWindows(uiThread, FindFrame, reinterpret_cast<LPARAM>(&search));
        Sleep(50);
    }
    if (search.found == nullptr) return;
    if (options.rectFile != nullptr) {
        Sleep(500);  // the page's first refresh and paint
        RECT r = {};
        GetWindowRect(search.found, &r);
        if (FILE* f = std::fopen(options.rectFile, "w")) {
            std::fprintf(f, "%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
                         static_cast<long>(r.right), static_cast<long>(r.bottom));
            std::fclose(f);
        }
    }
    if (options.closeAfterMs < 0) return;
    for (long waited = 0; waited < options.closeAfterMs && !done->load(); waited += 50) Sleep(50);
    PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
}

// ---- the application ----

int Run(const Options& options) {
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.put_void());
    if (FAILED(hr)) return Fail("creating the filter graph", hr);
    ComPtr<IBaseFilter> strandel;
    hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          strandel.put_void());
    if (FAILED(hr)) return Fail("creating Strandel (is strandel.ax registered?)", hr);

    testfilters::SourceConfig source;
    source.geometry = {testfilters::kFourccYUY2, 320, 240};
    source.frameCount = 1000000;  // plays until the frame is closed
    source.paced = true;
    testfilters::SinkConfig sink;
    sink.pitch = 384;
    ComPtr<IBaseFilter> sourceFilter(new testfilters::CPatternSource(source));
    ComPtr<IBaseFilter> sinkFilter(new testfilters::CCheckingSink(sink));
    graph->AddFilter(sourceFilter.get(), L"Pattern source");
    graph->AddFilter(strandel.get(), L"Strandel");
    graph->AddFilter(sinkFilter.get(), L"Renderer");
    hr = graph->Connect(FindPin(sourceFilter.get(), L"Out").get(), FindPin(strandel.get(), L"In").get());
    if (FAILED(hr)) return Fail("connecting the source to Strandel", hr);
    ComPtr<IVLStatus> status;
    hr = strandel.As(IID_IVLStatus, &status);
    if (FAILED(hr)) return Fail("IVLStatus", hr);
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, 4, 3};
    hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
    if (FAILED(hr)) return Fail("setting the delay", hr);
    hr = graph->Connect(FindPin(strandel.get(), L"Out").get(), FindPin(sinkFilter.get(), L"In").get());
    if (FAILED(hr)) return Fail("connecting Strandel to the renderer", hr);
    ComPtr<IMediaControl> control;
    hr = graph.As(IID_IMediaControl, &control);
    if (FAILED(hr)) return Fail("IMediaControl", hr);
    hr = control->Run();
    if (FAILED(hr)) return Fail("running the graph", hr);

    // The pages the filter names, in the system's frame. The frame is modal:
    // this call returns when it is closed, with the graph still playing.
    ComPtr<ISpecifyPropertyPages> specify;
    hr = strandel.As(IID_ISpecifyPropertyPages, &specify);
    if (FAILED(hr)) return Fail("ISpecifyPropertyPages", hr);
    CAUUID pages = {0, nullptr};
    hr = specify->GetPages(&pages);
    if (FAILED(hr)) return Fail("GetPages", hr);
    IUnknown* objects[] = {strandel.get()};
    std::atomic<bool> done{false};
    std::thread watcher(WatchFrame, GetCurrentThreadId(), options, &done);
    hr = OleCreatePropertyFrame(nullptr, 0, 0, kCaption, 1, objects, pages.cElems, pages.pElems,
                                LOCALE_USER_DEFAULT, 0, nullptr);
    done = true;
    watcher.join();
    CoTaskMemFree(pages.pElems);
    control->Stop();  // stopping a running graph; its answer changes nothing here
    if (FAILED(hr)) return Fail("the property frame", hr);
    std::printf("the property page was shown and closed\n");
    return 0;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--close-after") == 0 && i + 1 < argc) {
            options->closeAfterMs = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--rect-file") == 0 && i + 1 < argc) {
            options->rectFile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--close-after MS] [--rect-file PATH]\n", argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;
    // The property frame is a window: an apartment thread, with OLE.
    if (FAILED(OleInitialize(nullptr))) return 1;
    const int rc = Run(options);
    OleUninitialize();
    return rc;
}
