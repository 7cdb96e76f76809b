// The kit's transform filter and its pins, driven through COM by the
// harness: connection order and checks, allocator negotiation, the sample
// path, state changes, and the stream's control calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/transform.h"
#include "tests/harness/harness.h"

using namespace harness;

namespace {

const GUID CLSID_TestTransform = {0x1b0c5c6e, 0x2a4d, 0x4f11,
                                  {0x8e, 0x51, 0x3c, 0x7a, 0x90, 0x12, 0x34, 0x56}};

// A transform that copies each frame and records what the kit calls.
class RecordingTransform : public CTransformFilter {
public:
    RecordingTransform() : CTransformFilter(L"recording transform", nullptr, CLSID_TestTransform) {}

    // Transform's answer, whatever it copied. Tests change it between pushes: S_OK delivers the
    // frame, S_FALSE drops it, a failure goes back to the source.
    HRESULT transformResult = S_OK;
    // S_FALSE leaves a quality message unhandled, so the kit passes it upstream; S_OK ends it at
    // this filter.
    HRESULT alterQualityResult = S_FALSE;
    DWORD acceptedFourcc = kFourccYUY2;
    LONG buffersWanted = 2;
    int startStreaming = 0, stopStreaming = 0;
    // Filled only by the type, connection and buffer hooks. GetMediaType, Transform and the
    // streaming hooks leave no entry, so lists of expected calls must not name them.
    std::vector<std::string> calls;  // "CheckConnect in", "SetMediaType out", ...

    // The call is recorded before the type is judged, so refused types show up in the list too.
    HRESULT CheckInputType(const CMediaType* mt) override {
        calls.push_back("CheckInputType");
        return IsOurs(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Each side is judged alone and the two are never compared. A 32 wide input with a 64 wide
    // output therefore passes as long as both carry the accepted fourcc.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        calls.push_back("CheckTransform");
        return IsOurs(in) && IsOurs(out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type, the input's current one, at index 0. Index 1 ends the list with a success
    // code, while a negative index is an error.
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_pInput->CurrentMediaType();
        return S_OK;
    }
    // Asks for buffersWanted buffers, each holding one sample of the input type. The output
    // connection needs the input's type settled first.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        calls.push_back("DecideBufferSize");
        props->cBuffers = buffersWanted;
        props->cbBuffer = static_cast<LONG>(m_pInput->CurrentMediaType().GetSampleSize());
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = alloc->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // SetProperties can succeed and still grant less than asked, so the answer is compared
        // with the request. With 2 buffers wanted and 1 granted this fails, which makes the pin
        // turn to another allocator.
        return actual.cBuffers < props->cBuffers || actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = in->GetActualDataLength();
        // The copy happens only when both buffers exist and the output can hold all n bytes;
        // otherwise the output is left as it was. The return value does not depend on this.
        if (src && dst && n <= out->GetSize()) {
            std::memcpy(dst, src, static_cast<size_t>(n));
            // The output buffer may be larger than the frame, so its valid length has to be set
            // for the receiver to see exactly n bytes.
            out->SetActualDataLength(n);
        }
        return transformResult;
    }
    HRESULT StartStreaming() override { ++startStreaming; return S_OK; }
    HRESULT StopStreaming() override { ++stopStreaming; return S_OK; }
    HRESULT AlterQuality(Quality) override { return alterQualityResult; }
    // This hook and the three below accept everything, so among these overrides only the two type
    // checks and DecideBufferSize can turn a connection down.
    HRESULT SetMediaType(PIN_DIRECTION d, const CMediaType*) override { return Record("SetMediaType", d); }
    HRESULT CheckConnect(PIN_DIRECTION d, IPin*) override { return Record("CheckConnect", d); }
    HRESULT BreakConnect(PIN_DIRECTION d) override { return Record("BreakConnect", d); }
    HRESULT CompleteConnect(PIN_DIRECTION d, IPin*) override { return Record("CompleteConnect", d); }

private:
    // The format type and block size are tested before the cast, so a short or foreign format
    // block is never read as a VIDEOINFOHEADER. Only the fourcc counts; width and height are free.
    bool IsOurs(const CMediaType* mt) const {
        if (mt->formattype != FORMAT_VideoInfo || mt->cbFormat < sizeof(VIDEOINFOHEADER)) return false;
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biCompression ==
               acceptedFourcc;
    }
    HRESULT Record(const char* what, PIN_DIRECTION d) {
        calls.push_back(std::string(what) + (d == PINDIR_INPUT ? " in" : " out"));
        return S_OK;
    }
};

// Puts a fresh filter between the harness's source and renderer for each test, and fails the test
// if kit objects are left over at the end.
class TransformKit : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the filter exists, so TearDown compares against this count and not against
        // zero.
        before_ = CBaseObject::ObjectsActive();
        filter_ = new RecordingTransform();
        // The fixture's own reference keeps filter_ usable after the chain has gone, and TearDown
        // gives it back last.
        filter_->AddRef();
        chain_.reset(new Chain(static_cast<IBaseFilter*>(filter_)));
        ASSERT_EQ(S_OK, chain_->Status());
    }
    void TearDown() override {
        // The chain has to go before the objects are counted, since whatever it still holds of the
        // filter would show up as a leak.
        chain_.reset();
        filter_->Release();
        // Nothing of the kit outlives the filter: pins, allocators, samples.
        EXPECT_EQ(before_, CBaseObject::ObjectsActive());
    }
    void ConnectBoth() {
        ASSERT_EQ(S_OK, chain_->Connect(type_.get(), nullptr));
    }

