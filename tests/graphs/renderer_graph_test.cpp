// Strandel in front of Wine's real video renderers, under the tree's
// private X server: after RenderFile, inserted immediately upstream of the
// renderer the graph chose, as an application does; and before VMR-7 and
// VMR-9 built by hand, with Wine's Sample Grabber just in front of the
// renderer to check every frame the renderer gets. (Wine's VMR-9 refuses
// I420; the Enhanced Video Renderer is in tests/e2e/evr_graph_test.cpp.)
//
// Each graph here shows a window, which takes about two seconds to close:
// the cases are few on purpose.
//
// Once a graph is gone, nothing of its renderer may live on: a Direct3D
// device left behind keeps a thread of Wine's Direct3D running until the
// program exits, and such a thread can crash the program's exit in the
// OpenGL library (glibc: "double free or corruption") after every test
// passed.
#include <gtest/gtest.h>

#include <tlhelp32.h>

#include "tests/graphs/file_graph.h"

namespace graphs {
namespace {

using testfilters::kCompressionRGB32;
using testfilters::kFourccUYVY;
using testfilters::kFourccYUY2;
using testfilters::kFourccYV12;

constexpr DWORD kWaitMs = 10000;

// The module a thread of this process began in (its start address, which
// NtQueryInformationThread gives as ThreadQuerySetWin32StartAddress; looked
// up at run time, the import library has no such name), or null.
HMODULE ModuleThreadBeganIn(DWORD threadId) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kStartAddress = 9;
    static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (query == nullptr || thread == nullptr) return nullptr;  // no query, or it has ended
    void* start = nullptr;
    const bool known = query(thread, kStartAddress, &start, sizeof(start), nullptr) >= 0;
    CloseHandle(thread);  // a query handle: nothing to do if closing fails
    HMODULE module = nullptr;
    if (!known || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(start), &module)) {
        return nullptr;
    }
    return module;
}

// Threads of this process that began in Wine's Direct3D (wined3d.dll, one
// per device); 0 where it is not loaded.
size_t Direct3DThreads() {
    const HMODULE wined3d = GetModuleHandleW(L"wined3d.dll");
    if (wined3d == nullptr) return 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot list the program's threads";
        return 0;
    }
    size_t count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            ModuleThreadBeganIn(entry.th32ThreadID) == wined3d) {
            ++count;
        }
    }
    CloseHandle(snapshot);  // as above
    return count;
}

struct RendererCase {
    const char* name;
    DWORD fourcc;
    LONG width, height;
    LONG delay;  // with 4 buffers when above 0
};

testfiles::AviClip ClipOf(const RendererCase& c) {
    return {{c.fourcc, c.width, c.height}, 25, 10};
}

std::string CaseName(const ::testing::TestParamInfo<RendererCase>& info) {
    return info.param.name;
}

class RendererGraph : public FileGraphTest {
protected:
    void SetUp() override {
        FileGraphTest::SetUp();
        m_direct3DBefore = Direct3DThreads();
    }
    // The graph released, its renderer's devices must go with it (their
    // threads end a moment later).
    void TearDown() override {
        FileGraphTest::TearDown();
        const size_t before = m_direct3DBefore;
        EXPECT_TRUE(e2e::WaitUntil([before] { return Direct3DThreads() <= before; }, kWaitMs))
            << Direct3DThreads() - before << " Direct3D thread(s) outlived the graph";
    }

    // Pauses, and once paused asks the graph for the picture on show: it
    // must be there, and not blank. GetCurrentImage answers only while
    // paused, into a buffer of the caller's size (header, then RGB32).
    void ExpectPictureWhilePaused() {
        ASSERT_TRUE(SUCCEEDED(file.Control()->Pause()));
        OAFilterState state = State_Stopped;
        ASSERT_EQ(S_OK, file.Control()->GetState(kWaitMs, &state)) << "the graph did not pause";
        ASSERT_EQ(State_Paused, state);
        ComPtr<IBasicVideo> video;
        ASSERT_EQ(S_OK, ComPtr<IGraphBuilder>(file.Graph()).As(IID_IBasicVideo, &video));
        long width = 0, height = 0;
        ASSERT_EQ(S_OK, video->GetVideoSize(&width, &height));
        std::vector<BYTE> image(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(width) * height * 4);
        long size = static_cast<long>(image.size());
        ASSERT_EQ(S_OK, video->GetCurrentImage(&size, reinterpret_cast<long*>(image.data())));
        size_t lit = 0;
        for (size_t i = sizeof(BITMAPINFOHEADER); i < image.size(); ++i) lit += image[i] != 0;
        EXPECT_LT(0u, lit) << "the renderer shows a blank picture";
    }

    void RunToEnd() {
        ASSERT_TRUE(SUCCEEDED(file.Control()->Run()));
        long code = 0;
        EXPECT_EQ(S_OK, file.Events()->WaitForCompletion(kWaitMs, &code)) << "no end of stream";
        EXPECT_EQ(EC_COMPLETE, code);
        EXPECT_EQ(S_OK, file.Control()->Stop());
    }

