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
// model sees it; a proposal settled meanwhile may have landed before or
// after it. Until a change offered after it settles, both stay allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "base/platform.h"

namespace model {

class PitchLedger {
public:
    // `pitch` rules from now on (a change nothing else runs beside).
    void Rule(LONG pitch);
    // A change that may make `pitch` rule is under way; Settle ends it, and
    // `ruled` says whether it now rules. The token ties the two.
    uint64_t Offer(LONG pitch);
    void Settle(LONG pitch, bool ruled, uint64_t token);
    // A delivery on this thread carried the renderer's layout `pitch`,
    // which the filter follows from that frame on.
    void RuleLayout(LONG pitch);
    // The calling thread begins a call during which frames may be delivered.
    void BeginCall();
    // The pitches a frame delivered now, on this thread, may be at: those
    // since the call this thread began (every one, on a thread that began
    // none), and those offered.
    std::set<LONG> Allowed() const;

private:
    mutable std::mutex m_mutex;    // guards everything below
    std::vector<LONG> m_history;   // the pitches that ruled, in order
    std::multiset<LONG> m_offered;
    uint64_t m_epoch = 0;          // bumped by each RuleLayout
    // While set, the history from m_ambiguousFrom on may all be in force.
    bool m_ambiguous = false;
    size_t m_ambiguousFrom = 0;
};

}  // namespace model
