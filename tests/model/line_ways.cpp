// The two ways the delay line runs, as the closing act shows them: with
// the renderer's buffers enough for the whole delay (each frame written
// once into the buffer it goes out in), and with fewer (the frames beyond
// what they hold kept in private copies). The draw is the act's own, from
// the seed, so the rest of the sequence draws as it did.
//
// Once the quiet line has filled and run at the delay, every frame pushed
// was held exactly once, one way or the other; where the stage could bound
// the renderer's buffers, which way is known too: a renderer that needs
// two buffers of its own leaves the line G - 2 of the G it granted.
#include "tests/model/sequence_state.h"

namespace model {

namespace {

STRANDEL_STATS ReadCounts(Stage& stage) {
    STRANDEL_STATS s = {};
    s.cbSize = sizeof(s);
    if (stage.Stats()->GetStats(&s) != S_OK) s.cbSize = 0;
    return s;
}

}  // namespace

LineWay Sequence::ChooseLineWay(const ClosingPlan& plan) {
    Rng rng(m_options.seed * 104729 + 17);
    LineWay way;
    // Half the acts: fewer than the delay and the renderer's two need.
    if (OneIn(rng, 2)) way.limit = 2 + static_cast<LONG>(Below(rng, static_cast<uint32_t>(plan.delay)));
    way.limited = m_stage->LimitRendererBuffers(way.limit);
    way.before = ReadCounts(*m_stage);
    Note(m_closeWorker, "closing act: the renderer grants %s", way.limit > 0 ? "fewer" : "enough");
    return way;
}

void Sequence::HeldWhereTheRendererLets(const ClosingPlan& plan, const LineWay& way) {
    const char* what = plan.what.c_str();
    const STRANDEL_STATS now = ReadCounts(*m_stage);
    if (now.cbSize != sizeof(now) || way.before.cbSize != sizeof(now)) {
        return Fail("%s: GetStats failed", what);
    }
    const LONGLONG inRenderer = now.llHeldInRenderer - way.before.llHeldInRenderer;
    const LONGLONG privately = now.llHeldPrivately - way.before.llHeldPrivately;
    const LONGLONG pushed = plan.delay + 6;  // FillsAtTheDelay's frames
    if (inRenderer + privately != pushed) {
        return Fail("%s: %lld frames held in renderer buffers and %lld in private copies, of %lld "
                    "pushed", what, inRenderer, privately, pushed);
    }
    if (!way.limited) return;
    const LONG granted = now.lOutputBuffers;
    const LONG room = granted > 2 ? granted - 2 : 0;
    if (way.limit > 0 && granted > way.limit) {
        return Fail("%s: %ld renderer buffers taken, %ld granted at most", what,
                    static_cast<long>(granted), static_cast<long>(way.limit));
    }
    if (way.limit == 0 && granted < plan.delay + 2) {
        return Fail("%s: %ld renderer buffers for a delay of %ld", what, static_cast<long>(granted),
                    static_cast<long>(plan.delay));
    }
    const bool allThere = room >= plan.delay;
    const bool wayRight = allThere ? privately == 0 && now.dwLineMode == STRANDEL_LINE_RENDERER
                          : room == 0 ? inRenderer == 0 && now.dwLineMode == STRANDEL_LINE_PRIVATE
                                      : inRenderer > 0 && privately > 0;
    if (!wayRight) {
        Fail("%s: %ld renderer buffers granted, room for %ld of %ld frames held, yet %lld held "
             "there and %lld in private copies (line mode %lu)",
             what, static_cast<long>(granted), static_cast<long>(room),
             static_cast<long>(plan.delay), inRenderer, privately,
             static_cast<unsigned long>(now.dwLineMode));
    }
}

}  // namespace model
