// The model's closing act: after the threads, on a quiet line, what only a
// quiet filter can show, one phase each: it connects (after a refusing
// renderer, a source swapped for a wider one, settings walked through
// {0, 0}), fills to the delay without a drop notice and delivers each frame
// at the delay with its own properties, empties in order at the end of the
// stream, and gives every sample back on Stop.
#include <cstdio>

#include "tests/model/sequence_state.h"
#include "tests/rig/strandel_probe.h"

namespace model {

using harness::TestMediaType;

// Stops and empties the graph: every frame pushed so far is then below the
// floor, and the model knows nothing is connected.
void Sequence::QuietTheGraph() {
    m_closing.store(true);
    Stop();
    (void)m_stage->DisconnectOutput();  // S_FALSE when not connected
    (void)m_stage->DisconnectInput();
    m_stage->SetRefuse(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published = Published();
}

// A small frame first; with `swap` the source is then swapped for one twice
// as wide after the delay is set and before the output connects (the
// private buffers must follow it), and the renderer proposes a pitch twice
// the new width. Variable-size samples give the renderer large buffers, so
// the wider rows fit them.
ClosingPlan Sequence::DrawClosingPlan(Rng& rng) {
    ClosingPlan plan;
    plan.swap = OneIn(rng, 2);
    plan.deadWalk = OneIn(rng, 2);
    plan.refusal = OneIn(rng, 2);
    const LONG height = OneIn(rng, 2) ? 4 : 6;
    plan.shape = FrameShape{m_family.fourcc, 8, height};
    plan.buffers = 2 + static_cast<LONG>(Below(rng, 4));
    plan.delay = 1 + static_cast<LONG>(Below(rng, static_cast<uint32_t>(plan.buffers - 1)));
    Note(m_closeWorker, "closing act: {%ld, %ld}%s%s%s", static_cast<long>(plan.buffers),
         static_cast<long>(plan.delay), plan.swap ? ", source swapped for a wider one" : "",
         plan.deadWalk ? ", via {0, 0}" : "", plan.refusal ? ", a refusing renderer first" : "");
    char what[160];
    std::snprintf(what, sizeof(what), "closing act {%ld buffers, delay %ld}%s%s",
                  static_cast<long>(plan.buffers), static_cast<long>(plan.delay),
                  plan.swap ? " after the source was swapped for a wider one" : "",
                  plan.deadWalk ? " set again after {0, 0}" : "");
    plan.what = what;
    return plan;
}

// Input, settings, the swap, a refusing renderer, the output and the
// renderer's pitch; plan.shape becomes the frames the line then carries.
bool Sequence::ConnectsTheQuietLine(ClosingPlan& plan) {
    const char* what = plan.what.c_str();
    FrameShape& shape = plan.shape;
    const LONG height = shape.height;
    harness::VideoTypeOptions opts;
    opts.vih2 = m_family.vih2;
    opts.fixedSize = !plan.swap;
    opts.sampleSize = static_cast<ULONG>((plan.swap ? 1 : 4) * shape.Bytes());
    const TestMediaType first = harness::MakeVideoType(shape.fourcc, shape.width, height, opts);
    HRESULT hr = m_stage->ConnectInput(first.get());
    if (hr != S_OK) {
        Fail("%s: the input refused 0x%08lx", what, static_cast<unsigned long>(hr));
        return false;
    }
    const QUEUE_SETTINGS settings = {3, plan.buffers, plan.delay};
    if (plan.deadWalk && (WriteQueue(settings, true) != S_OK || WriteQueue({3, 0, 0}, true) != S_OK)) {
        Fail("%s: the settings were refused", what);
        return false;
    }
    if (WriteQueue(settings, true) != S_OK || WriteCopyFlags(0, true) != S_OK) {
        Fail("%s: the settings were refused", what);
        return false;
    }
    if (m_stage->Control()->SetOutputMediaType(nullptr) != S_OK) {
        Fail("%s: SetOutputMediaType(null) failed", what);
        return false;
    }
    if (plan.swap) {
        (void)m_stage->DisconnectInput();
        shape.width *= 2;
        opts.sampleSize = static_cast<ULONG>(shape.Bytes());  // the source's buffers: the new frame
        const TestMediaType second = harness::MakeVideoType(shape.fourcc, shape.width, height, opts);
        hr = m_stage->ConnectInput(second.get());
        if (hr != S_OK) {
            Fail("%s: the wider input refused 0x%08lx", what, static_cast<unsigned long>(hr));
            return false;
        }
    }
    if (plan.refusal) {
        m_stage->SetRefuse(true);
        const std::unique_ptr<TestMediaType> before = Proposal();
        const TestMediaType wider = harness::MakeVideoType(shape.fourcc, shape.width + 4, height, opts);
        const HRESULT refused = m_stage->ConnectOutput(wider.get());
        const std::unique_ptr<TestMediaType> after = Proposal();
        m_stage->SetRefuse(false);
        if (SUCCEEDED(refused)) {
            Fail("%s: the output connected to a renderer that refuses every type", what);
            (void)m_stage->DisconnectOutput();
        } else if (!SameType(before.get(), after.get())) {
            Fail("%s: the type a renderer refused became the filter's proposal", what);
        }
    }
    hr = m_stage->ConnectOutput(nullptr);
    if (hr != S_OK) {
        Fail("%s: the output refused 0x%08lx", what, static_cast<unsigned long>(hr));
        return false;
    }
    const LONG pitch = plan.swap ? 2 * shape.width : shape.width;
    const TestMediaType proposal = harness::MakeVideoType(shape.fourcc, pitch, height);
    hr = m_stage->Announce(proposal.get());
    if (hr != S_OK) {
        Fail("%s: the pitch proposal got 0x%08lx", what, static_cast<unsigned long>(hr));
        return false;
    }
    m_pitches.Rule(pitch);
    return true;
}

// delay + 6 frames, each push delivering the frame `delay` before it, none
// marked discontinuous unless it was pushed so. *ids: the frames pushed.
bool Sequence::FillsAtTheDelay(const ClosingPlan& plan, std::vector<uint32_t>* ids) {
    const char* what = plan.what.c_str();
    const LONG delay = plan.delay;
    const int frames = static_cast<int>(delay) + 6;
    for (int i = 0; i < frames && !Failed(); ++i) {
        const uint32_t id = ++m_nextId;
        Pushed pushed;
        pushed.shape = plan.shape;
        pushed.props = PropsFor(id, m_salt, false);
        pushed.copyFlags = 0;
        pushed.mark = m_changes.Read();
        {
            std::lock_guard<std::mutex> lock(m_framesMutex);
            m_frames.push_back(pushed);
        }
        (void)TakeRecent();
        m_pitches.BeginCall();
        const HRESULT hr = m_stage->Push(FrameBytes(plan.shape, id), pushed.props.AsSampleProps());
        EndCall();
        const std::vector<Out> out = TakeRecent();
        ids->push_back(id);
        Note(m_closeWorker, "push %u: 0x%08lx, %zu delivered", id, static_cast<unsigned long>(hr),
             out.size());
        std::vector<uint32_t> got, want;
        for (const Out& o : out) got.push_back(o.id);
        if (i >= delay) want.push_back((*ids)[static_cast<size_t>(i - delay)]);
        if (hr != S_OK || got != want) {
            Fail("%s: push %d (frame %u) answered 0x%08lx and delivered %s, expected %s", what,
                 i + 1, id, static_cast<unsigned long>(hr), IdList(got).c_str(),
                 IdList(want).c_str());
            return false;
        }
        for (const Out& o : out) {
            std::lock_guard<std::mutex> lock(m_framesMutex);
            if (o.discontinuity && !m_frames[o.id - 1].props.discontinuity) {
                Fail("%s: frame %u came out marked discontinuous, though filling the line drops "
                     "nothing", what, o.id);
            }
        }
    }
    return true;
}

// The private buffers as set, each holding a frame; no EC_QUALITY_CHANGE
// from filling the line.
void Sequence::FilledWithoutNotice(const ClosingPlan& plan, int noticesBefore) {
    const char* what = plan.what.c_str();
    const ALLOCATOR_PROPERTIES priv = StrandelProbe::PrivateAllocatorProperties(m_stage->Filter());
    if (priv.cBuffers != plan.buffers || priv.cbBuffer < static_cast<LONG>(plan.shape.Bytes())) {
        Fail("%s: the private buffers are %ld of %ld bytes for frames of %zu bytes", what,
             static_cast<long>(priv.cBuffers), static_cast<long>(priv.cbBuffer),
             plan.shape.Bytes());
    }
    const int notices = m_stage->QualityChangeCount();
    if (noticesBefore >= 0 && notices != noticesBefore) {
        Fail("%s: filling the delay line sent EC_QUALITY_CHANGE", what);
    }
}

// The end of the stream brings out the held frames, the last `delay`
// pushed, in order, and passes on once.
void Sequence::EmptiesInOrderAtTheEnd(const ClosingPlan& plan, const std::vector<uint32_t>& ids,
                                      int endsBefore) {
    const char* what = plan.what.c_str();
    (void)TakeRecent();
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->EndOfStream();
    EndCall();
    const std::vector<Out> tail = TakeRecent();
    std::vector<uint32_t> got, want(ids.end() - plan.delay, ids.end());
    for (const Out& o : tail) got.push_back(o.id);
    Note(m_closeWorker, "end of stream: 0x%08lx, %zu delivered", static_cast<unsigned long>(hr),
         tail.size());
    if (hr != S_OK || got != want) {
        Fail("%s: the end of the stream (0x%08lx) brought out %s of the held frames %s", what,
             static_cast<unsigned long>(hr), IdList(got).c_str(), IdList(want).c_str());
    }
    const int ends = m_stage->EndOfStreamCount();
    if (endsBefore >= 0 && ends - endsBefore != 1) {
        Fail("%s: the end of stream passed on %d times", what, ends - endsBefore);
    }
}

// Stopped: nothing held, the private buffers all free (or all gone), every
// upstream and renderer sample given back.
void Sequence::GivesEverythingBackOnStop(const ClosingPlan& plan) {
    const char* what = plan.what.c_str();
    Stop();
    if (StrandelProbe::HeldCount(m_stage->Filter()) != 0) Fail("%s: frames held after Stop", what);
    const ALLOCATOR_PROPERTIES after = StrandelProbe::PrivateAllocatorProperties(m_stage->Filter());
    const LONG free = StrandelProbe::PrivateFreeCount(m_stage->Filter());
    if (after.cBuffers > 0 && free != after.cBuffers && free != 0) {
        Fail("%s: %ld of %ld private buffers back after Stop", what, static_cast<long>(free),
             static_cast<long>(after.cBuffers));
    }
    std::string why;
    if (!m_stage->SamplesBack(&why)) Fail("%s: %s after Stop", what, why.c_str());
}

void Sequence::CloseAct(Rng& rng) {
    QuietTheGraph();
    ClosingPlan plan = DrawClosingPlan(rng);
    const LineWay way = ChooseLineWay(plan);
    if (!ConnectsTheQuietLine(plan)) return;
    const int endsBefore = m_stage->EndOfStreamCount();
    const int noticesBefore = m_stage->QualityChangeCount();
    const HRESULT hr = m_stage->Run();
    if (FAILED(hr)) {
        return Fail("%s: Run failed 0x%08lx", plan.what.c_str(), static_cast<unsigned long>(hr));
    }
    QualityRoundTrip();
    std::vector<uint32_t> ids;
    if (!FillsAtTheDelay(plan, &ids)) return;
    HeldWhereTheRendererLets(plan, way);
    FilledWithoutNotice(plan, noticesBefore);
    EmptiesInOrderAtTheEnd(plan, ids, endsBefore);
    GivesEverythingBackOnStop(plan);
}

}  // namespace model
