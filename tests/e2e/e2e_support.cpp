/*
 * Builds a filter graph around Strandel, runs it and takes it down again, with the module
 * registered once for the whole program. GraphRig::Build connects the pattern source, the filter
 * and one of three downstream ends, and RunToCompletion drives the result to its end event under a
 * watchdog. GraphTest sets the order that the rest relies on: COM is initialised before Build, the
 * rig lets go of its interfaces before the unload check, and COM is closed last. A test that still
 * holds an interface of the filter at that point makes the unload check fail.
 */
#include "tests/e2e/e2e_support.h"

#include <chrono>
#include <cstdio>

#include "tests/wine/graph_util.h"
#include "tests/wine/regsvr32.h"

#ifndef STRANDEL_AX_UNIX_PATH
#error "the build passes the module's path"
#endif

namespace e2e {
namespace {

// Registers the built module for the whole program and unregisters it at
// the end, as an installer would.
class RegisteredModule : public ::testing::Environment {
public:
    // A fatal failure here makes GoogleTest skip the tests, none of which could create the filter
    // anyway.
    void SetUp() override {
        ASSERT_EQ(0u, RunRegsvr32(WinePathOf(STRANDEL_AX_UNIX_PATH), false)) << "regsvr32 strandel.ax";
    }
    void TearDown() override {
        EXPECT_EQ(0u, RunRegsvr32(WinePathOf(STRANDEL_AX_UNIX_PATH), true)) << "regsvr32 /u strandel.ax";
    }
};

// The variable exists to make the call run during static initialisation, ahead of RUN_ALL_TESTS.
// GoogleTest owns the environment and deletes it.
[[maybe_unused]] const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new RegisteredModule);

}  // namespace

// ---- watchdog ----

Watchdog::Watchdog(DWORD timeoutMs, std::string what) {
    m_thread = std::thread([this, timeoutMs, what] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both a spurious wake-up and a destructor that disarms before this
        // thread gets to wait.
        if (m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_disarmed; })) {
            return;
        }
        std::fprintf(stderr, "watchdog: %s did not finish within %lu ms; failing the run\n",
                     what.c_str(), static_cast<unsigned long>(timeoutMs));
        // TerminateProcess does not flush the C streams.
        std::fflush(stderr);
        // Ends the process without running destructors or DLL detach code, which could block on
        // the very thread that is stuck.
        TerminateProcess(GetCurrentProcess(), 3);
    });
}

Watchdog::~Watchdog() {
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // thread's test of the flag and its wait. The block ends before the join because the
        // thread needs the mutex to wake up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_done.notify_all();
    m_thread.join();
}

// ---- the rig ----

void GraphRig::Build(const RigConfig& c) {
    // A failing ASSERT returns from Build alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, m_graph.put_void()));
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, &m_control));
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEvent, &m_events));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, m_strandel.put_void()))
        << "is strandel.ax registered?";
    ASSERT_EQ(S_OK, m_strandel.As(IID_IVLStatus, &m_status));
    ASSERT_EQ(S_OK, m_strandel.As(IID_IStrandel, &m_strandelControl));
    ComPtr<IStrandelFormats> formats;
    ASSERT_EQ(S_OK, m_strandel.As(IID_IStrandelFormats, &formats));
    // The formats have to be on before ConnectDirect below offers the source's media type to the
    // filter.
    ASSERT_EQ(S_OK, formats->SetInputFormats(c.inputFormats));

    // The raw pointer gives access to methods that are not part of COM, such as MediaType();
    // m_source holds the reference that keeps it valid.
    m_sourceObject = new testfilters::CPatternSource(c.source);
    m_source = ComPtr<IBaseFilter>(m_sourceObject);
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_source.get(), L"source"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_strandel.get(), L"strandel"));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(m_source.get(), PINDIR_OUTPUT).get(),
                                           FirstPin(m_strandel.get(), PINDIR_INPUT).get(),
                                           &m_sourceObject->MediaType()));
    // With both at 0 the filter keeps its own settings. If either is set, both are sent, a 0
    // included.
    if (c.buffers != 0 || c.delay != 0) {
        QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, c.buffers, c.delay};
        ASSERT_EQ(S_OK, m_status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS));
    }
    if (c.setCopyFlags) {
        DWORD flags = c.copyFlags;
        ASSERT_EQ(S_OK, m_status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS));
    }

    IPin* out = nullptr;
    ComPtr<IPin> strandelOut = FirstPin(m_strandel.get(), PINDIR_OUTPUT);
    out = strandelOut.get();
    if (c.downstream == Downstream::kCheckingSink) {
        testfilters::SinkConfig sc;
        sc.pitch = c.pitch;
        sc.frameDuration = c.source.frameDuration;
        sc.acceptSizeChanges = c.sinkAcceptsSizeChanges;
        sc.minBufferBytes = c.sinkBufferBytes;
        sc.buffersHoldPitch = c.sinkBuffersHoldPitch;
        m_sinkObject = new testfilters::CCheckingSink(sc);
        m_sink = ComPtr<IBaseFilter>(m_sinkObject);
        testfilters::CPatternSource* source = m_sourceObject;
        // The lambda copies a bare pointer, so the sink may call it only while the source lives.
        // Release stops the graph before it drops either filter.
        m_sinkObject->SetPushProbe([source] { return source->Pin()->Delivering(); });
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_sink.get(), L"checking sink"));
        ASSERT_EQ(S_OK, m_graph->ConnectDirect(out, FirstPin(m_sink.get(), PINDIR_INPUT).get(),
                                               nullptr));
        return;
    }
    if (c.downstream == Downstream::kRenderer) {
        ASSERT_NE(nullptr, c.renderer);
        m_renderer = CreateFilter(*c.renderer);
        if (!m_renderer) {
            m_rendererConnection = REGDB_E_CLASSNOTREG;  // the system has none
            return;
        }
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_renderer.get(), L"renderer"));
        m_rendererConnection =
            m_graph->ConnectDirect(out, FirstPin(m_renderer.get(), PINDIR_INPUT).get(), nullptr);
        return;
    }
    m_grabber = CreateFilter(kClsidSampleGrabber);
    m_null = CreateFilter(kClsidNullRenderer);
    ASSERT_TRUE(m_grabber && m_null) << "Wine's Sample Grabber and Null Renderer";
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, m_grabber.As(IID_ISampleGrabber, &grabber));
    m_grab = std::make_unique<GrabRecorder>(c.source.geometry, c.source.frameDuration);
    // 0 selects the SampleCB callback, which receives the media sample itself, and not BufferCB.
    ASSERT_EQ(S_OK, grabber->SetCallback(m_grab.get(), 0));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_grabber.get(), L"grabber"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_null.get(), L"null renderer"));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(out, FirstPin(m_grabber.get(), PINDIR_INPUT).get(),
                                           nullptr));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(m_grabber.get(), PINDIR_OUTPUT).get(),
                                           FirstPin(m_null.get(), PINDIR_INPUT).get(), nullptr));
}

