// The kit in Wine's real runtime: a kit source -> kit transform -> Wine's
// Sample Grabber -> Wine's Null Renderer graph, built by Wine's filter graph
// manager, runs to EC_COMPLETE and survives stop/pause/run cycles.
#include <gtest/gtest.h>

#include "base/comptr.h"
#include "tests/wine/graph_util.h"
#include "tests/wine/kit_filters.h"

namespace {

class KitGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

// Pushes n frames and the end of stream, then waits for EC_COMPLETE.
void RunFrames(CKitSource* source, IMediaControl* control, IMediaEvent* events, int n) {
    // S_FALSE: the renderer completes its transition when the first frame
    // arrives.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(S_OK, source->Pin()->PushFrame(static_cast<BYTE>(i))) << "frame " << i;
    }
    ASSERT_EQ(S_OK, source->Pin()->DeliverEndOfStream());
    long code = 0;
    ASSERT_EQ(S_OK, events->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
}

TEST_F(KitGraph, KitFiltersRunInWineGraphToCompletionAndAcrossStateCycles) {
    const LONG before = CBaseObject::ObjectsActive();
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));

        auto* source = new CKitSource(MakeKitVideoType(64, 48));
        auto* copy = new CKitCopy();
        ComPtr<IBaseFilter> sourceF(static_cast<IBaseFilter*>(source));
        ComPtr<IBaseFilter> copyF(static_cast<IBaseFilter*>(copy));
        ComPtr<IBaseFilter> grabber, nullRenderer;
        ASSERT_EQ(S_OK, CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, grabber.put_void()));
        ASSERT_EQ(S_OK, CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, nullRenderer.put_void()));

        ASSERT_EQ(S_OK, graph->AddFilter(sourceF.get(), L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(copyF.get(), L"copy"));
        ASSERT_EQ(S_OK, graph->AddFilter(grabber.get(), L"grabber"));
        ASSERT_EQ(S_OK, graph->AddFilter(nullRenderer.get(), L"null"));

        const CMediaType mt = MakeKitVideoType(64, 48);
        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(sourceF.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(copyF.get(), PINDIR_INPUT).get(), &mt));
        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(copyF.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(grabber.get(), PINDIR_INPUT).get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(grabber.get(), PINDIR_OUTPUT).get(),
                                             FirstPin(nullRenderer.get(), PINDIR_INPUT).get(),
                                             nullptr));

        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, events.put_void()));

        RunFrames(source, control.get(), events.get(), 100);
        EXPECT_EQ(100, copy->frames);

        // Stop, pause, run again: the allocators recommit and frames flow.
        ASSERT_EQ(S_OK, control->Stop());
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        RunFrames(source, control.get(), events.get(), 10);
        EXPECT_EQ(110, copy->frames);
        ASSERT_EQ(S_OK, control->Stop());
        FILTER_STATE state;
        ASSERT_EQ(S_OK, copyF->GetState(0, &state));
        EXPECT_EQ(State_Stopped, state);

        // The graph releases its filters when it goes; remove ours first so
        // nothing of the kit outlives this scope.
        EXPECT_EQ(S_OK, graph->RemoveFilter(copyF.get()));
        EXPECT_EQ(S_OK, graph->RemoveFilter(sourceF.get()));
    }
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

}  // namespace
