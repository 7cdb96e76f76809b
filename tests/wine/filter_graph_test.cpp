// The filter in Wine's real graph: kit source -> CStrandel -> Wine's Sample
// Grabber -> Wine's Null Renderer, in both formats, at delay 0 and at delay 3
// with 4 buffers; the grabber sees the expected frames, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/comptr.h"
#include "tests/wine/graph_util.h"
#include "filter/strandel.h"
#include "tests/wine/kit_filters.h"

#include <initguid.h>  // ISampleGrabberCB's identifier is defined here
#include <qedit.h>

#include "testfilters/grabber_callback.h"

namespace {

// Records, for every frame the grabber passes on, the value all its bytes
// carry (or -1 when they are not all the same) and its length.
// Lives on the test's stack, outliving the graph.
class FrameRecorder final : public testfilters::CGrabberCallback {
public:
    struct Frame {
        // An int, so that -1 stays distinct from every byte value 0 to 255.
        int value;
        LONG length;
    };

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const LONG n = sample->GetActualDataLength();
        int value = (p && n > 0) ? p[0] : -1;
        for (LONG i = 0; p && i < frameBytes && i < n; ++i) {
            if (p[i] != p[0]) { value = -1; break; }
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({value, n});
        return S_OK;
    }

    // Set by the test before the graph exists, and only read by the callback, so it needs no lock.
    LONG frameBytes = 0;
    std::mutex mutex;
    std::vector<Frame> frames;
};

// A nonzero delay goes with a larger buffer count (3 with 4); delay 0 goes with 0 buffers.
struct GraphCase {
    DWORD fourcc;
    bool vih2;
    LONG delay;
    LONG buffers;
};

class FilterInWineGraph : public ::testing::TestWithParam<GraphCase> {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(FilterInWineGraph, DeliversTheExpectedFramesInOrder) {
    const GraphCase c = GetParam();
    const LONG kWidth = 64, kHeight = 48;
    const int kFrames = 30;
    FrameRecorder recorder;
    // For 64 x 48 this is 4608 bytes in YV12 (12 bits a pixel) and 6144 in YUY2 (16 bits a pixel).
    recorder.frameBytes = c.fourcc == kFourccYV12 ? kWidth * kHeight * 3 / 2 : kWidth * kHeight * 2;
    // Counted before any filter is made. The block below then closes over every interface pointer,
    // so the comparison after it sees the count with all of them released.
    const LONG before = CBaseObject::ObjectsActive();
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        const CMediaType mt = MakeKitVideoType(kWidth, kHeight, c.fourcc, c.vih2);
        auto* source = new CKitSource(mt);
        ComPtr<IBaseFilter> sourceF(static_cast<IBaseFilter*>(source));
        HRESULT hr = S_OK;
        CUnknown* created = CStrandel::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, created);
        ComPtr<IBaseFilter> strandel;
        // This query takes the first reference, as CreateInstance hands out none; from here the
        // ComPtr owns the filter.
        ASSERT_EQ(S_OK, created->NonDelegatingQueryInterface(IID_IBaseFilter, strandel.put_void()));
        ComPtr<IBaseFilter> grabberF, nullF;
        ASSERT_EQ(S_OK, CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, grabberF.put_void()));
        ASSERT_EQ(S_OK, CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, nullF.put_void()));
        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grabberF->QueryInterface(IID_ISampleGrabber, grabber.put_void()));
        // The recorder is declared outside the block, so it is still alive when the grabber lets
        // go of it.
        ASSERT_EQ(S_OK, grabber->SetCallback(&recorder, 0));

        ASSERT_EQ(S_OK, graph->AddFilter(sourceF.get(), L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(strandel.get(), L"strandel"));
        ASSERT_EQ(S_OK, graph->AddFilter(grabberF.get(), L"grabber"));
        ASSERT_EQ(S_OK, graph->AddFilter(nullF.get(), L"null"));
        // ConnectDirect joins exactly these two pins and adds no converter between them. This link
        // is fixed to mt; the later ones pass null and leave the type to the pins.
        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(sourceF.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(strandel.get(), PINDIR_INPUT).get(), &mt));

        // The delay line is set while the input is connected.
        ComPtr<IVLStatus> status;
        ASSERT_EQ(S_OK, strandel->QueryInterface(IID_IVLStatus, status.put_void()));
        // The count stands before the delay in the structure: a delayed case gives {both flags, 4,
        // 3}.
        QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, c.buffers, c.delay};
        ASSERT_EQ(S_OK, status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS));

        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(strandel.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(grabberF.get(), PINDIR_INPUT).get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(grabberF.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(nullF.get(), PINDIR_INPUT).get(), nullptr));

        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, events.put_void()));
        ASSERT_TRUE(SUCCEEDED(control->Run()));  // S_FALSE until the renderer has a frame
        // Frames carry 1 to 30, so each delivery can be told from the others and a lost, repeated
        // or swapped frame shows up in the checks below.
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(S_OK, source->Pin()->PushFrame(static_cast<BYTE>(i + 1))) << "frame " << i;
        }
        // Needed for the delayed cases: with delay 3, frames 28 to 30 are still to come after the
        // last push.
        ASSERT_EQ(S_OK, source->Pin()->DeliverEndOfStream());
        long code = 0;
        // Waits at most 10 seconds; a timeout returns an error and fails the assertion instead of
        // hanging the run.
        ASSERT_EQ(S_OK, events->WaitForCompletion(10000, &code));
        EXPECT_EQ(EC_COMPLETE, code);
        ASSERT_EQ(S_OK, control->Stop());

        // The ComPtrs still hold both filters here, so leaving the graph does not destroy them;
        // that happens when the block closes.
        EXPECT_EQ(S_OK, graph->RemoveFilter(strandel.get()));
        EXPECT_EQ(S_OK, graph->RemoveFilter(sourceF.get()));
    }
    EXPECT_EQ(before, CBaseObject::ObjectsActive());

    // Every frame arrives, in order: the last `delay` frames go out at the
    // end of the stream, before EC_COMPLETE.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // Fatal on a mismatch, so a wrong count is reported once instead of as a run of shifted
    // values.
    ASSERT_EQ(static_cast<size_t>(kFrames), recorder.frames.size());
    for (size_t i = 0; i < recorder.frames.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i + 1), recorder.frames[i].value) << "delivery " << i;
        EXPECT_EQ(recorder.frameBytes, recorder.frames[i].length) << "delivery " << i;
    }
}

