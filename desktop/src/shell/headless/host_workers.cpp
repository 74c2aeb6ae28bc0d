/*
 * Named threads share one first-in, first-out queue under a mutex and run each job with the lock
 * released, so a slow job holds up neither enqueuing nor the other workers. Shutdown raises a
 * flag, wakes every worker and joins them.
 */
#include "shell/headless/host_workers.hpp"

#include "panics/panics.hpp"

namespace quorvane::shell::headless {

HostWorkers::HostWorkers(std::size_t count) {
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        workers_.push_back(panics::spawn_named("quorvane-host-worker", [this] { work(); }));
}

HostWorkers::~HostWorkers() {
    shutdown();
}

void HostWorkers::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void HostWorkers::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A joined thread is no longer joinable, so the destructor can repeat an earlier shutdown.
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

void HostWorkers::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tests the queue, not the flag: with three jobs still queued at shutdown, all three
            // run before the workers leave.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace quorvane::shell::headless