    LONG before_ = 0;
    RecordingTransform* filter_ = nullptr;
    // Held by pointer so that TearDown can destroy it early; a plain member would live until the
    // fixture's destructor, after the count.
    std::unique_ptr<Chain> chain_;
    // The tests that push frames build them with this same fourcc and size, so the three must
    // change together.
    TestMediaType type_ = MakeVideoType(kFourccYUY2, 32, 8);
};

TEST_F(TransformKit, PinsHaveNamesIdsAndDirections) {
    struct Expect {
        IPin* pin;
        const wchar_t* name;
        const wchar_t* id;
        PIN_DIRECTION dir;
    } cases[] = {{chain_->FilterInput(), L"XForm In", L"In", PINDIR_INPUT},
                 {chain_->FilterOutput(), L"XForm Out", L"Out", PINDIR_OUTPUT}};
    for (const Expect& c : cases) {
        PIN_INFO info = {};
        ASSERT_EQ(S_OK, c.pin->QueryPinInfo(&info));
        EXPECT_STREQ(c.name, info.achName);
        EXPECT_EQ(c.dir, info.dir);
        EXPECT_EQ(static_cast<IBaseFilter*>(filter_), info.pFilter);
        // QueryPinInfo hands out a counted reference to the filter. Keeping it would keep the
        // filter alive and fail the count in TearDown.
        info.pFilter->Release();
        LPWSTR id = nullptr;
        ASSERT_EQ(S_OK, c.pin->QueryId(&id));
        EXPECT_STREQ(c.id, id);
        ComPtr<IPin> found;
        // Looking the id up again must lead back to the same pin, so QueryId and FindPin have to
        // agree. The string is freed only after this use.
        EXPECT_EQ(S_OK, filter_->FindPin(id, found.put()));
        EXPECT_EQ(c.pin, found.get());
        CoTaskMemFree(id);
    }
    ComPtr<IPin> none;
    // This is the input pin's display name, not its id "In". Lookup goes by id alone, and a miss
    // must leave the out pointer null.
    EXPECT_EQ(VFW_E_NOT_FOUND, filter_->FindPin(L"XForm In", none.put()));
    EXPECT_EQ(nullptr, none.get());
}

