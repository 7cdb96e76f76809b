// The model's renderer: every delivered frame checked on the delivering
// thread (intact at the pitch in force, in order, not held across a flush,
// its properties as the copy flags promise), and the calls a renderer or a
// Sample Grabber callback makes back into the filter from inside Receive.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/comptr.h"
#include "tests/model/sequence_state.h"

namespace model {

using harness::TestMediaType;

void Sequence::OnHandOut(IMediaSample* sample) {
    if (!m_stage->RendererTyped(sample)) return;
    const std::optional<TestMediaType> layout = SampleType(sample);
    if (!layout || layout->Bitmap() == nullptr) return;
    const bool ofThePicture = DescribesShape(*layout, Snapshot().shape);
    m_pitches.HandedOut(layout->Bitmap()->biWidth, ofThePicture);
    // A layout of another picture than the input's (the renderer answering
    // a type the filter put on a sample, which may be a recorded type of
    // another format): the filter drops the frame rather than write it
    // there, a loss the line may show.
    if (!ofThePicture) {
        const Changes::Scope loss(m_changes);  // begun and ended: the stretch it falls in closes
    }
    // Now and then the delivering thread is held here, the layout in hand,
    // so a flush on the graph thread may overtake its frame.
    if (!m_options.singleThread && m_typedHandOuts.fetch_add(1) % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::set<LONG> Sequence::PitchesFor(IMediaSample* sample, const Delivery& d) {
    if (d.typedPitch > 0 && m_stage->RendererTyped(sample)) {
        // The renderer's own layout for the buffer it handed out: that
        // pitch and no other, and the renderer's pitch from this frame on.
        m_pitches.RuleLayout(d.typedPitch);
        std::lock_guard<std::mutex> state(m_mutex);
        m_published.announced = d.typedPitch;
        return {d.typedPitch};
    }
    std::set<LONG> allowed = m_pitches.Allowed();
    if (d.typedPitch == 0) return allowed;
    // The filter's own type on the first frame after a change says the
    // pitch it wrote at, which must be the one in force, or the renderer's
    // layout it followed and shows now.
    if (!m_pitches.ShowUnseen(d.typedPitch) && allowed.count(d.typedPitch) == 0) {
        std::string inForce;
        for (LONG p : allowed) inForce += " " + std::to_string(p);
        Fail("frame %u carries the filter's type at a pitch of %ld, not one in force {%s }", d.id,
             static_cast<long>(d.typedPitch), inForce.c_str());
    }
    return {d.typedPitch};
}

void Sequence::OnDelivery(IMediaSample* sample) {
    const Delivery d = Inspect(sample);
    m_checked.fetch_add(1);
    Pushed f;
    bool known = false;
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        if (d.id >= 1 && d.id <= m_frames.size()) {
            f = m_frames[d.id - 1];
            known = true;
        }
    }
    const std::set<LONG> pitches = PitchesFor(sample, d);
    std::string why;
    if (!known) {
        Fail("a buffer holding no frame pushed was delivered (unwritten, or foreign bytes): "
             "first word %u", d.id);
    } else {
        LONG pitch = 0;
        if (!IntactAtOneOf(d, f.shape, pitches, &pitch, &why)) Fail("%s", why.c_str());
        if (d.id <= m_floor.load()) {
            Fail("frame %u was held when a flush, a stop or an end of stream finished, and came "
                 "out after it", d.id);
        }
        if (m_changes.Unchanged(f.mark) && !PropsAsPromised(d, f.props, f.copyFlags, &why)) {
            Fail("%s (copy flags %lu)", why.c_str(), static_cast<unsigned long>(f.copyFlags));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        if (known) {
            if (d.id <= m_lastDelivered) {
                Fail("frame %u was delivered after frame %u (out of order, twice, or a buffer the filter did not write)", d.id,
                     m_lastDelivered);
            }
            if (d.id > m_lastDelivered) m_lastDelivered = d.id;
        }
        m_recent.push_back({d.id, d.discontinuity});
    }
    if (m_closing.load()) return;
    Rng rng(m_options.seed * 7919 + static_cast<uint64_t>(m_hookCalls.fetch_add(1)));
    if (OneIn(rng, 12)) RendererCall(rng);
}

// Calls a renderer or a Sample Grabber callback makes from inside Receive.
void Sequence::RendererCall(Rng& rng) {
    switch (Below(rng, 5)) {
        case 0: {
            const QUEUE_SETTINGS q = {3, static_cast<LONG>(Below(rng, 6)),
                                      static_cast<LONG>(Below(rng, 5))};
            (void)WriteQueue(q, false);  // checked inside; skipped when another writes
            break;
        }
        case 1: {
            const QUEUE_SETTINGS q = ReadQueue(m_stage->Status());
            if (!ValidPair(q.lBufferCount, q.lDelay)) {
                Fail("GetStatus (inside Receive) read an invalid pair {%ld, %ld}",
                     static_cast<long>(q.lBufferCount), static_cast<long>(q.lDelay));
            }
            break;
        }
        case 2: {
            STRANDEL_STATS stats = {};
            stats.cbSize = sizeof(stats);
            if (m_stage->Stats()->GetStats(&stats) != S_OK) Fail("GetStats failed inside Receive");
            break;
        }
        case 3:
            (void)AnnouncePitch(rng, false);  // checked inside
            break;
        default: {
            ComPtr<IQualityControl> qc;
            if (SUCCEEDED(m_stage->Filter()->GetPin(1)->QueryInterface(IID_IQualityControl,
                                                                       qc.put_void()))) {
                const Quality q = {Famine, 800, -20000, 0};
                // Result ignored: upstream may take it or not; only the sink is checked.
                (void)qc->Notify(m_stage->Base(), q);
            }
            break;
        }
    }
}

}  // namespace model
