#include "tests/model/pitch_ledger.h"

namespace model {

namespace {

// Where this thread's current call began in a ledger's history.
struct CallStart {
    const PitchLedger* ledger = nullptr;
    size_t index = 0;
};
thread_local CallStart t_call;

}  // namespace

void PitchLedger::Rule(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_history.empty() || m_history.back() != pitch) m_history.push_back(pitch);
}

void PitchLedger::Offer(LONG pitch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offered.insert(pitch);
}

void PitchLedger::Settle(LONG pitch, bool ruled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ruled && (m_history.empty() || m_history.back() != pitch)) m_history.push_back(pitch);
    const auto it = m_offered.find(pitch);
    if (it != m_offered.end()) m_offered.erase(it);
}

void PitchLedger::BeginCall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    t_call.ledger = this;
    t_call.index = m_history.empty() ? 0 : m_history.size() - 1;
}

std::set<LONG> PitchLedger::Allowed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t from = t_call.ledger == this ? t_call.index : 0;
    std::set<LONG> allowed(m_offered.begin(), m_offered.end());
    for (size_t i = from; i < m_history.size(); ++i) allowed.insert(m_history[i]);
    return allowed;
}

}  // namespace model
