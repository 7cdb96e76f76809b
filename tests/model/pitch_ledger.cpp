#include "tests/model/pitch_ledger.h"

#include <algorithm>

namespace model {

namespace {

// Where this thread's current call began in a ledger's history, how many
// pitches had ruled by then (and by this thread since: any other count
// means another thread's change raced the call), and a renderer's layout
// handed out in it whose frame has not come out.
struct CallStart {
    const PitchLedger* ledger = nullptr;
    size_t index = 0;
    uint64_t ruled = 0;
    uint64_t begun = 0;  // the ledger's m_ruled when it began
    LONG handedOut = 0;
    bool handedOutOfThePicture = false;
    uint64_t handedOutRuled = 0;  // the ledger's m_ruled when it was handed out
};
thread_local CallStart t_call;

void Append(std::vector<LONG>* history, LONG pitch) {
    if (history->empty() || history->back() != pitch) history->push_back(pitch);
}

// More than a line's worth of changes while a frame is held or on its way.
constexpr size_t kRememberedRulings = 256;

}  // namespace

void PitchLedger::Ruled(LONG pitch) {
    Append(&m_history, pitch);
    ++m_ruled;
    m_rulings.emplace_back(m_ruled, pitch);
    if (m_rulings.size() > kRememberedRulings) m_rulings.pop_front();
}

std::set<LONG> PitchLedger::RuledSince(uint64_t ruled) const {
    std::set<LONG> since;
    for (const auto& r : m_rulings) {
        if (r.first > ruled) since.insert(r.second);
    }
    return since;
}

void PitchLedger::ForgetUnshown() {
    for (LONG pitch : m_unshown) m_overtaken.emplace_back(pitch, m_ruled);
    while (m_overtaken.size() > kRememberedRulings) m_overtaken.pop_front();
    m_unshown.clear();
}

void PitchLedger::Rule(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Ruled(pitch);
    m_ambiguous = false;
    m_heldLayout = 0;  // nothing is held across what a change of its own rules
    m_unshown.clear();
    m_overtaken.clear();
}

void PitchLedger::RuleAtCallEnd(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool inCall = t_call.ledger == this;
    RuleFromCall(pitch, !inCall || m_ruled != t_call.ruled);
}

void PitchLedger::RuleFromCall(LONG pitch, bool raced) {
    const bool inCall = t_call.ledger == this;
    if (raced) {
        const size_t from = inCall ? t_call.index : 0;
        if (!m_ambiguous || from < m_ambiguousFrom) m_ambiguousFrom = from;
        m_ambiguous = true;
    } else {
        m_ambiguous = false;
    }
    Ruled(pitch);
    ForgetUnshown();
    if (!inCall) return;
    // This thread's own change is no race; a change another thread made
    // since the call began stays one for the rest of the call.
    ++t_call.ruled;
    // Unraced, it alone rules for the rest of this call.
    if (!raced) t_call.index = m_history.size() - 1;
}

uint64_t PitchLedger::Offer(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offered.emplace_back(pitch, std::this_thread::get_id());
    return m_epoch;
}

void PitchLedger::Settle(LONG pitch, bool ruled, uint64_t token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ruled) {
        Ruled(pitch);
        ForgetUnshown();
        // Offered after the last typed buffer was followed: it came last.
        if (token == m_epoch) m_ambiguous = false;
    }
    const auto it = std::find(m_offered.begin(), m_offered.end(),
                              std::make_pair(pitch, std::this_thread::get_id()));
    if (it != m_offered.end()) m_offered.erase(it);
}

bool PitchLedger::OfferedElsewhere() const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(m_offered.begin(), m_offered.end(),
                       [self](const std::pair<LONG, std::thread::id>& o) { return o.second != self; });
}

void PitchLedger::RuleLayout(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // When the buffer was handed out: in this call, or kept by the line.
    const bool here = t_call.ledger == this && t_call.handedOut == pitch;
    const bool kept = m_heldLayout != 0 && pitch == m_heldLayout;
    // The older of the two, where one is kept and another of the same
    // layout handed out since.
    const uint64_t handedRuled = kept ? m_heldRuled : t_call.handedOutRuled;
    if (here) t_call.handedOut = 0;
    if (kept) m_heldLayout = 0;
    // What ruled since it was handed out is what the filter writes at now,
    // which the renderer, reading this frame's layout, has yet to see: the
    // last, or any of them where their order is not known.
    std::set<LONG> since;
    if ((here || kept) && m_ruled != handedRuled && !m_history.empty()) {
        since = m_ambiguous ? RuledSince(handedRuled) : std::set<LONG>();
        since.insert(m_history.back());
    }
    since.erase(pitch);
    RuleLayoutHeld(pitch);
    m_unshown = std::move(since);
}

