// The lock that keeps pushes out while the graph thread ends a flush or
// reconnects the input.
//
// The stream thread takes it shared for each push, back to back. The
// rwlock under std::shared_timed_mutex prefers readers (glibc's and
// winpthreads' alike), so a thread that wants it exclusively could wait
// for ever behind a stream thread whose pushes all return at once (S_FALSE
// while flushing). A waiting writer says so, and pushes hold back until it
// has the lock, as a source stops pushing until the flush ends.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace model {

class PushGate {
public:
    using Shared = std::shared_lock<std::shared_timed_mutex>;
    using Exclusive = std::unique_lock<std::shared_timed_mutex>;

    // The stream thread, for one push.
    Shared Push() {
        while (m_writers.load() != 0) std::this_thread::yield();
        return Shared(m_lock);
    }
    // The graph thread: wait until no push is in.
    Exclusive Exclude() {
        Waiting waiting(m_writers);
        return Exclusive(m_lock);
    }
    // The same, giving up after `limit` (a push stuck in the filter).
    Exclusive TryExclude(std::chrono::milliseconds limit) {
        Waiting waiting(m_writers);
        Exclusive lock(m_lock, std::defer_lock);
        (void)lock.try_lock_for(limit);  // the caller checks owns_lock()
        return lock;
    }

private:
    struct Waiting {
        explicit Waiting(std::atomic<int>& n) : count(n) { count.fetch_add(1); }
        ~Waiting() { count.fetch_sub(1); }
        std::atomic<int>& count;
    };

    std::shared_timed_mutex m_lock;
    std::atomic<int> m_writers{0};  // threads waiting for m_lock exclusively
};

}  // namespace model
