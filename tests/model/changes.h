// The model's count of changes that disturb the line (connections, states,
// flushes, settings, pitches), so a check can tell that nothing changed
// across the window it judges.
#pragma once

#include <atomic>
#include <cstdint>

namespace model {

// Counts the changes in progress and the changes begun or ended, so a
// reader can tell that nothing changed across a window.
class Changes {
public:
    struct Mark {
        uint64_t generation;
        bool quiet;
    };
    class Scope {
    public:
        explicit Scope(Changes& c) : m_c(c) {
            m_c.m_active.fetch_add(1);
            m_c.m_generation.fetch_add(1);
        }
        ~Scope() {
            m_c.m_generation.fetch_add(1);
            m_c.m_active.fetch_sub(1);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Changes& m_c;
    };

    Mark Read() const {
        const bool quiet = m_active.load() == 0;
        return {m_generation.load(), quiet};
    }
    // Nothing began or ended since m, and nothing was in progress then or now.
    bool Unchanged(const Mark& m) const {
        const bool quiet = m_active.load() == 0;
        return m.quiet && quiet && m_generation.load() == m.generation;
    }

private:
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_active{0};
};

}  // namespace model