TEST_F(TransformKit, FilterAnswersItsInterfacesAndIdentity) {
    ComPtr<IUnknown> persist, media, base;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IPersist, persist.put_void()));
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IMediaFilter, media.put_void()));
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IBaseFilter, base.put_void()));
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer can serve
    // all three. Holding them as IUnknown lets the addresses be compared directly.
    EXPECT_EQ(persist.get(), base.get());
    EXPECT_EQ(media.get(), base.get());
    CLSID clsid = {};
    EXPECT_EQ(S_OK, filter_->GetClassID(&clsid));
    EXPECT_TRUE(clsid == CLSID_TestTransform);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IAMovieSetup, setup.put_void()));
    EXPECT_EQ(S_FALSE, setup->Register());  // no setup data: nothing registered
    EXPECT_EQ(S_FALSE, setup->Unregister());
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, filter_->QueryInterface(IID_IMemAllocator, none.put_void()));
    EXPECT_EQ(E_POINTER, filter_->QueryInterface(IID_IBaseFilter, nullptr));
    FILTER_INFO info = {};
    ASSERT_EQ(S_OK, filter_->QueryFilterInfo(&info));
    EXPECT_STREQ(L"Filter", info.achName);  // the name the chain joined us with
    ASSERT_NE(nullptr, info.pGraph);
    // QueryFilterInfo adds a reference to the graph, which the caller must release.
    info.pGraph->Release();
}

TEST_F(TransformKit, OutputNeedsAConnectedInput) {
    EXPECT_EQ(E_UNEXPECTED, chain_->ConnectOutput(type_.get()));
    EXPECT_FALSE(chain_->Renderer().IsConnected());
    // No types are offered either.
    ComPtr<IEnumMediaTypes> types;
    // Making the enumerator succeeds even without an input; it is simply empty, so Next fetches 0
    // of 1 and answers S_FALSE.
    ASSERT_EQ(S_OK, chain_->FilterOutput()->EnumMediaTypes(types.put()));
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG n = 0;
    EXPECT_EQ(S_FALSE, types->Next(1, &mt, &n));
    EXPECT_EQ(0u, n);
}

TEST_F(TransformKit, InputRefusesTypesTheFilterRefuses) {
    const TestMediaType other = MakeVideoType(kFourccYV12, 32, 8);
    EXPECT_TRUE(FAILED(chain_->ConnectInput(other.get())));
    EXPECT_FALSE(chain_->Source().IsConnected());
    // The filter's check returns a failure code, but QueryAccept reports a refused type as
    // S_FALSE.
    EXPECT_EQ(S_FALSE, chain_->FilterInput()->QueryAccept(other.get()));
    EXPECT_EQ(S_OK, chain_->FilterInput()->QueryAccept(type_.get()));
}

TEST_F(TransformKit, ConnectsInTheHooksOrderAndTriesTheRenderersTypesFirst) {
    // The renderer offers a type we refuse, then one we take.
    chain_->Renderer().SetTypes({MakeVideoType(kFourccYV12, 32, 8), MakeVideoType(kFourccYUY2, 64, 8)});
    ASSERT_EQ(S_OK, chain_->ConnectInput(type_.get()));
    // Drops what connecting the input recorded, so the list below holds the output's hooks alone.
    filter_->calls.clear();
    // With no type given, the pin works through candidates. YV12 fails CheckTransform; the 64 wide
    // YUY2 passes.
    ASSERT_EQ(S_OK, chain_->ConnectOutput(nullptr));
    // Only the acceptable renderer type reached ReceiveConnection.
    const auto attempts = chain_->Renderer().ConnectionAttempts();
    ASSERT_EQ(1u, attempts.size());
    // Width 64 identifies the renderer's type, because the input's own is 32 wide. An attempt
    // without a format block counts as 0 and fails the check.
    EXPECT_EQ(64, attempts[0]->cbFormat ? reinterpret_cast<const VIDEOINFOHEADER*>(attempts[0]->pbFormat)->bmiHeader.biWidth : 0);
    // The refused candidate was undone with BreakConnect; the filter's
    // CompleteConnect comes before the allocator is decided.
    const std::vector<std::string> expected = {
        "CheckConnect out", "CheckTransform", "BreakConnect out",
        "CheckConnect out", "CheckTransform", "SetMediaType out",
        "CompleteConnect out", "DecideBufferSize"};
    EXPECT_EQ(expected, filter_->calls);
}

