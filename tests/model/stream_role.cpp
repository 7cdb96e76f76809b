// The model's streaming thread: numbered frames pushed through the
// source's pin, now and then a decoder's format change on a frame, and the
// delay a steady, connected, streaming stretch must show.
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/model/delay_time.h"
#include "tests/model/sequence_state.h"

namespace model {

using harness::TestMediaType;

namespace {

// Names this thread the holder of a lock while it lives.
class HolderMark {
public:
    explicit HolderMark(std::atomic<std::thread::id>& holder) : m_holder(holder) {
        m_holder.store(std::this_thread::get_id());
    }
    ~HolderMark() { m_holder.store(std::thread::id()); }
    HolderMark(const HolderMark&) = delete;
    HolderMark& operator=(const HolderMark&) = delete;

private:
    std::atomic<std::thread::id>& m_holder;
};

}  // namespace

bool Sequence::PitchSafe(const Published& p) const {
    std::vector<LONG> inPlay;
    if (p.announced != 0) {
        inPlay.push_back(p.announced);
    } else {
        inPlay.push_back(p.outputWidth);
        if (p.recordedWidth != 0) inPlay.push_back(p.recordedWidth);
    }
    for (LONG pitch : inPlay) {
        if (pitch < p.shape.width) return false;
        if (p.shape.BytesAt(pitch) > static_cast<size_t>(p.rendererBytes)) return false;
    }
    return true;
}

std::vector<Out> Sequence::TakeRecent() {
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    std::vector<Out> out;
    out.swap(m_recent);
    return out;
}

void Sequence::StreamStep(Rng& rng) {
    PushGate::Shared lock = m_pushLock.Push();
    const Changes::Mark mark = m_changes.Read();
    const Published p = Snapshot();
    if (!p.inputConnected) {
        lock.unlock();
        m_run.open = false;
        m_streamWorker.Step("idle: input not connected");
        if (!m_options.singleThread) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
    }
    if (p.outputConnected && p.state != State_Stopped && OneIn(rng, 48)) {
        StreamFormatChange(rng, p);
        return;
    }
    const uint32_t id = ++m_nextId;
    Pushed pushed;
    pushed.shape = p.shape;
    pushed.props = PropsFor(id, m_salt, false);
    pushed.mark = mark;
    pushed.copyFlags = m_copyFlags.load();
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        m_frames.push_back(pushed);
    }
    if (!mark.quiet) {
        m_run.open = false;
    } else if (!m_run.open || m_run.generation != mark.generation) {
        m_run = Stretch();
        m_run.open = true;
        m_run.generation = mark.generation;
        const QUEUE_SETTINGS q = ReadQueue(m_stage->Status());
        m_run.buffers = q.lBufferCount;
        m_run.delay = q.lDelay;
        STRANDEL_STATS held = {};
        held.cbSize = sizeof(held);
        if (SUCCEEDED(m_stage->Stats()->GetStats(&held))) m_run.heldAtStart = held.lHeld;
        m_run.applies = p.inputConnected && p.outputConnected && p.state != State_Stopped &&
                        !p.ended && PitchSafe(p) && ValidPair(q.lBufferCount, q.lDelay) &&
                        !DelayInTimeSet(m_stage->Base());
    }
    (void)TakeRecent();  // deliveries of earlier pushes were checked as they came
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->Push(FrameBytes(p.shape, id), pushed.props.AsSampleProps());
    EndCall();
    m_lastReturned.store(id);
    const std::vector<Out> out = TakeRecent();
    lock.unlock();
    Note(m_streamWorker, "push %u (%ldx%ld): 0x%08lx, %zu delivered", id, static_cast<long>(p.shape.width),
         static_cast<long>(p.shape.height), static_cast<unsigned long>(hr), out.size());
    if (id % 256 == 0) {
        m_forgets.fetch_add(1);
        m_stage->ForgetRecords();
    }
    if (!m_changes.Unchanged(mark) || hr != S_OK || !m_run.open) {
        m_run.open = false;
        return;
    }
    m_run.ids.push_back(id);
    const size_t k = m_run.ids.size();
    const size_t delay = static_cast<size_t>(m_run.delay);
    const size_t warmUp = static_cast<size_t>(m_run.buffers) + delay + 1 +
                          static_cast<size_t>(std::max<LONG>(m_run.heldAtStart, 0));
    if (!m_run.applies || k <= warmUp) return;
    const uint32_t want = m_run.ids[k - 1 - delay];
    if (out.size() != 1 || out[0].id != want) {
        std::vector<uint32_t> got;
        for (const Out& o : out) got.push_back(o.id);
        STRANDEL_STATS st = {};
        st.cbSize = sizeof(st);
        (void)m_stage->Stats()->GetStats(&st);  // for the message only; zeros if it fails
        Fail("delay line: %zu frames into a steady stretch at {%ld buffers, delay %ld}, connected "
             "and streaming, the push of frame %u delivered %s instead of frame %u (dropped so "
             "far: delay lowered %lld, line emptied %lld, no buffer %lld, did not fit %lld, "
             "refused %lld; held %ld; pitch %ld)",
             k, static_cast<long>(m_run.buffers), static_cast<long>(m_run.delay), id,
             IdList(got).c_str(), want, static_cast<long long>(st.llDroppedDelayLowered),
             static_cast<long long>(st.llDroppedLineEmptied),
             static_cast<long long>(st.llDroppedNoBuffer),
             static_cast<long long>(st.llDroppedDidNotFit),
             static_cast<long long>(st.llDroppedCopyRefused), static_cast<long>(st.lHeld),
             static_cast<long>(st.lRendererPitch));
    }
    (void)rng;
}

