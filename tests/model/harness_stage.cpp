// The model's stage over the shared rig: the harness's source, graph and
// renderer, in every tree; and the same with the renderer behaving as a
// VMR does on Windows (vmr_like.h): its stride proposed while the
// allocator is agreed and put on the first sample it hands out, and a new
// picture answered with that picture at its stride on the next sample.
#include <memory>
#include <optional>

#include "tests/harness/test_allocator.h"
#include "tests/harness/vmr_like.h"
#include "tests/model/stage.h"
#include "tests/rig/strandel_rig.h"

namespace model {
namespace {

// A VMR's stride: every picture a sequence sends (8 or 16 wide) goes on a
// wider surface.
constexpr LONG kVmrStrideAlign = 32;
// Its surfaces: the largest frame a sequence sends (RGB32, 6 lines) at the
// widest pitch it proposes or the VMR gives (32), so a surface the VMR
// types for any picture holds it.
constexpr LONG kVmrSurfaceBytes = 4 * 32 * 6;

class HarnessStage final : public Stage {
public:
    // strideAlign 0: the plain renderer; else a VMR's stride alignment.
    explicit HarnessStage(LONG strideAlign = 0) : m_rig(MakeOptions()) {
        if (strideAlign > 0) {
            m_vmr = harness::VmrLike::Attach(m_rig.renderer(), strideAlign, kVmrSurfaceBytes);
        }
    }

    CStrandel* Filter() const override { return m_rig.filter(); }
    IBaseFilter* Base() const override { return m_rig.base(); }
    IVLStatus* Status() const override { return m_rig.status(); }
    IStrandel* Control() const override { return m_rig.control(); }
    IStrandelStats* Stats() const override { return m_rig.stats(); }
    HRESULT Assemble() override { return S_OK; }  // the rig's graph holds all three
    bool LimitRendererBuffers(LONG count) override {
        harness::AllocatorKnobs knobs = m_rig.renderer()->Allocator()->Knobs();
        knobs.maxBuffers = count > 0 ? std::optional<LONG>(count) : std::nullopt;
        m_rig.renderer()->Allocator()->SetKnobs(knobs);
        return true;
    }

    HRESULT ConnectInput(const AM_MEDIA_TYPE* mt) override { return m_rig.ConnectInput(mt); }
    HRESULT DisconnectInput() override { return m_rig.DisconnectInput(); }
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* mt) override { return m_rig.ConnectOutput(mt); }
    HRESULT DisconnectOutput() override { return m_rig.DisconnectOutput(); }

    // The harness's graph has no control of its own: each filter is told,
    // downstream first, as a graph manager does.
    HRESULT Stop() override {
        // Results ignored: the harness's filters always stop.
        (void)m_rig.renderer()->Stop();
        // Kept, not returned at once, so that the source is stopped even when the filter's Stop
        // fails.
        const HRESULT hr = m_rig.base()->Stop();
        (void)m_rig.source()->Stop();
        return hr;
    }
    HRESULT Pause() override {
        (void)m_rig.renderer()->Pause();  // always S_OK
        // By now the renderer is paused and can take samples; the source comes last, so nothing is
        // pushed into a filter that is not ready. If the filter fails, the source is left alone
        // and the renderer stays paused.
        const HRESULT hr = m_rig.base()->Pause();
        if (FAILED(hr)) return hr;
        return m_rig.source()->Pause();  // recommits its allocator
    }
    HRESULT Run() override {
        // Goes through Pause even when already paused, so Run can be called from the stopped state
        // too.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
        (void)m_rig.renderer()->Run(0);  // always S_OK
        // Downstream first again, with the same start time of 0 for all three filters.
        const HRESULT run = m_rig.base()->Run(0);
        if (FAILED(run)) return run;
        return m_rig.source()->Run(0);
    }

    // This call and the three after it enter at the source, so they reach the filter from upstream
    // as streaming calls do.
    HRESULT BeginFlush() override { return m_rig.source()->BeginFlush(); }
    HRESULT EndFlush() override { return m_rig.source()->EndFlush(); }
    HRESULT EndOfStream() override { return m_rig.source()->EndOfStream(); }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        return m_rig.source()->NewSegment(start, stop, rate);
    }

    void SetRefuse(bool refuse) override {
        if (m_vmr) {
            m_vmr->SetRefusing(refuse);
            return;
        }
        if (refuse) {
            m_rig.renderer()->SetAccept([](const AM_MEDIA_TYPE&) { return S_FALSE; });
        } else {
            m_rig.renderer()->SetAccept([](const AM_MEDIA_TYPE&) { return S_OK; });
        }
    }
    void SetReceiveHook(std::function<void(IMediaSample*)> hook) override {
        m_rig.renderer()->SetReceiveHook(std::move(hook));
    }
    void SetHandOutHook(std::function<void(IMediaSample*)> hook) override {
        harness::TestAllocator* allocator = m_rig.renderer()->Allocator();
        harness::AllocatorKnobs knobs = allocator->Knobs();
        knobs.whileHandingOut = std::move(hook);
        allocator->SetKnobs(knobs);
    }
    HRESULT Announce(const AM_MEDIA_TYPE* mt) override { return m_rig.renderer()->AnnounceFormat(mt); }
    bool RendererTyped(IMediaSample* sample) const override {
        const ComPtr<harness::TestSample> own = harness::TestSample::From(sample);
        return own && own->TypedByAllocator();
    }
    LONG RendererBufferFloor() const override { return m_vmr ? kVmrSurfaceBytes : 0; }
    int EndOfStreamCount() const override { return m_rig.renderer()->EndOfStreamCount(); }
    int QualityChangeCount() const override {
        return static_cast<int>(m_rig.graph()->EventCount(EC_QUALITY_CHANGE));
    }

    HRESULT Push(const std::vector<BYTE>& bytes, const harness::SampleProps& props) override {
        return m_rig.source()->Push(bytes, props);
    }
    void ForgetRecords() override { m_rig.renderer()->ClearRecords(); }

    // Call this once all samples should be back, since one still in use counts as outstanding.
    // Both allocators are checked for samples still held and for samples released more often than
    // they were taken. The first problem found is named in *why, which stays untouched when the
    // result is true.
    bool SamplesBack(std::string* why) const override {
        if (m_rig.source()->OwnAllocator()->Outstanding() != 0) {
            *why = "upstream samples not given back";
        } else if (m_rig.source()->OwnAllocator()->OverReleases() != 0) {
            *why = "upstream samples released too often";
        } else if (m_rig.renderer()->Allocator()->Outstanding() != 0) {
            *why = "renderer samples not given back";
        } else if (m_rig.renderer()->Allocator()->OverReleases() != 0) {
            *why = "renderer samples released too often";
        } else {
            return true;
        }
        return false;
    }

    void TearDown() override {
        m_rig.renderer()->SetReceiveHook(nullptr);
        SetHandOutHook(nullptr);
        m_rig.TearDown();
    }

private:
    // Static because the constructor calls it to build m_rig, before the object has any
    // initialised member to use.
    static rig::RigOptions MakeOptions() {
        rig::RigOptions options;
        options.sourceBuffers = 3;
        options.makePins = false;
        return options;
    }

    rig::Rig m_rig;
    std::shared_ptr<harness::VmrLike> m_vmr;  // null: the plain renderer
};

}  // namespace

std::unique_ptr<Stage> MakeHarnessStage() { return std::make_unique<HarnessStage>(); }
std::unique_ptr<Stage> MakeVmrLikeStage() { return std::make_unique<HarnessStage>(kVmrStrideAlign); }

}  // namespace model