TEST_F(TransformKit, AllocatorIsTheRenderersUnlessItGrantsTooLittle) {
    struct Case {
        const char* name;
        bool offer;
        LONG grantBuffers;  // 0: as asked
        bool expectRenderers;
    } cases[] = {{"offered and adequate", true, 0, true},
                 {"offered but short", true, 1, false},
                 {"not offered", false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocator is chosen while connecting, so each case needs a new connection made after
        // its settings are in place.
        chain_->Disconnect();
        chain_->Renderer().SetOfferAllocator(c.offer);
        // Fresh knobs each round keep the limit of 1 buffer in the second case from carrying over
        // to the third.
        AllocatorKnobs knobs;
        if (c.grantBuffers) knobs.maxBuffers = c.grantBuffers;
        chain_->Renderer().Allocator()->SetKnobs(knobs);
        ConnectBoth();
        const auto notified = chain_->Renderer().NotifyCalls();
        ASSERT_FALSE(notified.empty());
        // The last notification names the allocator that was settled on, so earlier ones do not
        // matter.
        EXPECT_EQ(c.expectRenderers, notified.back().ours);
        ALLOCATOR_PROPERTIES props = {};
        ASSERT_EQ(S_OK, notified.back().allocator->GetProperties(&props));
        // Holds in all three cases. In the short one the renderer grants 1 of 2, DecideBufferSize
        // fails, and the allocator used instead grants the full 2.
        EXPECT_EQ(2, props.cBuffers);
    }
}

TEST_F(TransformKit, SamplesAreTransformedDeliveredOrDroppedWithOneQualityEvent) {
    ConnectBoth();
    ASSERT_EQ(S_OK, chain_->Run());
    EXPECT_EQ(1, filter_->startStreaming);
    const std::vector<BYTE> frame = FrameBytes(kFourccYUY2, 32, 8, 7);

    SampleProps props;
    props.start = 100;
    props.stop = 200;
    props.sync = true;
    props.discontinuity = true;
    ASSERT_EQ(S_OK, chain_->Source().Push(frame, props));
    auto received = chain_->Renderer().Received();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(frame, received[0].Data());
    // The input's times and flags travel to the output sample.
    EXPECT_EQ(S_OK, received[0].timeResult);
    EXPECT_EQ(100, received[0].start);
    EXPECT_EQ(200, received[0].stop);
    EXPECT_EQ(S_OK, received[0].syncPoint);
    EXPECT_EQ(S_OK, received[0].discontinuity);

    // S_FALSE drops the frame without failing upstream; the graph hears of
    // it once until the next Pause.
    filter_->transformResult = S_FALSE;
    EXPECT_EQ(S_OK, chain_->Source().Push(frame));
    // The second drop in a row must stay silent: two frames are lost, the renderer's count remains
    // 1 and the graph has one event.
    EXPECT_EQ(S_OK, chain_->Source().Push(frame));
    EXPECT_EQ(1u, chain_->Renderer().ReceiveCount());
    EXPECT_EQ(1u, chain_->Graph().EventCount(EC_QUALITY_CHANGE));
    ASSERT_EQ(S_OK, chain_->Pause());
    // Pause has rearmed the notice, so this third drop raises the event count from 1 to 2. The
    // frame is still processed, as a paused filter accepts samples.
    EXPECT_EQ(S_OK, chain_->Source().Push(frame));
    EXPECT_EQ(2u, chain_->Graph().EventCount(EC_QUALITY_CHANGE));

    // A failure goes back upstream.
    filter_->transformResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, chain_->Source().Push(frame));

    ASSERT_EQ(S_OK, chain_->Stop());
    // Run, Pause and Stop make up one streaming session, so each hook is called once.
    EXPECT_EQ(1, filter_->stopStreaming);
    EXPECT_EQ(1, filter_->startStreaming);  // Pause from running does not restart
}

TEST_F(TransformKit, ReceiveIsRefusedWhileStoppedAndIgnoredWhileFlushing) {
    ConnectBoth();
    const std::vector<BYTE> frame = FrameBytes(kFourccYUY2, 32, 8, 1);
    EXPECT_EQ(VFW_E_WRONG_STATE, chain_->Source().Push(frame));
    ASSERT_EQ(S_OK, chain_->Run());
    ASSERT_EQ(S_OK, chain_->Source().BeginFlush());
    // S_FALSE is not a failure code: it tells the source that the sample was not taken, without
    // reporting an error.
    EXPECT_EQ(S_FALSE, chain_->Source().Push(frame));
    ASSERT_EQ(S_OK, chain_->Source().EndFlush());
    EXPECT_EQ(S_OK, chain_->Source().Push(frame));
    // Three frames were pushed, but only the one after EndFlush gets through.
    EXPECT_EQ(1u, chain_->Renderer().ReceiveCount());
}

