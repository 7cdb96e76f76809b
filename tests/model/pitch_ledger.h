// The pitch in force for the delivered frames, as the model knows it.
//
// The filter lays every frame out at one pitch: the renderer's accepted
// proposal or the layout of the buffer it handed out, else the output
// type's width. A change made on another thread (a proposal, a recorded
// type, a connection) may land while a frame is on its way, so a frame
// delivered inside a call that delivers (a push, an end of stream, a new
// segment) may be at any pitch that ruled since that call began, or at one
// offered meanwhile and not yet settled; at no other. Any pitch used earlier
// in the sequence is not good enough.
//
// A renderer's typed buffer is followed inside the delivery, before the
// model sees it. A change another thread ruled or offered during that call
// may have landed before or after it; then, until a change offered after it
// settles, both stay allowed. Where nothing raced it, its pitch alone rules.
//
// A typed buffer the filter keeps, holding a frame of its delay line, goes
// out after the frames held before it, which the renderer still reads at
// the pitch it last saw: its layout rules once that frame comes out, or
// once the filter shows it on a frame of its own (its type on the first
// frame it writes at that pitch, as when a flush took the typed buffer).
// A pitch that ruled while it was kept is what the filter writes at once
// it is out; the renderer reads the layout of the kept frame until the
// filter's type on a frame shows it that pitch. Where the order of the
// changes since it was handed out is not known (another thread's change
// raced a delivery), any of the pitches that ruled since may be the one
// the filter writes at. A frame written at such a pitch, in a call under
// way when another change rules, may still come out with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/platform.h"

namespace model {

class PitchLedger {
public:
    // `pitch` rules from now on (a change nothing else runs beside).
    void Rule(LONG pitch);
    // The calling thread's call (BeginCall) made `pitch` rule, no other
    // thread offering a change beside it: it rules alone, unless another
    // thread's delivery followed a renderer's layout since the call began.
    void RuleAtCallEnd(LONG pitch);
    // A change that may make `pitch` rule is under way; Settle ends it, and
    // `ruled` says whether it now rules. The token ties the two.
    uint64_t Offer(LONG pitch);
    void Settle(LONG pitch, bool ruled, uint64_t token);
    // A delivery on this thread carried the renderer's layout `pitch`,
    // which the filter follows from that frame on.
    void RuleLayout(LONG pitch);
    // The renderer handed this thread, inside its call, a buffer with its
    // layout `pitch` (ofThePicture: for the input's picture, one the filter
    // must follow): allowed on this thread until the frame comes out
    // (RuleLayout) or the call ends.
    void HandedOut(LONG pitch, bool ofThePicture);
    // The calling thread begins a call during which frames may be delivered.
    void BeginCall();
    // Its call returned, the renderer's pitch now `rendererPitch` (0
    // none). A layout handed out whose frame has not come out (the line
    // holds it, a flush overtook it, it did not fit) was followed if it is
    // that pitch: then it is held, and rules when ShowUnseen or
    // RuleLayout has it.
    struct CallEnd {
        LONG handedOut = 0;         // the layout whose frame never came out; 0 none
        bool ofThePicture = false;  // as HandedOut had it
        bool ruled = false;         // it was followed and rules
        bool raced = false;         // another thread changed or offered a pitch meanwhile
    };
    CallEnd EndCall(LONG rendererPitch);
    // A delivered frame carries the filter's own type at `pitch`: if that
    // is a pitch the filter writes at which the renderer has not seen (a
    // layout handed out whose frame is not out, or what ruled while it was
    // kept), it rules from this frame on, and true.
    bool ShowUnseen(LONG pitch);
    // The pitches a frame delivered now, on this thread, may be at: those
    // since the call this thread began (every one, on a thread that began
    // none), and those offered.
    std::set<LONG> Allowed() const;

    // A change of the renderer's pitch under way while it lives, one that
    // rules nothing itself (a connection rules its own pitch): it races
    // every call that ends meanwhile.
    class Pending {
    public:
        explicit Pending(PitchLedger& ledger) : m_ledger(ledger), m_token(ledger.Offer(0)) {}
        ~Pending() { m_ledger.Settle(0, false, m_token); }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

    private:
        PitchLedger& m_ledger;
        const uint64_t m_token;
    };

private:
    // An offer from another thread than this one is under way.
    bool OfferedElsewhere() const;
    // A layout handed out when `ruled` pitches had ruled, its frame not
    // out; m_mutex held.
    void KeepLayout(LONG pitch, uint64_t ruled);
    // RuleLayout's work; m_mutex held.
    void RuleLayoutHeld(LONG pitch);
    // `pitch` rules: appended and counted; m_mutex held.
    void Ruled(LONG pitch);
    // The pitches that ruled after `ruled` pitches had; m_mutex held.
    std::set<LONG> RuledSince(uint64_t ruled) const;
    // What the renderer has not seen is seen or overtaken: a call under way
    // may still show it (ShowUnseen). m_mutex held.
    void ForgetUnshown();
    // `pitch` rules after what this thread's call saw; raced, the pitches
    // since the call began may be in force beside it. m_mutex held.
    void RuleFromCall(LONG pitch, bool raced);

    mutable std::mutex m_mutex;    // guards everything below
    std::vector<LONG> m_history;   // the pitches that ruled, in order
    std::vector<std::pair<LONG, std::thread::id>> m_offered;  // and who offered each
    uint64_t m_epoch = 0;          // bumped by each RuleLayout
    uint64_t m_ruled = 0;          // bumped by each pitch that rules
    // The latest pitches that ruled, each with m_ruled once it had.
    std::deque<std::pair<uint64_t, LONG>> m_rulings;
    // While set, the history from m_ambiguousFrom on may all be in force.
    bool m_ambiguous = false;
    size_t m_ambiguousFrom = 0;
    // The last renderer's layout handed out for the input's picture whose
    // frame has not come out (the line keeps it, or a flush took it): not
    // yet what the renderer reads; 0 none. And m_ruled when handed out.
    LONG m_heldLayout = 0;
    uint64_t m_heldRuled = 0;
    // What the filter may write at, ruled while that buffer was kept, which
    // the renderer sees only on a frame the filter types.
    std::set<LONG> m_unshown;
    // Pitches once in m_unshown, each with m_ruled when another ruled over
    // them: a call begun before that may still show them.
    std::deque<std::pair<LONG, uint64_t>> m_overtaken;
};

}  // namespace model