void PitchLedger::HandedOut(LONG pitch, bool ofThePicture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (t_call.ledger != this) return;
    t_call.handedOut = pitch;
    t_call.handedOutOfThePicture = ofThePicture;
    t_call.handedOutRuled = m_ruled;
    // The filter follows it before this thread's call ends, and may show it
    // on a frame another thread delivers meanwhile.
    if (ofThePicture) KeepLayout(pitch, m_ruled);
}

PitchLedger::CallEnd PitchLedger::EndCall(LONG rendererPitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CallEnd end;
    if (t_call.ledger != this) return end;
    end.handedOut = t_call.handedOut;
    end.ofThePicture = t_call.handedOutOfThePicture;
    end.raced = m_ruled != t_call.ruled || OfferedElsewhere();
    t_call.handedOut = 0;
    if (end.handedOut == 0 || !end.ofThePicture) return end;
    // Followed, the line may hold its frame, even where a change on this
    // thread (a proposal from inside Receive) has ruled since.
    KeepLayout(end.handedOut, t_call.handedOutRuled);
    m_unshown.clear();
    if (end.handedOut != rendererPitch) return end;
    // The renderer reads it from its frame on.
    end.ruled = true;
    return end;
}

void PitchLedger::KeepLayout(LONG pitch, uint64_t ruled) {
    // One of the same layout kept already goes out first: its time stands.
    if (m_heldLayout == pitch && m_heldRuled <= ruled) return;
    m_heldLayout = pitch;
    m_heldRuled = ruled;
}

bool PitchLedger::ShowUnseen(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The renderer's own layout, handed out and not yet out, which the
    // filter follows before the model hears of it (a later pitch may have
    // landed before it in the filter); or one this call was handed.
    const bool held = m_heldLayout != 0 && pitch == m_heldLayout;
    const bool inCall = t_call.ledger == this;
    const bool handedHere = inCall && t_call.handedOut != 0 && pitch == t_call.handedOut;
    // Unseen still, or until a change that ruled after this call began (the
    // frame may have been written before it landed).
    const bool unshown =
        m_unshown.count(pitch) != 0 ||
        (inCall && std::any_of(m_overtaken.begin(), m_overtaken.end(),
                               [&](const std::pair<LONG, uint64_t>& o) {
                                   return o.first == pitch && o.second > t_call.begun;
                               }));
    if (!held && !handedHere && !unshown) return false;
    // A kept buffer stays kept: its frame still comes out after this one.
    RuleLayoutHeld(pitch);
    return true;
}

void PitchLedger::RuleLayoutHeld(LONG pitch) {
    // This thread's own changes are in its order; another's, ruled since
    // this call began or still on its way, may have landed on either side.
    const bool inCall = t_call.ledger == this;
    RuleFromCall(pitch, !inCall || m_ruled != t_call.ruled || OfferedElsewhere());
    ++m_epoch;
}

void PitchLedger::BeginCall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    t_call.ledger = this;
    t_call.index = m_history.empty() ? 0 : m_history.size() - 1;
    t_call.ruled = m_ruled;
    t_call.begun = m_ruled;
    t_call.handedOut = 0;
    if (m_ambiguous && m_ambiguousFrom < t_call.index) t_call.index = m_ambiguousFrom;
}

std::set<LONG> PitchLedger::Allowed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool inCall = t_call.ledger == this;
    const size_t from = inCall ? t_call.index : 0;
    std::set<LONG> allowed;
    if (inCall && t_call.handedOut != 0) allowed.insert(t_call.handedOut);
    for (const auto& offer : m_offered) allowed.insert(offer.first);
    for (size_t i = from; i < m_history.size(); ++i) allowed.insert(m_history[i]);
    return allowed;
}

}  // namespace model