TEST_F(TransformKit, StreamControlCallsPassDownstream) {
    ConnectBoth();
    ASSERT_EQ(S_OK, chain_->Run());
    EXPECT_EQ(S_OK, chain_->Source().NewSegment(10, 20, 1.5));
    EXPECT_EQ(S_OK, chain_->Source().BeginFlush());
    EXPECT_EQ(S_OK, chain_->Source().EndFlush());
    EXPECT_EQ(S_OK, chain_->Source().EndOfStream());
    // One entry per call and in call order, so a repeated, lost or reordered call fails the
    // comparison.
    const std::vector<StreamEvent> expected = {StreamEvent::NewSegment, StreamEvent::BeginFlush,
                                               StreamEvent::EndFlush, StreamEvent::EndOfStream};
    EXPECT_EQ(expected, chain_->Renderer().Events());
    const auto segments = chain_->Renderer().Segments();
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(10, segments[0].start);
    EXPECT_EQ(20, segments[0].stop);
    EXPECT_EQ(1.5, segments[0].rate);
}

TEST_F(TransformKit, FlushNeedsBothPinsConnected) {
    ASSERT_EQ(S_OK, chain_->ConnectInput(type_.get()));
    // Only the input is connected. A flush has to be passed on through the output, so without a
    // peer there both calls are refused.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, chain_->Source().BeginFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, chain_->Source().EndFlush());
}

TEST_F(TransformKit, ConnectionsChangeOnlyWhileStopped) {
    ConnectBoth();
    ASSERT_EQ(S_OK, chain_->Pause());
    EXPECT_EQ(VFW_E_NOT_STOPPED, chain_->FilterOutput()->Disconnect());
    ASSERT_EQ(S_OK, chain_->Stop());
    ComPtr<IPin> peer;
    // The refused Disconnect must have changed nothing: the peer and the media type are still
    // there after Stop.
    EXPECT_EQ(S_OK, chain_->FilterOutput()->ConnectedTo(peer.put()));
    EXPECT_EQ(chain_->Renderer().Pin(), peer.get());
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, chain_->FilterOutput()->ConnectionMediaType(&mt));
    EXPECT_TRUE(mt.subtype == type_->subtype);
    // ConnectionMediaType returns a copy whose format block belongs to the caller.
    FreeMediaType(mt);
    // Already connected.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, chain_->FilterOutput()->Connect(chain_->Renderer().Pin(), nullptr));
    EXPECT_EQ(S_OK, chain_->FilterOutput()->Disconnect());
    // Disconnecting an unconnected pin is no error; S_FALSE says there was nothing to undo.
    EXPECT_EQ(S_FALSE, chain_->FilterOutput()->Disconnect());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, chain_->FilterOutput()->ConnectedTo(peer.put()));
    EXPECT_EQ(nullptr, peer.get());
}

TEST_F(TransformKit, QualityMessagesGoUpstreamUnlessTheFilterHandlesThem) {
    ConnectBoth();
    ComPtr<IQualityControl> qc;
    // Quality messages travel against the stream, so a renderer sends them to the output pin it is
    // connected to.
    ASSERT_EQ(S_OK, chain_->FilterOutput()->QueryInterface(IID_IQualityControl, qc.put_void()));
    Quality q = {Famine, 900, 10, 0};
    // The test source does not handle quality: passed on, it answers E_NOTIMPL
    // or refuses the interface (VFW_E_NOT_FOUND); either way not S_OK.
    EXPECT_NE(S_OK, qc->Notify(static_cast<IBaseFilter*>(filter_), q));
    // Now AlterQuality claims the message, so Notify succeeds without needing the source to handle
    // it.
    filter_->alterQualityResult = S_OK;
    EXPECT_EQ(S_OK, qc->Notify(static_cast<IBaseFilter*>(filter_), q));
}

}  // namespace
