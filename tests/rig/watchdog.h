// The threaded tests' guard against deadlock: each thread is a Worker that
// counts its steps and keeps a trail of the last few; the Watchdog aborts
// the program, printing every trail, when a thread makes no progress for
// too long. A deadlocked thread cannot be recovered, so nothing else would
// end the run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rig {

class Worker {
public:
    explicit Worker(std::string name) : m_name(std::move(name)) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The owning thread: one step done (what: for the trail, or null).
    void Step(const char* what = nullptr);
    // The owning thread: no more steps; the watchdog stops watching it.
    void Finish() { m_finished.store(true); }

    const std::string& name() const { return m_name; }
    uint64_t steps() const { return m_steps.load(); }
    bool finished() const { return m_finished.load(); }
    // The last steps named, oldest first. Any thread.
    std::vector<std::string> Trail() const;

private:
    static constexpr size_t kTrail = 32;
    const std::string m_name;
    std::atomic<uint64_t> m_steps{0};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_mutex;
    std::array<std::string, kTrail> m_trail;  // ring; m_mutex
    size_t m_next = 0;                        // m_mutex
};

class Watchdog {
public:
    // onStall runs (on the watching thread) before the abort, to print what
    // the test knows (a seed, its sequence).
    Watchdog(std::vector<Worker*> workers, std::chrono::milliseconds stallLimit,
             std::function<void()> onStall = {});

    // Returns when every worker has finished; aborts the process when one
    // stalls.
    void WatchUntilDone();

private:
    [[noreturn]] void Abort(const Worker& stalled);

    std::vector<Worker*> m_workers;
    std::chrono::milliseconds m_limit;
    std::function<void()> m_onStall;
};

// Runs work on a thread and waits for it; a thread that never returns is a
// deadlock, which cannot be undone, so the process ends with the name.
void WithinDeadline(const char* what, std::function<void()> work);

}  // namespace rig