// A decoder's resolution change, from the stream thread as decoders make
// it: the input's QueryAccept first, then the new type on the frame it
// sends (or the unchanged type again, which must change nothing). Only to
// frames the source's buffers hold. Announcers and recorders of output
// types wait meanwhile, so the model knows which pitch came last: a
// change the filter follows makes the new picture's own width the pitch.
void Sequence::StreamFormatChange(Rng& rng, const Published& p) {
    FrameShape next = p.shape;
    next.width = OneIn(rng, 2) ? 8 : 16;
    next.height = OneIn(rng, 2) ? 4 : 6;
    next.source = OneIn(rng, 2) ? p.shape.source : SourceRect(rng, next.width, next.height);
    if (next.Bytes() > static_cast<size_t>(p.sourceBytes)) return;
    // Skipped while an announcer or a recorder is at work (a plain try: the
    // sanitizer sees timed locks of this mutex as no lock at all).
    std::unique_lock<std::timed_mutex> output(m_outputMutex, std::defer_lock);
    if (!output.try_lock()) return;
    const HolderMark holder(m_outputHolder);
    Changes::Scope scope(m_changes);
    m_run.open = false;
    harness::VideoTypeOptions opts;
    opts.vih2 = m_family.vih2;
    opts.sampleSize = static_cast<ULONG>(next.Bytes());
    opts.rcSource = next.source;
    const TestMediaType type = harness::MakeVideoType(next.fourcc, next.width, next.height, opts);
    IPin* in = m_stage->Filter()->GetPin(0);
    const HRESULT asked = in->QueryAccept(type.get());
    const uint32_t id = ++m_nextId;
    Pushed pushed;
    pushed.shape = next;
    pushed.props = PropsFor(id, m_salt, false);
    pushed.mark = m_changes.Read();
    pushed.copyFlags = m_copyFlags.load();
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        m_frames.push_back(pushed);
    }
    const bool changes = !next.SamePicture(p.shape);
    harness::SampleProps props = pushed.props.AsSampleProps();
    props.mediaType = type.get();
    (void)TakeRecent();
    const uint64_t token = m_pitches.Offer(next.width);
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->Push(FrameBytes(next, id), props);
    EndCall(true);
    m_lastReturned.store(id);
    // Followed or not, the input's connection says (the stream thread is
    // the only one that may change it now).
    AM_MEDIA_TYPE now = {};
    bool followed = false;
    if (SUCCEEDED(in->ConnectionMediaType(&now))) {
        const TestMediaType owned(now);
        harness::FreeMediaTypeContents(&now);
        followed = changes && ConnectedShape(owned, next.fourcc).SamePicture(next);
    }
    if (followed) {
        // The change forgot the renderer's pitch; a typed buffer the
        // renderer handed out since (inside the push) may have given it one
        // again. Announcers, recorders and connections wait for this thread.
        const LONG laidOut = RendererPitch(m_stage->Control());
        PublishFollowedChange(next, laidOut);
        m_pitches.RuleAtCallEnd(laidOut != 0 ? laidOut : next.width);
    }
    // Offered until here: a frame the line held comes out of the new picture
    // on another thread (a drain) once the push has returned.
    m_pitches.Settle(next.width, false, token);
    Note(m_streamWorker, "push %u with a %s type %ldx%ld (asked 0x%08lx): 0x%08lx, %s", id,
         changes ? "new" : "the same", static_cast<long>(next.width),
         static_cast<long>(next.height), static_cast<unsigned long>(asked),
         static_cast<unsigned long>(hr), followed ? "followed" : "not followed");
    (void)TakeRecent();  // checked as they came
    if (hr == VFW_E_INVALIDMEDIATYPE && (followed || !changes)) {
        Fail("a sample's type was refused (VFW_E_INVALIDMEDIATYPE), yet %s",
             changes ? "the input follows it" : "it is the input's own");
    }
}

void Sequence::PublishFollowedChange(const FrameShape& next, LONG laidOut) {
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.shape = next;
    m_published.outputWidth = next.width;
    m_published.announced = laidOut;
    m_published.recordedWidth = 0;
    // The next output connection sizes its buffers by the new type's
    // samples; this one keeps the buffers it has.
    m_published.inputRendererBytes = static_cast<LONG>(next.Bytes());
}

}  // namespace model
