// A thread pool that grows with demand: a job waits only when `max_threads`
// are all busy. Idle threads above `core_threads` end after `keep_alive`.
// Threads are named (the kernel keeps 15 bytes of a name; `thread_name()`
// keeps it whole for the log).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace quorvane::offload {

// A unit of work. It is called once: with true to run it, or with false when
// the pool shuts down before it ran (so that its waiter can be told).
using Job = std::function<void(bool run)>;

struct PoolOptions {
    std::string thread_name;
    std::size_t core_threads = 0;
    std::size_t max_threads = 64;
    std::chrono::milliseconds keep_alive{10'000};
};

class Pool {
public:
    explicit Pool(PoolOptions options);
    ~Pool();  // shuts down and waits for the running jobs
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Queues the job; false (the job is not kept) after shutdown began or
    // when no thread could be started for it.
    bool submit(Job job);

    // Stops taking jobs, cancels the queued ones and lets the threads end.
    void shutdown();

    // True on a thread of this pool.
    bool on_this_pool() const noexcept;

    std::size_t threads() const;

private:
    void worker();

    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The full name given to the calling thread by a pool or `name_this_thread`,
// or "unnamed".
std::string thread_name();
void name_this_thread(std::string_view name);

}  // namespace quorvane::offload
