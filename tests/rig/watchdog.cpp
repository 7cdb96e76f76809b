/*
 * Turns a hang in a threaded test into an abort with a report. Workers publish their progress as
 * an atomic step count and a mutex-guarded ring of step names; the watching thread polls the
 * counts and reads the rings only once a worker has stalled. A worker must call Finish when it
 * ends, or its unchanging count is taken for a stall. WithinDeadline needs no Worker: it gives a
 * single call 20 seconds.
 */
#include "tests/rig/watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace rig {

void Worker::Step(const char* what) {
    if (what != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trail[m_next % kTrail] = what;
        ++m_next;
    }
    m_steps.fetch_add(1);
}

std::vector<std::string> Worker::Trail() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    const size_t count = m_next < kTrail ? m_next : kTrail;
    // With m_next at 40, count is 32 and i runs from 8 to 39: slots 8 to 31, then 0 to 7.
    for (size_t i = m_next - count; i < m_next; ++i) out.push_back(m_trail[i % kTrail]);
    return out;
}

Watchdog::Watchdog(std::vector<Worker*> workers, std::chrono::milliseconds stallLimit,
                   std::function<void()> onStall)
    : m_workers(std::move(workers)), m_limit(stallLimit), m_onStall(std::move(onStall)) {}

void Watchdog::WatchUntilDone() {
    using Clock = std::chrono::steady_clock;
    std::vector<uint64_t> last(m_workers.size(), 0);
    std::vector<Clock::time_point> since(m_workers.size(), Clock::now());
    for (;;) {
        bool all = true;
        const auto now = Clock::now();
        for (size_t i = 0; i < m_workers.size(); ++i) {
            const Worker* w = m_workers[i];
            if (w->finished()) continue;
            all = false;
            const uint64_t steps = w->steps();
            // A changed count restarts this worker's clock; a worker that never steps is timed
            // from the start of the watch.
            if (steps != last[i]) {
                last[i] = steps;
                since[i] = now;
            } else if (now - since[i] > m_limit) {
                Abort(*w);
            }
        }
        if (all) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Watchdog::Abort(const Worker& stalled) {
    std::fprintf(stderr, "watchdog: thread '%s' made no progress for %lld ms (after %llu steps): "
                 "deadlock\n",
                 stalled.name().c_str(), static_cast<long long>(m_limit.count()),
                 static_cast<unsigned long long>(stalled.steps()));
    for (const Worker* w : m_workers) {
        std::fprintf(stderr, "  thread '%s'%s, %llu steps; last:\n", w->name().c_str(),
                     w->finished() ? " (finished)" : "", static_cast<unsigned long long>(w->steps()));
        // Step holds the mutex only while it stores a name, so a thread stuck between steps cannot
        // block this read.
        for (const std::string& step : w->Trail()) std::fprintf(stderr, "    %s\n", step.c_str());
    }
    if (m_onStall) m_onStall();
    std::fflush(stderr);
    std::abort();
}

void WithinDeadline(const char* what, std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not return\n", what);
        std::fflush(stderr);
        std::abort();
    }
    // Join first: get rethrows what work threw, and destroying a thread still joinable would
    // terminate the process.
    worker.join();
    done.get();
}

}  // namespace rig
