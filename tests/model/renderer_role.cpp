// The model's renderer: every delivered frame checked on the delivering
// thread (intact at the pitch in force, in order, not held across a flush,
// its properties as the copy flags promise), and the calls a renderer or a
// Sample Grabber callback makes back into the filter from inside Receive.
#include <set>

#include "base/comptr.h"
#include "tests/model/sequence_state.h"

namespace model {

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
    // A sample that carries a type says its layout: that pitch and no other;
    // the renderer's own rules from that frame on.
    const std::set<LONG> pitches =
        d.typedPitch > 0 ? std::set<LONG>{d.typedPitch} : m_pitches.Allowed();
    if (d.typedPitch > 0) m_pitches.RuleLayout(d.typedPitch);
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