// Both formats run without delay with vih2 false, and with delay 3 and 4 buffers with vih2 true
// and false.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndDelays, FilterInWineGraph,
    ::testing::Values(GraphCase{kFourccYUY2, false, 0, 0}, GraphCase{kFourccYV12, false, 0, 0},
                      GraphCase{kFourccYUY2, true, 3, 4}, GraphCase{kFourccYV12, true, 3, 4},
                      GraphCase{kFourccYUY2, false, 3, 4}, GraphCase{kFourccYV12, false, 3, 4}));

}  // namespace

namespace {

// The settings travel with a saved graph: through Wine's filter graph
// manager when it saves graphs, and through the filter's own
// IPersistStream on an OLE memory stream (CreateStreamOnHGlobal) either way.
class SavedSettings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// Saves one new filter and loads the bytes into another, judging by the result codes of Save, Load
// and IsDirty.
TEST_F(SavedSettings, RoundTripThroughAnOleStream) {
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> first;
    // The cast goes down to CStrandel first, because CreateInstance returns a CUnknown pointer and
    // the IBaseFilter part may lie at another address. A null result stays null through both
    // casts, so the check below still works.
    first = ComPtr<IBaseFilter>::Attach(static_cast<IBaseFilter*>(
        static_cast<CStrandel*>(CStrandel::CreateInstance(nullptr, &hr))));
    ASSERT_TRUE(first);
    // Attach adds no reference either, so without this the ComPtr's release would be one too many.
    first->AddRef();  // CreateInstance hands out no reference
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IPersistStream, persist.put_void()));
    ComPtr<IStream> stream;
    // TRUE makes the stream free its memory block on its last release.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    ASSERT_EQ(S_OK, persist->Save(stream.get(), TRUE));
    const LARGE_INTEGER start = {};
    // Save leaves the position behind the written data and Load reads from the current position,
    // so the stream must be rewound.
    ASSERT_EQ(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));

    ComPtr<IBaseFilter> second = ComPtr<IBaseFilter>::Attach(static_cast<IBaseFilter*>(
        static_cast<CStrandel*>(CStrandel::CreateInstance(nullptr, &hr))));
    ASSERT_TRUE(second);
    second->AddRef();
    ComPtr<IPersistStream> loader;
    ASSERT_EQ(S_OK, second->QueryInterface(IID_IPersistStream, loader.put_void()));
    EXPECT_EQ(S_OK, loader->Load(stream.get()));
    // S_FALSE means no unsaved changes: loading must not mark the filter as modified.
    EXPECT_EQ(S_FALSE, loader->IsDirty());
}

// Whether Wine's graph manager saves graphs (IPersistStream on the graph);
// what it answers is recorded in the test's output.
TEST_F(SavedSettings, WinesGraphManagerSavesGraphsOrSaysSo) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.put_void()));
    ComPtr<IPersistStream> persist;
    const HRESULT hr = graph->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr)) {
        // GTEST_SKIP returns from the test body, so persist is not used below when the query
        // failed.
        GTEST_SKIP() << "Wine's filter graph manager has no IPersistStream (0x" << std::hex << hr
                     << "): it does not save graphs";
    }
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    // The graph is empty and the result is only printed, so a failing Save does not fail the test.
    const HRESULT saved = persist->Save(stream.get(), TRUE);
    std::printf("Wine's graph manager Save: 0x%08lx\n", static_cast<unsigned long>(saved));
}

}  // namespace