    // The filter's counts: every frame of the file in and out.
    void ExpectAllDelivered(LONG frames) {
        const STRANDEL_STATS stats = file.Stats();
        EXPECT_EQ(frames, stats.llReceived);
        EXPECT_EQ(frames, stats.llDelivered);
        EXPECT_EQ(0, stats.llDroppedDidNotFit) << "frames did not fit the renderer's buffers";
        EXPECT_EQ(0, stats.llDroppedCopyRefused);
    }

private:
    // Direct3D threads alive as the test began: an earlier test's, which
    // that test has failed for already.
    size_t m_direct3DBefore = 0;
};

// ---- RenderFile, then Strandel before the renderer it chose ----

const RendererCase kRenderFileCases[] = {
    {"YUY2_320x240_delay3", kFourccYUY2, 320, 240, 3},
    {"YV12_176x144_delay0", kFourccYV12, 176, 144, 0},
};

class AfterRenderFile : public RendererGraph, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(AfterRenderFile, StrandelBeforeTheChosenRendererPlaysTheFile) {
    const RendererCase c = GetParam();
    const testfiles::AviClip clip = ClipOf(c);
    e2e::Watchdog watchdog(60000, std::string("RenderFile, ") + c.name);
    ASSERT_NO_FATAL_FAILURE(file.RenderFile(TestFile(clip)));
    ASSERT_NO_FATAL_FAILURE(file.InsertStrandelBeforeRenderer(Join::kConnect, 4, c.delay));
    ASSERT_NO_FATAL_FAILURE(ExpectPictureWhilePaused());
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    ExpectAllDelivered(clip.frames);
    const STRANDEL_STATS stats = file.Stats();
    EXPECT_EQ(c.width, stats.lInputWidth);
    EXPECT_EQ(c.height, stats.lInputHeight);
}

INSTANTIATE_TEST_SUITE_P(Files, AfterRenderFile, ::testing::ValuesIn(kRenderFileCases), CaseName);

// ---- VMR-7 and VMR-9 after Strandel ----

struct VmrCase {
    RendererCase file;
    const GUID* renderer;
    DWORD formats;  // STRANDEL_FORMAT_* the filter has on
};

const VmrCase kVmrCases[] = {
    {{"VMR7_YUY2_320x240_delay0", kFourccYUY2, 320, 240, 0}, &CLSID_VideoMixingRenderer, 0},
    {{"VMR7_YV12_176x144_delay3", kFourccYV12, 176, 144, 3}, &CLSID_VideoMixingRenderer, 0},
    {{"VMR9_YUY2_176x144_delay3", kFourccYUY2, 176, 144, 3}, &CLSID_VideoMixingRenderer9, 0},
    {{"VMR9_YV12_320x240_delay0", kFourccYV12, 320, 240, 0}, &CLSID_VideoMixingRenderer9, 0},
    {{"VMR7_RGB32_320x240_delay0", kCompressionRGB32, 320, 240, 0},
     &CLSID_VideoMixingRenderer, STRANDEL_FORMAT_RGB32},
    {{"VMR9_UYVY_176x144_delay3", kFourccUYVY, 176, 144, 3}, &CLSID_VideoMixingRenderer9,
     STRANDEL_FORMAT_UYVY},
};

class IntoVmr : public RendererGraph, public ::testing::WithParamInterface<VmrCase> {};

TEST_P(IntoVmr, EveryFrameReachesTheRendererIntact) {
    const VmrCase& c = GetParam();
    const testfiles::AviClip clip = ClipOf(c.file);
    e2e::Watchdog watchdog(60000, std::string("a VMR graph, ") + c.file.name);
    ASSERT_NO_FATAL_FAILURE(file.Open(TestFile(clip)));
    ASSERT_NO_FATAL_FAILURE(file.AddStrandel(Join::kConnectDirect, c.formats));
    if (c.file.delay > 0) {
        ASSERT_NO_FATAL_FAILURE(file.SetQueue(4, c.file.delay));
    }
    ASSERT_NO_FATAL_FAILURE(file.AddGrabberAndRenderer(Join::kConnectDirect, clip, *c.renderer));
    ASSERT_NO_FATAL_FAILURE(ExpectPictureWhilePaused());
    ASSERT_NO_FATAL_FAILURE(RunToEnd());

    const auto frames = file.Grabbed()->Records();
    EXPECT_EQ(e2e::Range(0, clip.frames - 1), GrabbedNumbers(*file.Grabbed()));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].ok) << "delivery " << i << ": " << frames[i].problem;
    }
    ExpectAllDelivered(clip.frames);
}

INSTANTIATE_TEST_SUITE_P(Vmrs, IntoVmr, ::testing::ValuesIn(kVmrCases),
                         [](const ::testing::TestParamInfo<VmrCase>& info) {
                             return std::string(info.param.file.name);
                         });

}  // namespace
}  // namespace graphs
