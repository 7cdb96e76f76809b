// Windows' renderers and decoders in Wine's filter graph manager: the test
// kit's decoder-like source (cropped coded frames, its type on every
// sample, a resolution change) into this build's CStrandel into the kit's
// VMR-like renderer (its stride proposed while connecting and on the first
// sample, the new picture at its stride after the change, a surface switch
// by the sample's type alone). Wine's own parts show none of this. Every
// frame is checked at the pitch in force for it; none is lost.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "tests/harness/vmr_like.h"
#include "tests/rig/strandel_rig.h"

namespace {

using harness::DecoderLike;
using harness::VmrLike;

struct PartsCase {
    const char* name;
    DWORD fourcc;
    LONG delay;
};

const PartsCase kCases[] = {
    {"Yuy2AtOnce", harness::kFourccYUY2, 0},
    {"Yv12Delayed", harness::kFourccYV12, 2},
};

class WindowsParts : public testing::TestWithParam<PartsCase> {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(WindowsParts, EveryFrameAtTheRenderersLayout) {
    const PartsCase& c = GetParam();
    constexpr ULONG kRoom = 128 * 48 * 2;
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.put_void()),
              S_OK);
    ComPtr<IMediaControl> media;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, media.put_void()), S_OK);
    ComPtr<IMediaFilter> clockless;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, clockless.put_void()), S_OK);
    ASSERT_EQ(clockless->SetSyncSource(nullptr), S_OK);

    rig::FilterHandle strandel;
    ComPtr<harness::TestSource> source = harness::TestSource::Create();
    harness::SourceConfig config = source->Config();
    config.useOwnAllocator = true;
    source->SetConfig(config);
    ComPtr<harness::TestRenderer> renderer = harness::TestRenderer::Create();
    const std::shared_ptr<VmrLike> vmr = VmrLike::Attach(renderer.get(), 64, kRoom);
    DecoderLike decoder(source.get(), c.fourcc, 40, 20, kRoom);  // coded 48 x 32
    ASSERT_EQ(graph->AddFilter(source.get(), L"decoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(strandel.base(), L"strandel"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.get(), L"vmr"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->Pin(), strandel->GetPin(0), decoder.Type().get()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(strandel->GetPin(1), renderer->Pin(), nullptr), S_OK);
    if (c.delay > 0) {
        const QUEUE_SETTINGS q = {3, c.delay + 1, c.delay};
        ASSERT_EQ(strandel.Status()->SetStatus(&q, sizeof(q), STATUSITEM_QUEUESETTINGS), S_OK);
    }
    ASSERT_EQ(media->Run(), S_OK);

    // What was sent, in order, with the coded frame's size.
    struct Sent {
        LONG w, h;
        std::vector<BYTE> bytes;
    };
    std::vector<Sent> sent;
    uint32_t seed = 0;
    const auto push = [&] {
        ASSERT_EQ(decoder.Push(++seed), S_OK);
        const BITMAPINFOHEADER* bih = decoder.Type().Bitmap();
        sent.push_back({bih->biWidth, bih->biHeight, decoder.Frame(seed)});
    };
    for (int i = 0; i < 4; ++i) push();
    vmr->SwitchSurface(48);  // the packed layout, then back to the stride
    push();
    vmr->SwitchSurface(64);
    push();
    ASSERT_EQ(decoder.ChangeResolution(72, 36, kRoom), S_OK);  // coded 80 x 48
    for (int i = 0; i < 5; ++i) push();
    ASSERT_EQ(source->EndOfStream(), S_OK);  // the frames held come out

    const std::vector<harness::ReceivedSample> got = renderer->Received();
    ASSERT_EQ(got.size(), sent.size());
    const std::vector<LONG> pitches = harness::PitchesInForce(got, 48);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(rig::Unlaid(c.fourcc, sent[i].w, sent[i].h, got[i].buffer, pitches[i]),
                  sent[i].bytes)
            << "frame " << i << " at pitch " << pitches[i];
    }
    EXPECT_EQ(pitches.front(), 64);   // the stride, from the first frame
    EXPECT_EQ(pitches.back(), 128);   // the stride for the new picture
    STRANDEL_STATS stats = {};
    stats.cbSize = sizeof(stats);
    ASSERT_EQ(strandel.Stats()->GetStats(&stats), S_OK);
    EXPECT_EQ(stats.llDelivered, static_cast<LONGLONG>(sent.size()));
    // Held once each, in the VMR's buffers or (past a change) private copies.
    if (c.delay > 0) {
        EXPECT_EQ(stats.llHeldInRenderer + stats.llHeldPrivately,
                  static_cast<LONGLONG>(sent.size()));
        EXPECT_GT(stats.llHeldInRenderer, 0);
    }

    // Results ignored: each step only takes apart what this test built.
    (void)media->Stop();
    (void)graph->Disconnect(renderer->Pin());
    (void)graph->Disconnect(strandel->GetPin(1));
    (void)graph->Disconnect(strandel->GetPin(0));
    (void)graph->Disconnect(source->Pin());
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(renderer.get()), strandel.base(),
                           static_cast<IBaseFilter*>(source.get())}) {
        (void)graph->RemoveFilter(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsParts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PartsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
