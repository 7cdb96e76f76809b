#include "tests/model/pitch_ledger.h"

namespace model {

namespace {

// Where this thread's current call began in a ledger's history.
struct CallStart {
    const PitchLedger* ledger = nullptr;
    size_t index = 0;
};
thread_local CallStart t_call;

void Append(std::vector<LONG>* history, LONG pitch) {
    if (history->empty() || history->back() != pitch) history->push_back(pitch);
}

}  // namespace

void PitchLedger::Rule(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Append(&m_history, pitch);
    m_ambiguous = false;
}

uint64_t PitchLedger::Offer(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offered.insert(pitch);
    return m_epoch;
}

void PitchLedger::Settle(LONG pitch, bool ruled, uint64_t token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ruled) {
        Append(&m_history, pitch);
        // Offered after the last typed buffer was followed: it came last.
        if (token == m_epoch) m_ambiguous = false;
    }
    const auto it = m_offered.find(pitch);
    if (it != m_offered.end()) m_offered.erase(it);
}

void PitchLedger::RuleLayout(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t from = t_call.ledger == this ? t_call.index : 0;
    if (!m_ambiguous || from < m_ambiguousFrom) m_ambiguousFrom = from;
    m_ambiguous = true;
    Append(&m_history, pitch);
    ++m_epoch;
}

void PitchLedger::BeginCall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    t_call.ledger = this;
    t_call.index = m_history.empty() ? 0 : m_history.size() - 1;
    if (m_ambiguous && m_ambiguousFrom < t_call.index) t_call.index = m_ambiguousFrom;
}

std::set<LONG> PitchLedger::Allowed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t from = t_call.ledger == this ? t_call.index : 0;
    std::set<LONG> allowed(m_offered.begin(), m_offered.end());
    for (size_t i = from; i < m_history.size(); ++i) allowed.insert(m_history[i]);
    return allowed;
}

}  // namespace model