// On a timeout the code is still 0, which cannot be mistaken for EC_COMPLETE, and hr carries the
// failure.
long GraphRig::WaitForCompletion(long timeoutMs, HRESULT* hr) {
    long code = 0;
    *hr = m_events ? m_events->WaitForCompletion(timeoutMs, &code) : E_POINTER;
    return code;
}

// TearDown also calls this after a Build that failed half-way, so any member may still be null.
void GraphRig::Release() {
    if (m_control) m_control->Stop();  // may already be stopped; the answer adds nothing
    m_status.reset();
    m_strandelControl.reset();
    m_strandel.reset();
    m_source.reset();
    m_sink.reset();
    m_grabber.reset();
    m_null.reset();
    m_renderer.reset();
    m_events.reset();
    m_control.reset();
    m_graph.reset();
    m_sourceObject = nullptr;
    m_sinkObject = nullptr;
    // The grabber held its callback until the graph went; now it may go.
    m_grab.reset();
}

// ---- the fixture ----

void GraphTest::SetUp() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }

void GraphTest::TearDown() {
    rig.Release();
    ExpectModuleUnloads();
    CoUninitialize();
}

void RunToCompletion(GraphRig& rig) {
    // Three times the wait below, so a missing end of stream is reported as an ordinary test
    // failure; the watchdog is for a Run or Stop that never returns.
    Watchdog watchdog(60000, "a graph run to its end");
    // Run may answer S_FALSE while the change of state is still under way, which is no failure.
    ASSERT_TRUE(SUCCEEDED(rig.Control()->Run()));
    HRESULT hr = E_FAIL;
    const long code = rig.WaitForCompletion(20000, &hr);
    EXPECT_EQ(S_OK, hr) << "no end of stream within 20 s";
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(S_OK, rig.Control()->Stop());
}

void ExpectModuleUnloads() {
    // GetModuleHandleW adds no reference, so looking the module up does not keep it loaded.
    HMODULE loaded = GetModuleHandleW(L"strandel.ax");
    ASSERT_NE(nullptr, loaded) << "the module was never loaded";
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(S_OK, canUnload()) << "an object of the module is still alive";
    // The delay of 0 asks COM to unload at once; its default may keep a library for minutes.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(L"strandel.ax")) << "COM did not unload the module";
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0, and once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Sleep(1);
    }
    return true;
}

std::vector<LONG> Numbers(const std::vector<testfilters::DeliveryRecord>& records) {
    std::vector<LONG> numbers;
    for (const testfilters::DeliveryRecord& r : records) numbers.push_back(r.number);
    return numbers;
}

std::vector<LONG> Range(LONG first, LONG last) {
    std::vector<LONG> v;
    // Includes last; when last is below first the result is empty.
    for (LONG n = first; n <= last; ++n) v.push_back(n);
    return v;
}

}  // namespace e2e
